#include "win32/webview2/errors.hpp"

#include <iterator>

#include "shell/system_win32.hpp"

namespace shell::win32 {

namespace {

// What went wrong in words, then the engine's own code: a user reads the first, a report needs the second.
Error engine_error(std::string_view stage, HRESULT result) {
    if (result == E_ACCESSDENIED) return hresult_error(std::string(stage) + ": access was denied", result);
    return from_hresult(std::string(stage), result);
}

Error creation_failure_error(std::string_view stage, HRESULT result) {
    // What the documented loader answers when it finds no runtime, and what we answer in its place.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return hresult_error("the Microsoft Edge WebView2 Runtime is not installed", result);
    return engine_error(stage, result);
}

} // namespace

std::string engine_failure(std::string_view stage, HRESULT result) { return engine_error(stage, result).describe(); }

std::string creation_failure(std::string_view stage, HRESULT result) {
    return creation_failure_error(stage, result).describe();
}

std::unexpected<Error> creation_error(std::string_view stage, HRESULT result) {
    Error failure = creation_failure_error(stage, result);
    failure.message.insert(0, "could not create the web view: ");
    return fail(std::move(failure));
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
