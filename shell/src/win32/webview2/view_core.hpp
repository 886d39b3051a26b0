#pragma once

// The view's core: the engine's side of one web view, from the environment to the controller and
// its core view, with what the window asked kept until they exist.

#include <wrl/client.h>

#include <memory>
#include <optional>
#include <string>

#include "common/engine.hpp"
#include "shell/system_win32.hpp"
#include "win32/webview.hpp"
#include "win32/webview2/host.hpp"
#include "win32/webview2/requests.hpp"
#include "win32/webview2/settings.hpp"
#include "win32/webview2/webview2.hpp"

namespace shell::win32 {

// The engine's side, shared with its callbacks so that a late one finds out the view is gone. Its
// events go to the shell's engine interface (`owner`), which decides; it only carries out answers.
class ViewCore final : public HostedView, public std::enable_shared_from_this<ViewCore> {
public:
    // `owner` is made with the view's first colour (`Engine::background`).
    ViewCore(const WebViewSettings& settings, Engine& owner)
        : m_parent(settings.parent), m_first_colour(owner.background()), m_host(settings.host), m_owner(&owner),
          m_settings(settings.engine) {
        ask(request::Background{m_first_colour});
        ask(request::ColorScheme{settings.theme});
    }
    ~ViewCore() { close(); }

    Result<void> start();
    void ask(Request r) {
        m_requests.remember(r);
        if (!m_controller) {
            m_requests.keep(std::move(r));
            return;
        }
        apply(r);
    }
    void close() override;

private:
    void on_environment(ICoreWebView2Environment* environment);
    [[nodiscard]] Microsoft::WRL::ComPtr<ICoreWebView2ControllerOptions>
    colour_options(ICoreWebView2Environment* environment) const;
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    HRESULT on_script_added(HRESULT result);
    void apply(const Request& r);
    void navigation_refused(const std::wstring& url, HRESULT result);
    void offline_page_refused();
    void browser_gone();
    void apply_settings();
    void subscribe();
    [[noreturn]] void failed(std::string what, HRESULT result);

    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void apply_color_scheme(Theme theme);
    HRESULT on_content_loading(ICoreWebView2ContentLoadingEventArgs* args);
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    HRESULT on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    [[nodiscard]] std::string source() const;

    HWND m_parent;
    Rgba m_first_colour; // for the view's first frame
    bool m_colour_given = false; // with the controller's options: not again once it exists
    std::shared_ptr<WebViewHost> m_host;
    Engine* m_owner; // null once closed
    EngineSettings m_settings;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_controller;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller2> m_controller2; // null where the runtime lacks it
    Microsoft::WRL::ComPtr<ICoreWebView2> m_webview;
    RequestQueue m_requests; // until the controller exists; and what the view shows
    bool m_script_added = false;
    std::optional<Request> m_navigation; // a load asked before the bridge script was in place
    std::optional<bool> m_visible;
    bool m_closed = false;
    // The engine's navigation ids: which commit and completion are the latest navigation's, and
    // which document a bridge reply is for.
    std::optional<UINT64> m_latest; // the main document's newest navigation
    std::optional<UINT64> m_committed; // the navigation whose content last began to load
    std::size_t m_generation = 0; // the host's environment this view's controller came from
};

} // namespace shell::win32
