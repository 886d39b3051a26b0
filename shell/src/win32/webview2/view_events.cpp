// The engine's events for one view: each handler registered, and each event carried to the shell's
// engine interface with the engine's own words.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/bridge_protocol.hpp"
#include "common/reload_key.hpp"
#include "win32/webview2/conversions.hpp"
#include "win32/webview2/errors.hpp"
#include "win32/webview2/handler.hpp"
#include "win32/webview2/view_core.hpp"

namespace shell::win32 {

using Microsoft::WRL::ComPtr;

namespace {

// A handler of the event interface `H` that carries each event to `on` while the view lives.
template <class H, class Args>
ComPtr<H> to_view(const std::weak_ptr<ViewCore>& weak, HRESULT (ViewCore::*on)(Args*)) {
    return make_handler<H>([weak, on](auto* /*sender*/, Args* args) -> HRESULT {
        const auto self = weak.lock();
        return self && args ? (*self.*on)(args) : S_OK;
    });
}

} // namespace

void ViewCore::subscribe() {
    const std::weak_ptr<ViewCore> weak = weak_from_this();
    // Close() releases every handler, as Microsoft's reference says; no token is kept. A handler that
    // cannot be registered is a rule or a bridge that would be silently missing.
    EventRegistrationToken token{};
    auto registered = [this](const char* what, HRESULT result) {
        if (FAILED(result)) failed(std::string("the WebView2 ") + what + " handler could not be registered", result);
    };
    registered("navigation",
               m_webview->add_NavigationStarting(
                   to_view<ICoreWebView2NavigationStartingEventHandler>(weak, &ViewCore::on_navigation_starting).Get(),
                   &token));
    registered("new-window",
               m_webview->add_NewWindowRequested(
                   to_view<ICoreWebView2NewWindowRequestedEventHandler>(weak, &ViewCore::on_new_window).Get(), &token));
    registered(
        "web message",
        m_webview->add_WebMessageReceived(
            to_view<ICoreWebView2WebMessageReceivedEventHandler>(weak, &ViewCore::on_web_message).Get(), &token));
    registered("process failure",
               m_webview->add_ProcessFailed(
                   to_view<ICoreWebView2ProcessFailedEventHandler>(weak, &ViewCore::on_process_failed).Get(), &token));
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
    registered(
        "content loading",
        m_webview->add_ContentLoading(
            to_view<ICoreWebView2ContentLoadingEventHandler>(weak, &ViewCore::on_content_loading).Get(), &token));
    registered(
        "navigation completed",
        m_webview->add_NavigationCompleted(
            to_view<ICoreWebView2NavigationCompletedEventHandler>(weak, &ViewCore::on_navigation_completed).Get(),
            &token));
    registered("accelerator key",
               m_controller->add_AcceleratorKeyPressed(
                   to_view<ICoreWebView2AcceleratorKeyPressedEventHandler>(weak, &ViewCore::on_accelerator_key).Get(),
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

HRESULT ViewCore::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    BOOL error_page = FALSE;
    UINT64 id = 0;
    // The engine's own error page is not the document committing.
    if (FAILED(args->get_IsErrorPage(&error_page)) || error_page || FAILED(args->get_NavigationId(&id))) return S_OK;
    // What a newer navigation replaced no longer counts.
    if (id != m_latest) return S_OK;
    m_committed = id;
    if (m_owner) m_owner->load_committed(source());
    return S_OK;
}

HRESULT ViewCore::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    UINT64 id = 0;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_IsSuccess(&success)) || success || FAILED(args->get_NavigationId(&id))) return S_OK;
    // A document that came (a server's 404 or 500 included) is the page, whatever the outcome says;
    // and the end of a navigation that a newer one replaced is not the page's.
    if (m_committed == id || id != m_latest || !m_owner) return S_OK;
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
    const auto down = [](int vk) { return (::GetKeyState(vk) & 0x8000) != 0; };
    // Ctrl, Shift and Alt: the logo key is not read here.
    const KeyModifiers held{down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU), false, false};
    const bool reload = is_reload_key(key == VK_F5 ? PressedKey::F5
                                      : key == 'R' ? PressedKey::R
                                                   : PressedKey::Other,
                                      held);
    if (reload && m_owner && m_owner->reload_key()) args->put_Handled(TRUE);
    return S_OK;
}

HRESULT ViewCore::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    TaskString uri;
    if (FAILED(args->get_Uri(uri.put())) || !m_owner) return S_OK;
    const std::string address = uri.utf8();
    if (m_owner->navigation_starting(address) == NavigationDecision::Cancel) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    UINT64 id = 0;
    BOOL redirected = FALSE;
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsRedirected(&redirected))) return S_OK;
    if (!redirected) m_latest = id;
    // Whatever address the engine gives the offline page's string, the interface knows its start.
    m_owner->load_started(address, redirected != FALSE);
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
    // The relay's envelope: which call the answer settles, and the call's own text for the shell, which
    // parses it (with its limits) as it does every engine's.
    auto envelope = nlohmann::json::parse(json.utf8(), nullptr, false);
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
    m_owner->web_message(source.utf8(), std::move(message->get_ref<std::string&>()),
                         [weak, call, document](Result<nlohmann::json> result) {
                             auto self = weak.lock();
                             if (!self || !self->m_webview || self->m_committed != document) return;
                             // The shell's reply, in the envelope that names the call it settles.
                             nlohmann::json reply = bridge_reply(std::move(result));
                             reply[std::string(BRIDGE_TAG)] = "reply";
                             reply["tag"] = call;
                             const std::string text = bridge_text(reply);
                             if (auto wide = widen(text, Conversion::Lossy))
                                 self->m_webview->PostWebMessageAsJson(wide->c_str());
                         });
    return S_OK;
}

} // namespace shell::win32
