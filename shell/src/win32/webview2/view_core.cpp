#include "win32/webview2/view_core.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <variant>

#include "common/bridge_script.hpp"
#include "common/page_style.hpp"
#include "shell/app.hpp"
#include "win32/webview2/bridge_script.hpp"
#include "win32/webview2/conversions.hpp"
#include "win32/webview2/errors.hpp"
#include "win32/webview2/handler.hpp"
#include "win32/webview2/missing_runtime.hpp"

namespace shell::win32 {

using Microsoft::WRL::ComPtr;

namespace {

std::map<UINT_PTR, std::pair<std::weak_ptr<ViewCore>, EngineTimer>>& pending_timers() {
    static std::map<UINT_PTR, std::pair<std::weak_ptr<ViewCore>, EngineTimer>> timers;
    return timers;
}

} // namespace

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
        m_requests.drop_first();
        apply_settings();
        settings_applied = true;
    }
    while (!m_requests.empty()) {
        Request r = m_requests.take();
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
    if (auto refused = apply_engine_settings(m_webview.Get(), m_controller.Get(), m_settings)) {
        failed(std::move(refused->what), refused->result);
    }
}

void ViewCore::apply_color_scheme(Theme theme) {
    // The profile is where the scheme lives, reached through a later interface; skipped without it.
    ComPtr<ICoreWebView2_13> webview13;
    if (FAILED(m_webview.As(&webview13)) || !webview13) return;
    ComPtr<ICoreWebView2Profile> profile;
    if (FAILED(webview13->get_Profile(&profile)) || !profile) return;
    profile->put_PreferredColorScheme(color_scheme(theme));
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
    m_first_colour = m_requests.shown_colour();
    m_colour_given = false;
    m_requests.ask_again();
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

} // namespace shell::win32
