#include "bridge_script.hpp"

namespace shell {

const std::string_view PAGE_BRIDGE_SCRIPT = R"js((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__SHELL_BRIDGE__")) return;
  const TAG = "__tarnwick_bridge__";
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

  Object.defineProperty(window, "__SHELL_BRIDGE__", {
    value: Object.freeze({mode: "brownfield", invoke}),
    enumerable: false, writable: false, configurable: false,
  });
})();
)js";

const std::string_view BRIDGE_RELAY_SCRIPT = R"js((() => {
  "use strict";
  const TAG = "__tarnwick_bridge__";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.tarnwick;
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

const std::string_view HOST_OBJECT_RELAY_SCRIPT = R"js((() => {
  "use strict";
  const TAG = "__tarnwick_bridge__";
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

} // namespace shell
