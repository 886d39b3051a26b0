#include "win32/webview2/host.hpp"

#include <string>

#include "shell/app.hpp"
#include "shell/system_win32.hpp"
#include "win32/webview2/environment_options.hpp"
#include "win32/webview2/errors.hpp"
#include "win32/webview2/handler.hpp"
#include "win32/webview2/missing_runtime.hpp"
#include "win32/webview2/runtime.hpp"

namespace shell::win32 {
namespace {

constexpr const char* LOADER_ENTRY = "CreateCoreWebView2EnvironmentWithOptions";
// The installed runtime's own entry and its value for "the installed runtime": observed, not documented.
constexpr const char* RUNTIME_ENTRY = "CreateWebViewEnvironmentWithOptionsInternal";
constexpr int RUNTIME_INSTALLED = 0;
constexpr int RUNTIME_FIXED_VERSION = 1; // a folder an override names, as the loader passes it

// The scroll bars of the process: the first window definition's, as the configuration orders them.
ScrollBarStyle application_scroll_bars(const AppConfig& config) {
    return config.windows.empty() ? ScrollBarStyle::Default : config.windows.front().scrollBarStyle;
}

} // namespace

std::shared_ptr<WebViewHost> make_web_view_host(const AppConfig& config, std::filesystem::path user_data_folder) {
    return std::make_shared<WebViewHost>(application_scroll_bars(config), std::move(user_data_folder));
}

void close_web_views(WebViewHost& host) { host.close_all(); }

Result<void> WebViewHost::environment(std::weak_ptr<HostedView> view, HWND window, Ready ready) {
    if (m_closed) return fail("the web views of this application are closed");
    std::erase_if(m_views, [](const auto& v) { return v.expired(); });
    m_views.push_back(std::move(view));
    if (m_environment) {
        ready(m_environment.Get());
        return {};
    }
    m_waiting.push_back(std::move(ready));
    if (m_started) return {};
    m_window = window;
    if (auto started = start(); !started) {
        m_waiting.clear();
        return started;
    }
    m_started = true;
    return {};
}

Result<void> WebViewHost::start() {
    // From the program's own folder only, by full path: never a library of the same name found elsewhere.
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) return fail_last_error("could not find the program's folder");
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    const auto runtime = find_webview2_runtime(std::filesystem::path(program));
    if (!runtime) {
        offer_webview2_runtime_download(m_window);
        return creation_error("", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
    const bool installed = runtime->kind != WebView2Runtime::Kind::Loader;
    const int kind = runtime->kind == WebView2Runtime::Kind::Fixed ? RUNTIME_FIXED_VERSION : RUNTIME_INSTALLED;
    HMODULE library = ::LoadLibraryExW(runtime->library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        return creation_error(installed ? "the installed WebView2 Runtime could not be loaded"
                                        : "the WebView2 loader beside the program could not be loaded",
                              HRESULT_FROM_WIN32(::GetLastError()));
    }
    // The library stays for the life of the process: the engine's objects live in it.
    const auto entry = reinterpret_cast<void*>(::GetProcAddress(library, installed ? RUNTIME_ENTRY : LOADER_ENTRY));
    if (!entry) {
        return creation_error(
            installed ? "the installed WebView2 Runtime has no CreateWebViewEnvironmentWithOptionsInternal"
                      : "the WebView2 loader beside the program has no CreateCoreWebView2EnvironmentWithOptions",
            HRESULT_FROM_WIN32(::GetLastError()));
    }
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [weak = weak_from_this()](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (auto self = weak.lock()) self->on_environment(result, environment);
            return S_OK;
        });
    // The scroll bars are the environment's, not the view's: they can only be chosen here.
    const auto options = make_environment_options(m_scroll_bars);
    const HRESULT result = installed
                               // Checking for a running instance; an installed channel, or a fixed version.
                               ? reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(entry)(
                                     true, kind, m_user_data_folder.c_str(), options.Get(), handler.Get())
                               : reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(entry)(
                                     nullptr, m_user_data_folder.c_str(), options.Get(), handler.Get());
    if (FAILED(result)) {
        // A deployment's loader that finds no runtime says so the same way.
        if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) offer_webview2_runtime_download(m_window);
        return creation_error("the WebView2 environment could not be created", result);
    }
    return {};
}

void WebViewHost::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (m_closed) return;
    // The windows were built on the promise of a web view; without one there is nothing to show.
    if (FAILED(result) || !environment) {
        if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) offer_webview2_runtime_download(m_window);
        fatal("error while creating the web view: " +
              creation_failure("the WebView2 environment could not be created", FAILED(result) ? result : E_POINTER));
    }
    m_environment = environment;
    for (auto& ready : std::exchange(m_waiting, {})) ready(environment);
}

void WebViewHost::renew(std::size_t generation, std::weak_ptr<HostedView> view, Ready ready) {
    if (m_closed) return;
    if (generation == m_generation) {
        // The first view of the old process to hear of its end: the old environment goes.
        ++m_generation;
        m_environment.Reset();
        m_started = false;
    }
    if (auto asked = environment(std::move(view), m_window, std::move(ready)); !asked) {
        fatal("error while creating the web view again: " + asked.error().describe());
    }
}

void WebViewHost::close_all() {
    m_closed = true;
    m_waiting.clear();
    for (auto& weak : std::exchange(m_views, {})) {
        if (auto view = weak.lock()) view->close();
    }
    m_environment.Reset();
}

} // namespace shell::win32
