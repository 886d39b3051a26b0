#include "gtk/bridge_script.hpp"

#include "common/bridge_protocol.hpp"

namespace shell::gtk {
namespace {

// The names are filled in from the protocol's description (@TAG@, @HANDLER@).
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
    // A frame's call is refused here as on every engine: where the engine names only the top
    // document as a message's sender, a frame's origin cannot be checked.
    if (window !== window.top) {
      answer({ok: false, error: "Command " + toString(call.cmd) + " not allowed by ACL"});
      return;
    }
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

const std::string& bridge_relay_script() {
    static const std::string script = fill_bridge_script(BRIDGE_RELAY_TEMPLATE);
    return script;
}

} // namespace shell::gtk
