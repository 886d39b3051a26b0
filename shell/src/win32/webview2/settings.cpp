#include "win32/webview2/settings.hpp"

#include <wrl/client.h>

namespace shell::win32 {

using Microsoft::WRL::ComPtr;

EngineSettings engine_settings(const WindowConfig* config) {
    if (!config) return {};
    return EngineSettings{!config->javascriptDisabled, config->devtools.value_or(DEVTOOLS_BY_DEFAULT),
                          config->zoomHotkeysEnabled, config->browserAcceleratorKeys, config->generalAutofillEnabled};
}

std::optional<SettingRefused> apply_engine_settings(ICoreWebView2* webview, ICoreWebView2Controller* controller,
                                                    const EngineSettings& settings) {
    // Every runtime has the first settings interface; without it dev tools would stay the engine's default.
    ComPtr<ICoreWebView2Settings> engine;
    if (const HRESULT read = webview->get_Settings(&engine); FAILED(read) || !engine) {
        return SettingRefused{"the WebView2 settings could not be read", FAILED(read) ? read : E_NOINTERFACE};
    }
    // What keeps the page in its place: a view without them is not the one the definition asked for.
    const struct {
        HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*put)(BOOL);
        bool on;
        const char* what;
    } required[] = {
        {&ICoreWebView2Settings::put_IsScriptEnabled, settings.script, "script"},
        {&ICoreWebView2Settings::put_AreDevToolsEnabled, settings.devtools, "the developer tools"},
        {&ICoreWebView2Settings::put_IsZoomControlEnabled, settings.zoom_control, "zoom control"},
    };
    for (const auto& r : required) {
        if (const HRESULT set = (engine.Get()->*r.put)(r.on ? TRUE : FALSE); FAILED(set)) {
            return SettingRefused{std::string("the WebView2 setting for ") + r.what + " could not be " +
                                      (r.on ? "switched on" : "switched off"),
                                  set};
        }
    }
    // The shell's offline page takes the place of the engine's own error page.
    engine->put_IsBuiltInErrorPageEnabled(FALSE);
    // Later interfaces, each skipped where the runtime is older.
    ComPtr<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(engine.As(&settings3)) && settings3) {
        settings3->put_AreBrowserAcceleratorKeysEnabled(settings.accelerator_keys ? TRUE : FALSE);
    }
    // Form autofill as the definition says; password saving, which it does not name, stays the engine's (off).
    ComPtr<ICoreWebView2Settings4> settings4;
    if (SUCCEEDED(engine.As(&settings4)) && settings4) {
        settings4->put_IsGeneralAutofillEnabled(settings.general_autofill ? TRUE : FALSE);
    }
    // The shell handles no drop itself: whatever is dragged in is the page's (a file: navigation that a
    // drop starts meets the navigation rule like any other).
    ComPtr<ICoreWebView2Controller4> controller4;
    if (SUCCEEDED(controller->QueryInterface(__uuidof(ICoreWebView2Controller4), &controller4)) && controller4)
        controller4->put_AllowExternalDrop(TRUE);
    return std::nullopt;
}

} // namespace shell::win32
