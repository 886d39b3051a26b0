// The backend linked into the process itself, for tests that drive it directly.
#include "gtk/backend_gtk.hpp"

namespace shell {

std::unique_ptr<Backend> make_backend() { return gtk::make_gtk_backend(); }

} // namespace shell
