#include "common/bridge_script.hpp"

#include "common/bridge_protocol.hpp"

namespace shell {
namespace {

// The names are filled in from the protocol's description (@OBJECT@, @MODE@, @TAG@).
constexpr std::string_view PAGE_BRIDGE_TEMPLATE = R"js((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, @OBJECT@)) return;
  const TAG = @TAG@;
  // Taken now, so that page code replacing these later cannot intercept calls or replies.
  const post = window.postMessage.bind(window);
  const listen = window.addEventListener.bind(window);
  const pending = new Map();
  let next = 1;

  listen("message", (event) => {
    if (event.isTrusted !== true || event.source !== window) return;
    const reply = event.data;
    if (reply === null || typeof reply !== "object" || reply[TAG] !== "reply") return;
    const call = pending.get(reply.id);
    if (call === undefined) return;
    pending.delete(reply.id);
    if (reply.ok === true) call.resolve(reply.value);
    else call.reject(String(reply.error));
  });

  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, {resolve, reject});
    try {
      post({[TAG]: "call", id, cmd: String(command), args: args === undefined ? {} : args}, "*");
    } catch (error) {
      // Arguments that cannot be copied to the relay (functions, for example).
      pending.delete(id);
      reject(String(error && error.message !== undefined ? error.message : error));
    }
  });

  Object.defineProperty(window, @OBJECT@, {
    value: Object.freeze({mode: @MODE@, invoke}),
    enumerable: false, writable: false, configurable: false,
  });
})();
)js";

} // namespace

const std::string& page_bridge_script() {
    static const std::string script = fill_bridge_script(PAGE_BRIDGE_TEMPLATE);
    return script;
}

} // namespace shell
