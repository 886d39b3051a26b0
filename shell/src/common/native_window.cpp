// The window's calls, once for every backend: `Window` carries each to the main thread and refuses
// it once the window is closed; `NativeWindow` runs what the backends share over their hooks.

#include <future>
#include <utility>

#include "common/backend.hpp"

namespace shell {

// ---- Window

Window::Window(std::string label, MainThread& main) : m_label(std::move(label)), m_main(main) {}

Window::~Window() = default;

template <class F>
auto Window::call(F f) -> decltype(f(std::declval<NativeWindow&>())) {
    using R = decltype(f(std::declval<NativeWindow&>()));
    auto run = [this, &f]() -> R {
        if (!m_native || m_native->destroyed()) return fail("the window " + m_label + " is closed");
        return f(*m_native);
    };
    if (m_main.on_main_thread()) return run();
    std::promise<R> answer;
    auto future = answer.get_future();
    m_main.post([&] { answer.set_value(run()); });
    return future.get();
}

Result<Theme> Window::theme() {
    return call([](NativeWindow& n) { return n.theme(); });
}
Result<PhysicalSize> Window::inner_size() {
    return call([](NativeWindow& n) { return n.inner_size(); });
}
Result<PhysicalPosition> Window::outer_position() {
    return call([](NativeWindow& n) { return n.outer_position(); });
}
Result<bool> Window::is_maximized() {
    return call([](NativeWindow& n) { return n.is_maximized(); });
}
Result<bool> Window::is_minimized() {
    return call([](NativeWindow& n) { return n.is_minimized(); });
}
Result<bool> Window::is_visible() {
    return call([](NativeWindow& n) { return n.is_visible(); });
}
Result<bool> Window::is_decorated() {
    return call([](NativeWindow& n) { return n.is_decorated(); });
}
Result<bool> Window::is_fullscreen() {
    return call([](NativeWindow& n) { return n.is_fullscreen(); });
}
Result<void> Window::set_decorations(bool on) {
    return call([on](NativeWindow& n) { return n.set_decorations(on); });
}
Result<void> Window::set_outer_position(PhysicalPosition p) {
    return call([p](NativeWindow& n) { return n.set_outer_position(p); });
}
Result<void> Window::set_inner_size(PhysicalSize s) {
    return call([s](NativeWindow& n) { return n.set_inner_size(s); });
}
Result<void> Window::maximize() {
    return call([](NativeWindow& n) { return n.maximize(); });
}
Result<void> Window::unminimize() {
    return call([](NativeWindow& n) { return n.unminimize(); });
}
Result<void> Window::set_fullscreen(bool on) {
    return call([on](NativeWindow& n) { return n.set_fullscreen(on); });
}
Result<void> Window::show() {
    return call([](NativeWindow& n) { return n.show(); });
}
Result<void> Window::set_focus() {
    return call([](NativeWindow& n) { return n.set_focus(); });
}
Result<void> Window::set_theme(std::optional<Theme> t) {
    return call([t](NativeWindow& n) { return n.set_theme(t); });
}
Result<void> Window::set_background_color(std::optional<Rgba> c) {
    return call([c](NativeWindow& n) { return n.set_background_color(c); });
}

void Window::listen(WindowEventListener listener) {
    std::lock_guard lock(m_listeners_mutex);
    m_listeners.push_back(std::move(listener));
}

// ---- WindowSlot

std::unique_ptr<Window> WindowSlot::make(std::string label, MainThread& main) {
    return std::unique_ptr<Window>(new Window(std::move(label), main));
}

void WindowSlot::attach(Window& window, std::shared_ptr<NativeWindow> native) { window.m_native = std::move(native); }

std::shared_ptr<NativeWindow> WindowSlot::detach(Window& window) { return std::exchange(window.m_native, nullptr); }

std::vector<WindowEventListener> WindowSlot::listeners(const Window& window) {
    std::lock_guard lock(window.m_listeners_mutex);
    return window.m_listeners;
}

void WindowSlot::destroy(Window& window) {
    if (window.m_native && !window.m_native->destroyed()) window.m_native->destroy();
}

// ---- NativeWindow

NativeWindow::NativeWindow(WindowSink sink, std::optional<Theme> own_theme)
    : m_sink(std::move(sink)), m_theme(own_theme) {}

Result<Theme> NativeWindow::theme() {
    if (m_theme) return *m_theme;
    return system_theme();
}

Theme NativeWindow::shown_theme() { return theme().value_or(Theme::Light); }

Result<void> NativeWindow::set_theme(std::optional<Theme> theme) {
    const Theme before = shown_theme();
    m_theme = theme;
    if (auto applied = apply_theme(m_theme); !applied) return applied;
    const Theme after = shown_theme();
    if (Engine* view = web_engine()) view->window_theme(after);
    if (after != before) emit(window_event::ThemeChanged{after});
    return {};
}

void NativeWindow::system_theme_changed() {
    if (m_theme) return;
    (void)apply_theme(std::nullopt);
    const Theme now = shown_theme();
    if (Engine* view = web_engine()) view->window_theme(now);
    emit(window_event::ThemeChanged{now});
}

void NativeWindow::engine_ready() {
    if (Engine* view = web_engine()) view->window_theme(shown_theme());
}

Result<void> NativeWindow::set_background_color(std::optional<Rgba> color) {
    if (auto painted = paint_background(color); !painted) return painted;
    if (Engine* view = web_engine()) view->set_background(color);
    return {};
}

Result<void> NativeWindow::set_focus() {
    if (auto raised = raise(); !raised) return raised;
    // The program brings the window forward (a later launch's hand-off): a page that could not
    // come is tried again at once.
    if (Engine* view = web_engine()) view->window_raised();
    return {};
}

void NativeWindow::load(const Url& address) {
    if (Engine* view = web_engine()) view->navigate(address);
}

void NativeWindow::emit(const WindowEvent& event) {
    if (std::holds_alternative<window_event::Destroyed>(event)) m_destroyed = true;
    // A copy: the listener may destroy this window, and with it m_sink.
    auto deliver = m_sink.event;
    if (deliver) deliver(event);
}

} // namespace shell
