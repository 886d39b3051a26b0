#pragma once

#include <string>

// WebKit's side of the script bridge, in two scripts injected at document start in every frame,
// their names filled in from the protocol's description (common/bridge_protocol.hpp).
//
// page_bridge_script() runs in the page's own world. It defines `window.__SHELL_BRIDGE__`
// (not enumerable, not writable) with `mode` "brownfield" and `invoke(command, args)`, which
// returns a promise. A call is posted to the frame's own window:
//     window.postMessage({__tarnwick_bridge__: "call", id, cmd, args}, "*")
// and settled by the reply posted back to the same window:
//     {__tarnwick_bridge__: "reply", id, ok: true, value} or {..., ok: false, error: "<text>"}
// A rejection always carries the error text as a string.
//
// bridge_relay_script() runs in an isolated script world, the only world in which the native handler
// named by BRIDGE_HANDLER_NAME is registered, with a reply. It takes only `message` events that the
// browser delivered (`isTrusted`), whose source is its own window and which are marked as calls,
// and sends the handler
//     {origin: event.origin, message: JSON.stringify({id, cmd, args})}
// `origin` is the browser's own record of who posted the event; the page cannot change it on a
// trusted event, and the page's world has no handler to post to. The engine interface takes
// `message` with `origin` as its sender (an opaque origin arrives as "null", which is not an
// address and matches nothing), and the handler's promise resolves with the reply's JSON text
// (encode_bridge_reply): {"ok": true, "value": <result>} or {"ok": false, "error": "<text>"}, so an
// error's text arrives exactly as a result would (a NUL in it included).
// The relay posts the matching reply to its window.
namespace shell::gtk {

[[nodiscard]] const std::string& page_bridge_script();
[[nodiscard]] const std::string& bridge_relay_script();

} // namespace shell::gtk
