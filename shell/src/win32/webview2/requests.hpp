#pragma once

// What the window asks of the engine, kept in order until the engine can take it (creation is
// asynchronous), and what the view shows, for a view made again after the browser process ended.

#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "shell/types.hpp"

namespace shell::win32 {

namespace request {
struct Bounds {
    RECT rect;
};
struct Background {
    Rgba color;
};
struct Navigate {
    std::wstring url;
};
struct Focus {};
struct Visible {
    bool visible;
};
struct ParentMoved {};
struct Script {
    std::wstring text;
};
struct ColorScheme {
    Theme theme;
};
struct Html {
    std::wstring html;
};
struct Reload {};
} // namespace request
using Request =
    std::variant<request::Bounds, request::Background, request::Navigate, request::Focus, request::Visible,
                 request::ParentMoved, request::Script, request::ColorScheme, request::Html, request::Reload>;

class RequestQueue {
public:
    // Notes what `r` changes of what the view shows.
    void remember(const Request& r);
    void keep(Request r) { m_waiting.push_back(std::move(r)); }
    [[nodiscard]] bool empty() const { return m_waiting.empty(); }
    // The oldest request, no longer kept.
    [[nodiscard]] Request take();
    void drop_first() { m_waiting.pop_front(); }
    void clear() { m_waiting.clear(); }
    // In place of what waited: what the view showed, its colour first, for a view made again.
    void ask_again();
    [[nodiscard]] Rgba shown_colour() const { return m_now.background.color; }

private:
    std::deque<Request> m_waiting;
    struct Shown {
        std::optional<request::Bounds> bounds;
        request::Background background{}; // asked for first, when the view is made
        request::ColorScheme scheme{Theme::Light};
        std::optional<request::Visible> visible;
    } m_now;
};

} // namespace shell::win32
