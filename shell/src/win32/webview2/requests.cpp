#include "win32/webview2/requests.hpp"

#include <utility>

namespace shell::win32 {

void RequestQueue::remember(const Request& r) {
    if (const auto* b = std::get_if<request::Bounds>(&r)) m_now.bounds = *b;
    else if (const auto* c = std::get_if<request::Background>(&r)) m_now.background = *c;
    else if (const auto* t = std::get_if<request::ColorScheme>(&r)) m_now.scheme = *t;
    else if (const auto* v = std::get_if<request::Visible>(&r)) m_now.visible = *v;
}

Request RequestQueue::take() {
    Request r = std::move(m_waiting.front());
    m_waiting.pop_front();
    return r;
}

void RequestQueue::ask_again() {
    m_waiting.clear();
    m_waiting.emplace_back(m_now.background);
    m_waiting.emplace_back(m_now.scheme);
    if (m_now.bounds) m_waiting.emplace_back(*m_now.bounds);
    if (m_now.visible) m_waiting.emplace_back(*m_now.visible);
}

} // namespace shell::win32
