#pragma once

#include <string_view>

// The page side of the script bridge, in two scripts injected at document start in every frame.
//
// PAGE_BRIDGE_SCRIPT runs in the page's own world. It defines `window.__SHELL_BRIDGE__`
// (not enumerable, not writable) with `mode` "brownfield" and `invoke(command, args)`, which
// returns a promise. A call is posted to the frame's own window:
//     window.postMessage({__tarnwick_bridge__: "call", id, cmd, args}, "*")
// and settled by the reply posted back to the same window:
//     {__tarnwick_bridge__: "reply", id, ok: true, value} or {..., ok: false, error: "<text>"}
// A rejection always carries the error text as a string.
//
// BRIDGE_RELAY_SCRIPT runs in an isolated script world, the only world in which the native handler
// named by BRIDGE_HANDLER_NAME is registered, with a reply. It takes only `message` events that the
// browser delivered (`isTrusted`), whose source is its own window and which are marked as calls,
// and sends the handler
//     {origin: event.origin, message: JSON.stringify({id, cmd, args})}
// `origin` is the browser's own record of who posted the event; the page cannot change it on a
// trusted event, and the page's world has no handler to post to. The native side decodes
// `message` with decode_bridge_message, checks the call against the grant using `origin` (an
// opaque origin arrives as "null", which is not an address and matches nothing), and resolves the
// handler's promise with JSON text: {"ok": true, "value": <result>} or {"ok": false, "error": "<text>"},
// so an error's text arrives exactly as a result would (a NUL in it included).
// The relay posts the matching reply to its window. A call made in a frame is refused by the relay
// at once, with the text the grant gives a call from an origin it does not know, and never reaches
// the handler: so it is on engines that cannot tell a frame's origin (below), and one behaviour holds.
//
// HOST_OBJECT_RELAY_SCRIPT is the relay for an engine without isolated worlds that reports only the
// top-level document's address with a message (window.chrome.webview: postMessage to the host, a
// "message" event for the host's answers). It runs in the page's world after PAGE_BRIDGE_SCRIPT and
// takes the same calls. In the top document it sends the host
//     {__tarnwick_bridge__: "call", tag, message: JSON.stringify({id, cmd, args})}
// and settles the call when the host answers
//     {__tarnwick_bridge__: "reply", tag, ok: true, value} or {..., ok: false, error: "<text>"}
// In a frame the engine would name the top document as the sender, so a frame's own origin cannot
// be checked: its calls are refused at once with the text the grant gives a call from an origin it
// does not know, and nothing reaches the host.
namespace shell {

inline constexpr std::string_view BRIDGE_HANDLER_NAME = "tarnwick";

extern const std::string_view PAGE_BRIDGE_SCRIPT;
extern const std::string_view BRIDGE_RELAY_SCRIPT;
extern const std::string_view HOST_OBJECT_RELAY_SCRIPT;

} // namespace shell
