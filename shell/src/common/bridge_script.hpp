#pragma once

#include <string>

// The page's side of the script bridge, the same on every engine, its names filled in from the
// protocol's description (common/bridge_protocol.hpp). Each engine injects it at document start
// in every frame, followed by a relay of its own to the engine's native side.
//
// page_bridge_script() runs in the page's own world. It defines `window.__SHELL_BRIDGE__`
// (not enumerable, not writable) with `mode` "brownfield" and `invoke(command, args)`, which
// returns a promise. A call is posted to the frame's own window:
//     window.postMessage({__tarnwick_bridge__: "call", id, cmd, args}, "*")
// and settled by the reply posted back to the same window:
//     {__tarnwick_bridge__: "reply", id, ok: true, value} or {..., ok: false, error: "<text>"}
// A rejection always carries the error text as a string.
namespace shell {

[[nodiscard]] const std::string& page_bridge_script();

} // namespace shell
