#include "win32/webview2/bridge_script.hpp"

#include "common/bridge_protocol.hpp"

namespace shell::win32 {
namespace {

// The names are filled in from the protocol's description (@TAG@).
constexpr std::string_view HOST_OBJECT_RELAY_TEMPLATE = R"js((() => {
  "use strict";
  const TAG = @TAG@;
  const host = window.chrome && window.chrome.webview;
  const top = window === window.top;
  const post = window.postMessage.bind(window);
  const text = (error) => String(error && error.message !== undefined ? error.message : error);
  const pending = new Map();
  let next = 1;

  const answer = (id, fields) => {
    try {
      post(Object.assign({[TAG]: "reply", id}, fields), "*");
    } catch (_) {
      post({[TAG]: "reply", id, ok: false, error: "reply could not be delivered"}, "*");
    }
  };

  if (top && host) {
    host.addEventListener("message", (event) => {
      // One the page made up and dispatched itself is no answer of the host's.
      if (event.isTrusted === false) return;
      const reply = event.data;
      if (reply === null || typeof reply !== "object" || reply[TAG] !== "reply") return;
      const id = pending.get(reply.tag);
      if (id === undefined) return;
      pending.delete(reply.tag);
      answer(id, reply.ok === true ? {ok: true, value: reply.value} : {ok: false, error: String(reply.error)});
    });
  }

  window.addEventListener("message", (event) => {
    if (event.isTrusted !== true || event.source !== window) return;
    const call = event.data;
    if (call === null || typeof call !== "object" || call[TAG] !== "call") return;
    if (!top || !host) {
      answer(call.id, {ok: false, error: "Command " + String(call.cmd) + " not allowed by ACL"});
      return;
    }
    let message;
    try {
      message = JSON.stringify({id: call.id, cmd: call.cmd, args: call.args});
    } catch (error) {
      answer(call.id, {ok: false, error: text(error)});
      return;
    }
    const tag = next++;
    pending.set(tag, call.id);
    host.postMessage({[TAG]: "call", tag, message});
  });
})();
)js";

} // namespace

const std::string& host_object_relay_script() {
    static const std::string script = fill_bridge_script(HOST_OBJECT_RELAY_TEMPLATE);
    return script;
}

} // namespace shell::win32
