#include "gtk/bridge_script.hpp"

#include "common/bridge_protocol.hpp"

namespace shell::gtk {
namespace {

// The names are filled in from the protocol's description (@OBJECT@, @MODE@, @TAG@, @HANDLER@).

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

constexpr std::string_view BRIDGE_RELAY_TEMPLATE = R"js((() => {
  "use strict";
  const TAG = @TAG@;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  // Everything the relay uses, taken before any page script runs. This world's built-ins are its
  // own, yet nothing here is looked up again once the page is live.
  const apply = Reflect.apply;
  const send = handler.postMessage;
  const post = window.postMessage;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const assign = Object.assign;
  const toString = String;
  const then = Promise.prototype.then;
  const resolved = Promise.resolve.bind(Promise);
  const text = (error) => toString(error && error.message !== undefined ? error.message : error);

  apply(EventTarget.prototype.addEventListener, window, ["message", (event) => {
    // Only an event the browser itself delivered: one the page built, re-initialised or dispatched
    // again carries whatever origin the page wrote, and is never trusted. (`isTrusted` is an
    // unforgeable own property of each event, read here through this world's own wrapper.)
    if (event.isTrusted !== true) return;
    if (event.source !== window) return;
    const call = event.data;
    if (call === null || typeof call !== "object" || call[TAG] !== "call") return;
    const origin = event.origin;
    // The reply goes only to a document of the origin that called, so it is dropped if the frame
    // has navigated elsewhere meanwhile. An opaque origin ("null") cannot be named as a target;
    // "*" is safe there, since the reply goes to this same window and says nothing the caller
    // does not already know.
    const target = origin === "null" ? "*" : origin;
    const answer = (fields) => {
      try {
        apply(post, window, [assign({[TAG]: "reply", id: call.id}, fields), target]);
      } catch (_) {
        // A value that cannot be copied back: the caller hears nothing more useful than this.
        apply(post, window, [{[TAG]: "reply", id: call.id, ok: false, error: "reply could not be delivered"}, target]);
      }
    };
    let message;
    try {
      message = stringify({id: call.id, cmd: call.cmd, args: call.args});
    } catch (error) {
      answer({ok: false, error: text(error)});
      return;
    }
    // The shell answers with the JSON text {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
    apply(then, resolved(apply(send, handler, [{origin, message}])), [
      (json) => {
        let reply;
        try {
          reply = parse(json);
        } catch (error) {
          answer({ok: false, error: text(error)});
          return;
        }
        if (reply !== null && typeof reply === "object" && reply.ok === true) answer({ok: true, value: reply.value});
        else answer({ok: false, error: toString(reply !== null && typeof reply === "object" ? reply.error : reply)});
      },
      (error) => answer({ok: false, error: text(error)})]);
  }]);
})();
)js";

} // namespace

const std::string& page_bridge_script() {
    static const std::string script = fill_bridge_script(PAGE_BRIDGE_TEMPLATE);
    return script;
}

const std::string& bridge_relay_script() {
    static const std::string script = fill_bridge_script(BRIDGE_RELAY_TEMPLATE);
    return script;
}

} // namespace shell::gtk
