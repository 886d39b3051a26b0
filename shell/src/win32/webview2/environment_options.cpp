#include "win32/webview2/environment_options.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "win32/webview2/com_object.hpp"

namespace shell::win32 {
namespace {

// The first release of the runtime: the adapter asks for every later interface and does without it,
// so the loader need not refuse an older runtime for us.
constexpr wchar_t TARGET_COMPATIBLE_VERSION[] = L"86.0.616.0";

// An unset string is null, as the SDK's own options object answers it; a set one a copy for the caller.
HRESULT copy_out(const std::optional<std::wstring>& value, LPWSTR* out) {
    if (!out) return E_POINTER;
    if (!value) {
        *out = nullptr;
        return S_OK;
    }
    const std::wstring& text = *value;
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
    return S_OK;
}

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions8> {
public:
    explicit EnvironmentOptions(COREWEBVIEW2_SCROLLBAR_STYLE scroll_bars) : m_scroll_bars(scroll_bars) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(m_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return keep(m_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(m_language, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(m_language, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(m_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return keep(m_version, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = m_single_sign_on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        m_single_sign_on = allow;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override {
        if (!value) return E_POINTER;
        *value = m_scroll_bars;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override {
        m_scroll_bars = value;
        return S_OK;
    }

private:
    static HRESULT keep(std::optional<std::wstring>& field, LPCWSTR value) {
        field = value ? std::optional<std::wstring>(value) : std::nullopt;
        return S_OK;
    }

    std::optional<std::wstring> m_arguments, m_language; // unset: the engine's own arguments, the system's language
    std::optional<std::wstring> m_version = TARGET_COMPATIBLE_VERSION;
    BOOL m_single_sign_on = FALSE;
    COREWEBVIEW2_SCROLLBAR_STYLE m_scroll_bars;
};

} // namespace

Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(ScrollBarStyle scroll_bars) {
    Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options;
    options.Attach(new EnvironmentOptions(scroll_bars == ScrollBarStyle::FluentOverlay
                                              ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                                              : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT));
    return options;
}

} // namespace shell::win32
