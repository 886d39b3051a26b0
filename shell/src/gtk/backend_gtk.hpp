#pragma once

#include <memory>

#include "common/backend.hpp"

namespace shell::gtk {

// The GTK 3 + WebKitGTK backend itself, wherever it is linked.
[[nodiscard]] std::unique_ptr<Backend> make_gtk_backend();

} // namespace shell::gtk
