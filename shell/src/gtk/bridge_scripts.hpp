#pragma once

#include <string_view>

namespace shell::gtk {

// The page world sees only `window.__SHELL_BRIDGE__`. A call travels as a window message to the
// frame's own window; the relay in the isolated world forwards it with the origin the browser
// stamped on the event, and posts the answer back the same way.
inline constexpr std::string_view PAGE_SCRIPT = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__SHELL_BRIDGE__")) return;
  var TAG = "__tarnwick_bridge__";
  var next = 1;
  var pending = new Map();
  window.addEventListener("message", function (event) {
    if (event.source !== window) return;
    var data = event.data;
    if (!data || typeof data !== "object" || data[TAG] !== "reply") return;
    var entry = pending.get(data.id);
    if (!entry) return;
    pending.delete(data.id);
    if (data.ok) entry.resolve(data.value); else entry.reject(data.error);
  });
  var bridge = Object.freeze({
    mode: "brownfield",
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var id = next++;
        pending.set(id, { resolve: resolve, reject: reject });
        var message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
        var envelope = { id: id, message: message };
        envelope[TAG] = "call";
        window.postMessage(envelope, "*");
      });
    }
  });
  Object.defineProperty(window, "__SHELL_BRIDGE__", { value: bridge, enumerable: false, writable: false, configurable: false });
})();)JS";

// Runs in the isolated world, the only world that has the message handler.
inline constexpr std::string_view RELAY_SCRIPT = R"JS((function () {
  "use strict";
  var TAG = "__tarnwick_bridge__";
  var handler = window.webkit.messageHandlers.tarnwick;
  window.addEventListener("message", function (event) {
    if (event.source !== window) return;
    var data = event.data;
    if (!data || typeof data !== "object" || data[TAG] !== "call" || typeof data.message !== "string") return;
    var id = data.id;
    function answer(fields) {
      fields[TAG] = "reply";
      fields.id = id;
      window.postMessage(fields, "*");
    }
    handler.postMessage({ origin: event.origin, message: data.message }).then(
      function (value) { answer({ ok: true, value: value }); },
      function (error) {
        var text = (error && typeof error === "object" && "message" in error) ? error.message : error;
        answer({ ok: false, error: String(text) });
      });
  });
})();)JS";

} // namespace shell::gtk
