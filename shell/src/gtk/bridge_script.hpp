#pragma once

#include <string>

// WebKit's relay of the script bridge, injected after the page's side (common/bridge_script.hpp),
// its names filled in from the protocol's description (common/bridge_protocol.hpp).
//
// bridge_relay_script() runs in an isolated script world, the only world in which the native
// handler named by BRIDGE_HANDLER_NAME is registered, with a reply. It takes only `message` events
// that the browser delivered (`isTrusted`), whose source is its own window and which are marked as
// calls, and sends the handler
//     {origin: event.origin, message: JSON.stringify({id, cmd, args})}
// `origin` is the browser's own record of who posted the event; the page cannot change it on a
// trusted event, and the page's world has no handler to post to. The engine interface takes
// `message` with `origin` as its sender (an opaque origin arrives as "null", which is not an
// address and matches nothing), and the handler's promise resolves with the reply's JSON text
// (encode_bridge_reply): {"ok": true, "value": <result>} or {"ok": false, "error": "<text>"}, so an
// error's text arrives exactly as a result would (a NUL in it included).
// The relay posts the matching reply to its window. A call made in a frame is refused by the relay
// at once, with the text the grant gives a call from an origin it does not know, and never reaches
// the handler: so it is on engines that cannot tell a frame's origin, and one behaviour holds.
namespace shell::gtk {

[[nodiscard]] const std::string& bridge_relay_script();

} // namespace shell::gtk
