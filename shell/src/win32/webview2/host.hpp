#pragma once

// The process's one WebView2 environment, which every window's controller comes from. The options
// the runtime requires to match across the views of a browser process (the scroll bars) are the
// application's, made once here; a second environment with other options would be refused.

#include <wrl/client.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "shell/config.hpp"
#include "shell/result.hpp"
#include "win32/webview.hpp"
#include "win32/webview2/webview2.hpp"

namespace shell::win32 {

// A view the host closes at the end, if its window has not.
class HostedView {
public:
    virtual void close() = 0;

protected:
    ~HostedView() = default;
};

struct WebViewHost : std::enable_shared_from_this<WebViewHost> {
    WebViewHost(ScrollBarStyle scroll_bars, std::filesystem::path user_data_folder)
        : m_scroll_bars(scroll_bars), m_user_data_folder(std::move(user_data_folder)) {}
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    using Ready = std::function<void(ICoreWebView2Environment*)>;
    // `ready` runs on the main thread once the environment exists (at once when it does). The first
    // call starts it: a failure to start is returned, a failed completion is fatal; without a runtime the
    // user is first told so in a box owned by `window`.
    [[nodiscard]] Result<void> environment(std::weak_ptr<HostedView> view, HWND window, Ready ready);
    // The browser process of environment `generation` exited: a new environment (once, for every view of
    // the old one), then `ready` as above. A start that fails now is fatal.
    void renew(std::size_t generation, std::weak_ptr<HostedView> view, Ready ready);
    // Which environment is the current one: each renewal makes the next.
    [[nodiscard]] std::size_t generation() const { return m_generation; }
    void close_all();

private:
    [[nodiscard]] Result<void> start();
    void on_environment(HRESULT result, ICoreWebView2Environment* environment);

    ScrollBarStyle m_scroll_bars;
    std::filesystem::path m_user_data_folder;
    bool m_started = false;
    HWND m_window = nullptr; // the first window whose view asked: the no-runtime box's owner
    std::size_t m_generation = 0;
    bool m_closed = false;
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
    std::vector<Ready> m_waiting;
    std::vector<std::weak_ptr<HostedView>> m_views;
};

} // namespace shell::win32
