#pragma once

#include <ostream>

#include "src/session/state_file.hpp"

namespace tarnwick {

// Readable records in test failures.
inline void PrintTo(const SavedWindowRecord& r, std::ostream* out) {
    *out << "{" << r.width << "x" << r.height << " at " << r.x << "," << r.y << " prev " << r.prev_x << "," << r.prev_y
         << (r.maximized ? " maximized" : "") << (r.visible ? " visible" : "") << (r.decorated ? " decorated" : "")
         << (r.fullscreen ? " fullscreen" : "") << "}";
}

} // namespace tarnwick
