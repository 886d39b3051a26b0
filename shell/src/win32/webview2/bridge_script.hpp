#pragma once

#include <string>

// WebView2's relay of the script bridge, injected after the page's side (common/bridge_script.hpp),
// its names filled in from the protocol's description (common/bridge_protocol.hpp).
//
// host_object_relay_script() is the relay for an engine without isolated worlds that reports only
// the top-level document's address with a message (window.chrome.webview: postMessage to the host,
// a "message" event for the host's answers). It runs in the page's world after the page's side and
// takes the same calls. In the top document it sends the host
//     {__tarnwick_bridge__: "call", tag, message: JSON.stringify({id, cmd, args})}
// and settles the call when the host answers
//     {__tarnwick_bridge__: "reply", tag, ok: true, value} or {..., ok: false, error: "<text>"}
// In a frame the engine would name the top document as the sender, so a frame's own origin cannot
// be checked: its calls are refused at once with the text the grant gives a call from an origin it
// does not know, and nothing reaches the host.
namespace shell::win32 {

[[nodiscard]] const std::string& host_object_relay_script();

} // namespace shell::win32
