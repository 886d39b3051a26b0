#pragma once

// The engine's own types and the shell's, each way.

#include <windows.h>

#include <string>

#include "shell/system_win32.hpp"
#include "shell/types.hpp"
#include "win32/webview2/webview2.hpp"

namespace shell::win32 {

// A string the engine allocated, freed with the task allocator.
class TaskString {
public:
    TaskString() = default;
    TaskString(const TaskString&) = delete;
    TaskString& operator=(const TaskString&) = delete;
    ~TaskString() { ::CoTaskMemFree(m_text); }
    LPWSTR* put() { return &m_text; }
    [[nodiscard]] const wchar_t* get() const { return m_text; }
    [[nodiscard]] std::string utf8() const {
        return m_text ? narrow(m_text, Conversion::Lossy).value_or(std::string{}) : std::string{};
    }

private:
    LPWSTR m_text = nullptr;
};

// The engine's colour for `color`.
[[nodiscard]] COREWEBVIEW2_COLOR engine_color(Rgba color);
[[nodiscard]] COREWEBVIEW2_PREFERRED_COLOR_SCHEME color_scheme(Theme theme);

} // namespace shell::win32
