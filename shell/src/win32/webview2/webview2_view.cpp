// The web view on WebView2: a translator between the engine's COM interfaces and the window's seam.
// Every rule (navigation, new windows, the bridge's decoding and grant) is the shell's; this file
// only carries events in and answers out.

#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/bridge_protocol.hpp"
#include "common/bridge_script.hpp"
#include "common/engine.hpp"
#include "common/page_style.hpp"
#include "shell/app.hpp"
#include "shell/system_win32.hpp"
#include "win32/progress_bar.hpp"
#include "win32/webview.hpp"
#include "win32/webview2/bridge_script.hpp"
#include "win32/webview2/errors.hpp"
#include "win32/webview2/handler.hpp"
#include "win32/webview2/host.hpp"
#include "win32/webview2/missing_runtime.hpp"
#include "win32/webview2/webview2.hpp"

namespace shell::win32 {
namespace {

using Microsoft::WRL::ComPtr;

#ifdef NDEBUG
constexpr bool DEVTOOLS_BY_DEFAULT = false;
#else
constexpr bool DEVTOOLS_BY_DEFAULT = true;
#endif
// Where a page paints nothing and no colour is set.
constexpr COREWEBVIEW2_COLOR ENGINE_DEFAULT_BACKGROUND{255, 255, 255, 255};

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

COREWEBVIEW2_COLOR engine_color(std::optional<Rgba> color) {
    if (!color) return ENGINE_DEFAULT_BACKGROUND;
    // The engine takes only opaque or fully transparent.
    return COREWEBVIEW2_COLOR{static_cast<BYTE>(color->a == 0 ? 0 : 255), color->r, color->g, color->b};
}

// The engine's reason a main document could not be loaded, for the offline page's small print.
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

// What the window asks, kept in order until the engine can take it.
namespace request {
struct Bounds {
    RECT rect;
};
struct Background {
    std::optional<Rgba> color;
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

// The engine's side, shared with its callbacks so that a late one finds out the view is gone. Its
// events go to the shell's engine interface (`owner`), which decides; it only carries out answers.
// What the definition asks of the engine's own settings; the engine's defaults for the rest.
struct EngineSettings {
    bool script = true;
    bool devtools = DEVTOOLS_BY_DEFAULT;
    bool zoom_control = false;
    bool accelerator_keys = true;
    bool general_autofill = true;
};

EngineSettings engine_settings(const WindowConfig* config) {
    if (!config) return {};
    return EngineSettings{!config->javascriptDisabled, config->devtools.value_or(DEVTOOLS_BY_DEFAULT),
                          config->zoomHotkeysEnabled, config->browserAcceleratorKeys, config->generalAutofillEnabled};
}

COREWEBVIEW2_PREFERRED_COLOR_SCHEME color_scheme(Theme theme) {
    return theme == Theme::Dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
}

class ViewCore final : public HostedView, public std::enable_shared_from_this<ViewCore> {
public:
    ViewCore(const WebViewSettings& settings, Engine& owner)
        : m_parent(settings.parent), m_first_colour(settings.background), m_host(settings.host), m_owner(&owner),
          m_settings(engine_settings(settings.config)) {
        ask(request::Background{settings.background});
        ask(request::ColorScheme{settings.theme});
    }
    ~ViewCore() { close(); }

    Result<void> start();
    // The engine interface's timers, by thread timer: the engine has no window of its own.
    void arm(EngineTimer timer, std::chrono::milliseconds delay);
    void disarm(EngineTimer timer);
    void ask(Request r) {
        remember(r);
        if (!m_controller) {
            m_requests.push_back(std::move(r));
            return;
        }
        apply(r);
    }
    void close() override;

private:
    void on_environment(ICoreWebView2Environment* environment);
    [[nodiscard]] ComPtr<ICoreWebView2ControllerOptions> colour_options(ICoreWebView2Environment* environment) const;
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    HRESULT on_script_added(HRESULT result);
    void apply(const Request& r);
    void navigation_refused(const std::wstring& url, HRESULT result);
    void offline_page_refused();
    // What the view shows, for a view made again after the browser process ended.
    void remember(const Request& r) {
        if (const auto* b = std::get_if<request::Bounds>(&r)) m_now.bounds = *b;
        else if (const auto* c = std::get_if<request::Background>(&r)) m_now.background = *c;
        else if (const auto* t = std::get_if<request::ColorScheme>(&r)) m_now.scheme = *t;
        else if (const auto* v = std::get_if<request::Visible>(&r)) m_now.visible = *v;
    }
    void browser_gone();
    void note_asked(const std::wstring& url) {
        // A few at most are on their way at once; an address the engine never starts goes in time.
        if (m_asked.size() == 8) m_asked.pop_front();
        m_asked.push_back(narrow(url, Conversion::Lossy).value_or(std::string{}));
    }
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
    static void CALLBACK on_timer(HWND, UINT, UINT_PTR timer, DWORD);

    HWND m_parent;
    std::optional<Rgba> m_first_colour; // the definition's, for the view's first frame
    bool m_colour_given = false; // with the controller's options: not again once it exists
    std::shared_ptr<WebViewHost> m_host;
    Engine* m_owner; // null once closed
    EngineSettings m_settings;
    ComPtr<ICoreWebView2Controller> m_controller;
    ComPtr<ICoreWebView2Controller2> m_controller2; // null where the runtime lacks it
    ComPtr<ICoreWebView2> m_webview;
    std::deque<Request> m_requests;
    bool m_script_added = false;
    std::optional<Request> m_navigation; // a load asked before the bridge script was in place
    std::optional<bool> m_visible;
    bool m_closed = false;
    std::optional<UINT64> m_latest; // the main document's newest navigation
    std::optional<UINT64> m_committed; // the navigation whose content last began to load
    bool m_offline_asked = false; // the offline page's string was asked for; its navigation is to come
    std::deque<std::string> m_asked; // addresses asked for whose navigation has not started yet
    struct Shown {
        std::optional<request::Bounds> bounds;
        request::Background background;
        request::ColorScheme scheme{Theme::Light};
        std::optional<request::Visible> visible;
    } m_now;
    std::size_t m_generation = 0; // the host's environment this view's controller came from
    std::optional<UINT64> m_offline_navigation;
    std::array<UINT_PTR, ENGINE_TIMERS> m_timers{};
};

std::map<UINT_PTR, std::pair<std::weak_ptr<ViewCore>, EngineTimer>>& pending_timers() {
    static std::map<UINT_PTR, std::pair<std::weak_ptr<ViewCore>, EngineTimer>> timers;
    return timers;
}

Result<void> ViewCore::start() {
    if (!m_host) return fail("the web view has no environment to come from");
    std::weak_ptr<ViewCore> weak = weak_from_this();
    return m_host->environment(weak, m_parent, [weak](ICoreWebView2Environment* environment) {
        if (auto self = weak.lock()) self->on_environment(environment);
    });
}

void ViewCore::failed(std::string what, HRESULT result) {
    // The window was built on the promise of a web view; without one there is nothing to show.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) offer_webview2_runtime_download(m_parent);
    fatal("error while creating the web view: " + creation_failure(what, result));
}

void ViewCore::on_environment(ICoreWebView2Environment* environment) {
    if (m_closed) return;
    m_generation = m_host->generation();
    std::weak_ptr<ViewCore> weak = weak_from_this();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [weak](HRESULT created, ICoreWebView2Controller* controller) -> HRESULT {
            auto self = weak.lock();
            return self ? self->on_controller(created, controller) : S_OK;
        });
    // The theme's colour from the view's first frame where the runtime takes it with the options (it
    // comes too late once the controller exists); otherwise it follows creation.
    if (auto options = colour_options(environment)) {
        ComPtr<ICoreWebView2Environment10> environment10;
        (void)environment->QueryInterface(__uuidof(ICoreWebView2Environment10), &environment10);
        const HRESULT asked =
            environment10->CreateCoreWebView2ControllerWithOptions(m_parent, options.Get(), handler.Get());
        if (FAILED(asked)) failed("the WebView2 controller could not be created", asked);
        m_colour_given = true;
        return;
    }
    const HRESULT asked = environment->CreateCoreWebView2Controller(m_parent, handler.Get());
    if (FAILED(asked)) failed("the WebView2 controller could not be created", asked);
}

ComPtr<ICoreWebView2ControllerOptions> ViewCore::colour_options(ICoreWebView2Environment* environment) const {
    ComPtr<ICoreWebView2Environment10> environment10;
    ComPtr<ICoreWebView2ControllerOptions> options;
    ComPtr<ICoreWebView2ControllerOptions3> options3;
    if (FAILED(environment->QueryInterface(__uuidof(ICoreWebView2Environment10), &environment10)) || !environment10 ||
        FAILED(environment10->CreateCoreWebView2ControllerOptions(&options)) || !options ||
        FAILED(options.As(&options3)) || !options3 ||
        FAILED(options3->put_DefaultBackgroundColor(engine_color(m_first_colour)))) {
        return nullptr;
    }
    return options;
}

HRESULT ViewCore::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    // The window went first: nothing of it is left to show the view in.
    if (m_closed) {
        if (SUCCEEDED(result) && controller) controller->Close();
        return S_OK;
    }
    if (FAILED(result) || !controller) failed("the WebView2 controller could not be created", result);
    m_controller = controller;
    if (FAILED(m_controller->get_CoreWebView2(&m_webview)) || !m_webview) {
        failed("the WebView2 controller has no web view", E_NOINTERFACE);
    }
    (void)m_controller.As(&m_controller2);
    subscribe();

    // The colour first, so nothing but it shows before the page; then what the window asked meanwhile.
    // The engine's settings before anything else reaches the page.
    bool settings_applied = false;
    // The first request is that colour: given already where the options took it.
    if (m_colour_given && !m_requests.empty()) {
        m_requests.pop_front();
        apply_settings();
        settings_applied = true;
    }
    while (!m_requests.empty()) {
        Request r = std::move(m_requests.front());
        m_requests.pop_front();
        apply(r);
        if (!std::exchange(settings_applied, true)) apply_settings();
    }
    if (!settings_applied) apply_settings();
    // The bridge is in place before any document of the first navigation starts.
    std::wstring script = widen(page_bridge_script()).value_or(std::wstring{});
    script += widen(host_object_relay_script()).value_or(std::wstring{});
    script += widen(unstyled_page_script()).value_or(std::wstring{});
    std::weak_ptr<ViewCore> weak = weak_from_this();
    auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [weak](HRESULT outcome, LPCWSTR) -> HRESULT {
            auto self = weak.lock();
            return self ? self->on_script_added(outcome) : S_OK;
        });
    const HRESULT asked = m_webview->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.Get());
    if (FAILED(asked)) failed("the script bridge could not be added to the web view", asked);
    return S_OK;
}

HRESULT ViewCore::on_script_added(HRESULT result) {
    if (m_closed || !m_webview) return S_OK;
    if (FAILED(result)) failed("the script bridge could not be added to the web view", result);
    m_script_added = true;
    if (m_navigation) apply(*std::exchange(m_navigation, std::nullopt));
    return S_OK;
}

void ViewCore::apply_settings() {
    // Every runtime has the first settings interface; without it dev tools would stay the engine's default.
    ComPtr<ICoreWebView2Settings> settings;
    if (const HRESULT read = m_webview->get_Settings(&settings); FAILED(read) || !settings) {
        failed("the WebView2 settings could not be read", FAILED(read) ? read : E_NOINTERFACE);
    }
    // What keeps the page in its place: a view without them is not the one the definition asked for.
    const struct {
        HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*put)(BOOL);
        bool on;
        const char* what;
    } required[] = {
        {&ICoreWebView2Settings::put_IsScriptEnabled, m_settings.script, "script"},
        {&ICoreWebView2Settings::put_AreDevToolsEnabled, m_settings.devtools, "the developer tools"},
        {&ICoreWebView2Settings::put_IsZoomControlEnabled, m_settings.zoom_control, "zoom control"},
    };
    for (const auto& r : required) {
        if (const HRESULT set = (settings.Get()->*r.put)(r.on ? TRUE : FALSE); FAILED(set)) {
            failed(std::string("the WebView2 setting for ") + r.what + " could not be " +
                       (r.on ? "switched on" : "switched off"),
                   set);
        }
    }
    // The shell's offline page takes the place of the engine's own error page.
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    // Later interfaces, each skipped where the runtime is older.
    ComPtr<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings.As(&settings3)) && settings3) {
        settings3->put_AreBrowserAcceleratorKeysEnabled(m_settings.accelerator_keys ? TRUE : FALSE);
    }
    // Form autofill as the definition says; password saving, which it does not name, stays the engine's (off).
    ComPtr<ICoreWebView2Settings4> settings4;
    if (SUCCEEDED(settings.As(&settings4)) && settings4) {
        settings4->put_IsGeneralAutofillEnabled(m_settings.general_autofill ? TRUE : FALSE);
    }
    // The shell handles no drop itself: whatever is dragged in is the page's (a file: navigation that a
    // drop starts meets the navigation rule like any other).
    ComPtr<ICoreWebView2Controller4> controller4;
    if (SUCCEEDED(m_controller.As(&controller4)) && controller4) controller4->put_AllowExternalDrop(TRUE);
}

void ViewCore::apply_color_scheme(Theme theme) {
    // The profile is where the scheme lives, reached through a later interface; skipped without it.
    ComPtr<ICoreWebView2_13> webview13;
    if (FAILED(m_webview.As(&webview13)) || !webview13) return;
    ComPtr<ICoreWebView2Profile> profile;
    if (FAILED(webview13->get_Profile(&profile)) || !profile) return;
    profile->put_PreferredColorScheme(color_scheme(theme));
}

void ViewCore::subscribe() {
    std::weak_ptr<ViewCore> weak = weak_from_this();
    // Close() releases every handler, as Microsoft's reference says; no token is kept. A handler that
    // cannot be registered is a rule or a bridge that would be silently missing.
    EventRegistrationToken token{};
    auto registered = [this](const char* what, HRESULT result) {
        if (FAILED(result)) failed(std::string("the WebView2 ") + what + " handler could not be registered", result);
    };
    registered("navigation", m_webview->add_NavigationStarting(
                                 make_handler<ICoreWebView2NavigationStartingEventHandler>(
                                     [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                                         auto self = weak.lock();
                                         return self && args ? self->on_navigation_starting(args) : S_OK;
                                     })
                                     .Get(),
                                 &token));
    registered("new-window", m_webview->add_NewWindowRequested(
                                 make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                     [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                                         auto self = weak.lock();
                                         return self && args ? self->on_new_window(args) : S_OK;
                                     })
                                     .Get(),
                                 &token));
    registered("web message",
               m_webview->add_WebMessageReceived(
                   make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                       [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                           auto self = weak.lock();
                           return self && args ? self->on_web_message(args) : S_OK;
                       })
                       .Get(),
                   &token));
    registered("process failure", m_webview->add_ProcessFailed(
                                      make_handler<ICoreWebView2ProcessFailedEventHandler>(
                                          [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                                              auto self = weak.lock();
                                              return self && args ? self->on_process_failed(args) : S_OK;
                                          })
                                          .Get(),
                                      &token));
    // The program writes no file of the page's choosing: every download ends as it starts. A runtime
    // without the event gives the host no say over downloads.
    ComPtr<ICoreWebView2_4> webview4;
    if (SUCCEEDED(m_webview.As(&webview4)) && webview4) {
        registered("download", webview4->add_DownloadStarting(
                                   make_handler<ICoreWebView2DownloadStartingEventHandler>(
                                       [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                                           return args ? args->put_Cancel(TRUE) : S_OK;
                                       })
                                       .Get(),
                                   &token));
    }
    registered("content loading",
               m_webview->add_ContentLoading(
                   make_handler<ICoreWebView2ContentLoadingEventHandler>(
                       [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
                           auto self = weak.lock();
                           return self && args ? self->on_content_loading(args) : S_OK;
                       })
                       .Get(),
                   &token));
    registered("navigation completed",
               m_webview->add_NavigationCompleted(
                   make_handler<ICoreWebView2NavigationCompletedEventHandler>(
                       [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                           auto self = weak.lock();
                           return self && args ? self->on_navigation_completed(args) : S_OK;
                       })
                       .Get(),
                   &token));
    registered("accelerator key",
               m_controller->add_AcceleratorKeyPressed(
                   make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                       [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
                           auto self = weak.lock();
                           return self && args ? self->on_accelerator_key(args) : S_OK;
                       })
                       .Get(),
                   &token));
}

HRESULT ViewCore::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        browser_gone();
        break;
    // The page's own process ended or hangs: reloaded, by the shared rule that counts its ends.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        if (m_owner) m_owner->process_gone();
        break;
    default:
        // A frame's, the GPU's or a utility process: the page stays, and the runtime starts them again.
        break;
    }
    return S_OK;
}

void ViewCore::browser_gone() {
    // The controller died with the browser process. As Microsoft's sample does: closed, then a new
    // environment and controller for the same window, what the view showed given again (its colour
    // first), and the page by the shared rule, for which this is one more end.
    if (m_closed || !m_controller) return;
    m_controller->Close();
    m_webview.Reset();
    m_controller2.Reset();
    m_controller.Reset();
    m_script_added = false;
    m_navigation.reset();
    m_visible.reset();
    m_latest.reset();
    m_committed.reset();
    m_offline_asked = false;
    m_offline_navigation.reset();
    m_asked.clear();
    m_requests.clear();
    m_first_colour = m_now.background.color;
    m_colour_given = false;
    m_requests.emplace_back(m_now.background);
    m_requests.emplace_back(m_now.scheme);
    if (m_now.bounds) m_requests.emplace_back(*m_now.bounds);
    if (m_now.visible) m_requests.emplace_back(*m_now.visible);
    std::weak_ptr<ViewCore> weak = weak_from_this();
    m_host->renew(m_generation, weak, [weak](ICoreWebView2Environment* environment) {
        if (auto self = weak.lock()) self->on_environment(environment);
    });
    if (m_owner) m_owner->process_gone();
}

std::string ViewCore::source() const {
    TaskString uri;
    if (!m_webview || FAILED(m_webview->get_Source(uri.put()))) return {};
    return uri.utf8();
}

HRESULT ViewCore::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    BOOL error_page = FALSE;
    UINT64 id = 0;
    // The engine's own error page is not the document committing.
    if (FAILED(args->get_IsErrorPage(&error_page)) || error_page || FAILED(args->get_NavigationId(&id))) return S_OK;
    // What a newer navigation replaced no longer counts.
    if (id != m_latest) return S_OK;
    m_committed = id;
    if (m_owner) m_owner->load_committed(source(), id == m_offline_navigation);
    return S_OK;
}

HRESULT ViewCore::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    UINT64 id = 0;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_IsSuccess(&success)) || success || FAILED(args->get_NavigationId(&id))) return S_OK;
    // A document that came (a server's 404 or 500 included) is the page, whatever the outcome says;
    // and the end of a navigation that a newer one replaced is not the page's.
    if (m_committed == id || id != m_latest || id == m_offline_navigation || !m_owner) return S_OK;
    (void)args->get_WebErrorStatus(&status);
    if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) m_owner->load_stopped();
    else m_owner->load_failed(source(), web_error_text(status));
    return S_OK;
}

HRESULT ViewCore::on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
        FAILED(args->get_VirtualKey(&key))) {
        return S_OK;
    }
    const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool alt = (::GetKeyState(VK_MENU) & 0x8000) != 0;
    const bool reload = !alt && (key == VK_F5 || (key == 'R' && control));
    if (reload && m_owner && m_owner->reload_key()) args->put_Handled(TRUE);
    return S_OK;
}

void ViewCore::arm(EngineTimer timer, std::chrono::milliseconds delay) {
    disarm(timer);
    if (m_closed) return;
    const auto ms = static_cast<UINT>(std::max<std::chrono::milliseconds::rep>(USER_TIMER_MINIMUM, delay.count()));
    const UINT_PTR id = ::SetTimer(nullptr, 0, ms, on_timer);
    if (id == 0) return;
    m_timers[static_cast<std::size_t>(timer)] = id;
    pending_timers()[id] = {weak_from_this(), timer};
}

void ViewCore::disarm(EngineTimer timer) {
    UINT_PTR& id = m_timers[static_cast<std::size_t>(timer)];
    if (id == 0) return;
    ::KillTimer(nullptr, id);
    pending_timers().erase(id);
    id = 0;
}

void CALLBACK ViewCore::on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    auto it = pending_timers().find(id);
    if (it == pending_timers().end()) return;
    auto [weak, timer] = it->second;
    pending_timers().erase(it);
    auto self = weak.lock();
    if (!self || self->m_timers[static_cast<std::size_t>(timer)] != id) return;
    self->m_timers[static_cast<std::size_t>(timer)] = 0;
    if (self->m_owner) self->m_owner->timer_due(timer);
}

void ViewCore::apply(const Request& r) {
    std::visit(
        [this](const auto& q) {
            using Q = std::decay_t<decltype(q)>;
            if constexpr (std::is_same_v<Q, request::Bounds>) {
                m_controller->put_Bounds(q.rect);
            } else if constexpr (std::is_same_v<Q, request::Background>) {
                if (m_controller2) m_controller2->put_DefaultBackgroundColor(engine_color(q.color));
            } else if constexpr (std::is_same_v<Q, request::Navigate>) {
                if (!m_script_added) m_navigation = q;
                else if (const HRESULT asked = m_webview->Navigate(q.url.c_str()); FAILED(asked))
                    navigation_refused(q.url, asked);
                else note_asked(q.url);
            } else if constexpr (std::is_same_v<Q, request::Html>) {
                m_offline_asked = true;
                if (!m_script_added) m_navigation = q;
                else if (FAILED(m_webview->NavigateToString(q.html.c_str()))) offline_page_refused();
            } else if constexpr (std::is_same_v<Q, request::Reload>) {
                if (m_script_added && SUCCEEDED(m_webview->Reload())) m_asked.push_back(source());
            } else if constexpr (std::is_same_v<Q, request::Focus>) {
                m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            } else if constexpr (std::is_same_v<Q, request::Visible>) {
                if (m_visible == q.visible) return;
                m_visible = q.visible;
                m_controller->put_IsVisible(q.visible ? TRUE : FALSE);
            } else if constexpr (std::is_same_v<Q, request::ParentMoved>) {
                m_controller->NotifyParentWindowPositionChanged();
            } else if constexpr (std::is_same_v<Q, request::ColorScheme>) {
                apply_color_scheme(q.theme);
            } else {
                // Nothing waits for its outcome.
                m_webview->ExecuteScript(q.text.c_str(), nullptr);
            }
        },
        r);
}

void ViewCore::navigation_refused(const std::wstring& url, HRESULT result) {
    // Refused at once, no NavigationStarting follows: the load begins and fails here, with the
    // engine's answer as its reason, rather than after the time without a response.
    if (!m_owner) return;
    const std::string address = narrow(url, Conversion::Lossy).value_or(std::string{});
    m_owner->load_started(address, false);
    if (m_owner) m_owner->load_failed(address, "WebView2: " + engine_failure("the navigation was refused", result));
}

void ViewCore::offline_page_refused() {
    // The window keeps what it shows; the attempts go on by their schedule, as once the page is there.
    m_offline_asked = false;
    if (m_owner) m_owner->load_started("about:blank", true);
    if (m_owner) m_owner->load_committed("about:blank", true);
}

HRESULT ViewCore::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    TaskString uri;
    if (FAILED(args->get_Uri(uri.put()))) return S_OK;
    // A load asked for before the string, whose start comes only now, is not the string's.
    const std::string address = uri.utf8();
    const auto asked = std::find(m_asked.begin(), m_asked.end(), address);
    const bool asked_before = asked != m_asked.end();
    if (asked_before) m_asked.erase(m_asked.begin(), asked + 1);
    if (!m_owner) return S_OK;
    if (m_owner->navigation_starting(uri.utf8()) == NavigationDecision::Cancel) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // A redirect goes on with the load that began.
    UINT64 id = 0;
    BOOL redirected = FALSE;
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsRedirected(&redirected)) || redirected) return S_OK;
    m_latest = id;
    // The first other navigation after the string was asked for is the string's, whatever address the
    // engine gives it (a data: address, or about:blank as it has been seen to).
    const bool offline_page = m_offline_asked && !asked_before;
    if (offline_page) {
        m_offline_asked = false;
        m_offline_navigation = id;
    }
    m_owner->load_started(address, offline_page);
    return S_OK;
}

HRESULT ViewCore::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    TaskString uri;
    (void)args->get_Uri(uri.put());
    // Not a gesture unless the runtime says so.
    BOOL user = FALSE;
    if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
    const NewWindowSource source{user != FALSE};
    // Handled without a window of ours: the engine opens none of its own either.
    const bool handled = !m_owner || m_owner->new_window_requested(uri.utf8(), source) == NewWindowDecision::Deny;
    args->put_Handled(handled ? TRUE : FALSE);
    return S_OK;
}

HRESULT ViewCore::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    TaskString source, json;
    if (FAILED(args->get_Source(source.put())) || FAILED(args->get_WebMessageAsJson(json.put()))) return S_OK;
    // The relay's envelope: which call the answer settles, and the call's own text for the shell.
    const auto envelope = nlohmann::json::parse(json.utf8(), nullptr, false);
    if (!envelope.is_object()) return S_OK;
    const auto kind = envelope.find(std::string(BRIDGE_TAG));
    if (kind == envelope.end() || *kind != "call") return S_OK;
    const auto tag = envelope.find("tag");
    const auto message = envelope.find("message");
    if (tag == envelope.end() || !tag->is_number_unsigned() || message == envelope.end() || !message->is_string()) {
        return S_OK;
    }
    if (!m_owner) return S_OK;
    std::weak_ptr<ViewCore> weak = weak_from_this();
    const std::uint64_t call = tag->get<std::uint64_t>();
    // The answer is for the document that asked: once another has committed, it would reach that one.
    const std::optional<UINT64> document = m_committed;
    m_owner->web_message(
        source.utf8(), message->get<std::string>(), [weak, call, document](Result<nlohmann::json> result) {
            auto self = weak.lock();
            if (!self || !self->m_webview || self->m_committed != document) return;
            // The shell's reply, in the envelope that names the call it settles.
            nlohmann::json reply = nlohmann::json::parse(encode_bridge_reply(result));
            reply[std::string(BRIDGE_TAG)] = "reply";
            reply["tag"] = call;
            const std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            if (auto wide = widen(text, Conversion::Lossy)) self->m_webview->PostWebMessageAsJson(wide->c_str());
        });
    return S_OK;
}

void ViewCore::close() {
    if (m_closed) return;
    m_closed = true;
    m_owner = nullptr;
    for (std::size_t i = 0; i < m_timers.size(); ++i) disarm(static_cast<EngineTimer>(i));
    // While the parent window still exists (the window and the host see to it); the engine releases
    // every event handler here.
    if (m_controller) m_controller->Close();
    m_webview.Reset();
    m_controller2.Reset();
    m_controller.Reset();
}

class WebView2View final : public Engine {
public:
    WebView2View(const WebViewSettings& settings, EngineRules rules)
        : Engine(std::move(rules)), m_core(std::make_shared<ViewCore>(settings, *this)), m_progress(settings.parent),
          m_background(settings.background.value_or(Rgba{255, 255, 255, 255})) {}
    ~WebView2View() override { m_core->close(); }
    WebView2View(const WebView2View&) = delete;
    WebView2View& operator=(const WebView2View&) = delete;

    [[nodiscard]] Result<void> start() { return m_core->start(); }

    void navigate(const Url& address) override {
        if (auto wide = widen(address.href())) m_core->ask(request::Navigate{std::move(*wide)});
    }
    void set_bounds(Bounds b) override {
        const RECT rect{b.x, b.y, b.x + static_cast<LONG>(b.width), b.y + static_cast<LONG>(b.height)};
        m_progress.place(rect);
        m_core->ask(request::Bounds{rect});
    }
    void set_background(std::optional<Rgba> color) override {
        m_background = color.value_or(Rgba{255, 255, 255, 255});
        m_core->ask(request::Background{color});
    }
    void focus() override { m_core->ask(request::Focus{}); }
    void run_script(std::string_view script) override {
        if (auto wide = widen(script)) m_core->ask(request::Script{std::move(*wide)});
    }
    void set_visible(bool visible) override { m_core->ask(request::Visible{visible}); }
    void parent_moved() override { m_core->ask(request::ParentMoved{}); }
    void page_theme(Theme theme) override { m_core->ask(request::ColorScheme{theme}); }
    void reload() override { m_core->ask(request::Reload{}); }
    void show_offline_page(const std::string& html, const Url&) override {
        // Under the engine's own address for strings (about:blank); nothing of the failed origin.
        if (auto wide = widen(html, Conversion::Lossy)) m_core->ask(request::Html{std::move(*wide)});
    }
    void show_progress(std::optional<Rgba> color) override { m_progress.show(color, m_background); }
    void arm(EngineTimer timer, std::chrono::milliseconds delay) override { m_core->arm(timer, delay); }
    void disarm(EngineTimer timer) override { m_core->disarm(timer); }

private:
    std::shared_ptr<ViewCore> m_core;
    ProgressBar m_progress;
    Rgba m_background; // what the view shows where the page paints nothing
};

} // namespace

Result<std::unique_ptr<Engine>> create_web_view(const WebViewSettings& settings, EngineRules rules) {
    auto view = std::make_unique<WebView2View>(settings, std::move(rules));
    if (auto started = view->start(); !started) return std::unexpected(started.error());
    return std::unique_ptr<Engine>(std::move(view));
}

} // namespace shell::win32
