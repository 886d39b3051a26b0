// The module's one export (see module.map): a new backend, owned by the program.
#include "gtk/backend_gtk.hpp"
#include "gtk/module.hpp"

extern "C" shell::Backend* tarnwick_gtk_backend_new() noexcept {
    try {
        return shell::gtk::make_gtk_backend().release();
    } catch (...) {
        return nullptr;
    }
}
