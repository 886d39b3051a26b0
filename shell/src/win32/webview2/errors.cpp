#include "win32/webview2/errors.hpp"

#include <cstdio>
#include <iterator>

#include "shell/system_win32.hpp"

namespace shell::win32 {

std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

std::string creation_failure(std::string_view stage, HRESULT result) {
    // What the documented loader answers when it finds no runtime, and what we answer in its place.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        return "the Microsoft Edge WebView2 Runtime is not installed (HRESULT " + hresult_text(result) + ")";
    }
    return engine_failure(stage, result);
}

// What went wrong in words, then the engine's own code: a user reads the first, a report needs the second.
std::string engine_failure(std::string_view stage, HRESULT result) {
    std::string text(stage);
    if (result == E_ACCESSDENIED) {
        text += ": access was denied";
    } else {
        // The system's words for its own codes; a Win32 error travels inside its HRESULT.
        const DWORD code =
            HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<DWORD>(result);
        const std::string words = system_text(code);
        if (!words.empty()) text += ": " + words;
    }
    return text + " (HRESULT " + hresult_text(result) + ")";
}

// The code is in the text already.
std::unexpected<Error> creation_error(std::string_view stage, HRESULT result) {
    return std::unexpected(Error{"could not create the web view: " + creation_failure(stage, result), 0});
}

std::string web_error_text(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    static constexpr const char* NAMES[] = {"an unknown error",
                                            "the certificate's name does not match the address",
                                            "the certificate has expired",
                                            "the client certificate has errors",
                                            "the certificate has been revoked",
                                            "the certificate is not valid",
                                            "the server is unreachable",
                                            "the connection timed out",
                                            "the server's response was not valid",
                                            "the connection was aborted",
                                            "the connection was reset",
                                            "the connection to the network was lost",
                                            "no connection could be made",
                                            "the host name could not be resolved",
                                            "the load was cancelled",
                                            "a redirect failed",
                                            "an unexpected error"};
    const auto index = static_cast<std::size_t>(status);
    const std::string words = index < std::size(NAMES) ? NAMES[index] : "an error";
    return "WebView2: " + words + " (COREWEBVIEW2_WEB_ERROR_STATUS " + std::to_string(index) + ")";
}

} // namespace shell::win32
