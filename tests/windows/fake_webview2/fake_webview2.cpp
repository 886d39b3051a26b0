// A WebView2 runtime of our own for tests, loaded by the program as WebView2Loader.dll. It implements
// the interfaces the shell declares with a child window that paints its default background colour,
// writes every call made to it to an ordered log, and raises the engine's events when a test asks.
//
// Set-up, before the first environment is created (FakeWebView2_Configure, or else the variable
// TARNWICK_FAKE_WEBVIEW2), as comma-separated words:
//     delay=<ms>                 environment and controller complete this much later
//     fail-create=<hresult>      CreateCoreWebView2EnvironmentWithOptions returns this failure at once
//     fail-environment=<hresult> the environment's completion reports this failure
//     fail-controller=<hresult>  the controller's completion reports this failure
//     no-controller2             QueryInterface does not give ICoreWebView2Controller2 (nor 4, built on it)
//     no-settings3               QueryInterface does not give ICoreWebView2Settings2, 3 or 4
//     no-numbered                QueryInterface gives no numbered interface at all (an old runtime):
//                                neither Controller2 or 4, Settings2 to 4, ICoreWebView2_4 or _13,
//                                nor Environment10
//     no-environment10           QueryInterface does not give ICoreWebView2Environment10 (controller options)
//     no-options3                the controller options do not give ICoreWebView2ControllerOptions3 (colour)
//     fail-add=<event>           add_<event> fails with E_FAIL (NavigationStarting, WebMessageReceived, ...)
//     fail-setting=<name>        put_<name> of the settings fails with E_FAIL (AreDevToolsEnabled, ...)
//     fail-navigate=<hresult>    Navigate returns this failure at once
//     string-uri=<uri>           the address NavigateToString's navigation reports (a data: address unless told)
// The runtime's documented contract, each rule answered the way the reference says the runtime
// answers it and logged as "contract fault: ..." (every test fails on such a line; the table in
// docs/ARCHITECTURE.md gives the sources): environment creation needs a single-threaded apartment
// on the calling thread (CO_E_NOTINITIALIZED, RPC_E_CHANGED_MODE); each object answers only the
// thread that made it (RPC_E_WRONG_THREAD) and, once closed, nothing; a view whose environment
// options differ from those of the running browser process of its user data folder is refused
// (ERROR_INVALID_STATE; allowed again once that process has exited, "process-failed 0");
// put_DefaultBackgroundColor takes alpha 0 or 255 only (E_INVALIDARG); NavigateToString takes at
// most 2 MB (E_INVALIDARG); Close() must come while the parent window exists. Settings take effect
// at the next navigation ("Settings in effect ..." before its NavigationStarting); Close() releases
// every event handler.
// Commands (FakeWebView2_Command, or a file `command` in the folder TARNWICK_FAKE_WEBVIEW2_DIR, answered
// in the file `reply` there), to the newest live view:
//     navigate <uri>             NavigationStarting: "cancelled" or "allowed" (then the view shows <uri>)
//     new-window <uri>           NewWindowRequested: "handled" or "unhandled"
//     new-window-by-user <uri>   the same, with IsUserInitiated (a click on the page)
//     message <source> <json>    WebMessageReceived from a document at <source>; answers go to the log
//     process-failed <kind>      ProcessFailed: "raised" or "no handler"
//     download <uri>             DownloadStarting: "cancelled", "allowed" or "no handler"
//     network up|stall|down <status>   how navigations end from now on: their content loads (the
//                                default), they never end, or they fail with that web error status;
//                                NavigateToString's content always loads
//     key <vk> [ctrl]            AcceleratorKeyPressed for a key going down: "handled" or "unhandled"
//     source                     the address shown
//     hwnd                       the child window, in hexadecimal
// The log (FakeWebView2_Log, and `calls.log` in TARNWICK_FAKE_WEBVIEW2_DIR) has one line per call; the
// environment options the program passes are read as the runtime reads them, and logged.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "win32/webview2/com_object.hpp"
#include "win32/webview2/webview2.hpp"

namespace {

// ---- text

std::string utf8(const wchar_t* text) {
    if (!text) return "<null>";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(size > 0 ? static_cast<std::size_t>(size - 1) : 0, L'\0');
    if (size > 1) ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    return out;
}

LPWSTR task_string(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    return out;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

std::string environment_variable(const wchar_t* name) {
    wchar_t buffer[2048];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 2048);
    return length > 0 && length < 2048 ? utf8(buffer) : std::string{};
}

// ---- set-up and log

struct Options {
    DWORD delay_ms = 0;
    HRESULT fail_create = S_OK;
    HRESULT fail_environment = S_OK;
    HRESULT fail_controller = S_OK;
    bool no_controller2 = false;
    bool no_settings3 = false;
    bool no_numbered = false;
    bool no_environment10 = false; // a runtime before the controller options
    bool no_options3 = false; // controller options without a colour (before 1.0.3296.44)
    std::vector<std::string> fail_add; // events whose add_ fails
    std::vector<std::string> fail_setting; // settings whose put_ fails
    HRESULT fail_navigate = S_OK;
    std::string string_uri = "data:text/html;charset=utf-8;base64,"; // what NavigateToString's navigation reports
};

Options g_options;
bool g_configured = false;
// How a navigation to an address ends: its content loads, it never ends, or it fails.
enum class Network { Up, Stall, Down };
Network g_network = Network::Up;
int g_network_status = 0;
std::vector<std::string> g_log;
std::string g_folder; // TARNWICK_FAKE_WEBVIEW2_DIR

void configure(const std::string& text) {
    g_options = Options{};
    g_configured = true;
    std::stringstream words(text);
    for (std::string word; std::getline(words, word, ',');) {
        const auto eq = word.find('=');
        const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (key == "delay") g_options.delay_ms = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "fail-create")
            g_options.fail_create = static_cast<HRESULT>(std::strtoul(value.c_str(), nullptr, 0));
        else if (key == "fail-environment")
            g_options.fail_environment = static_cast<HRESULT>(std::strtoul(value.c_str(), nullptr, 0));
        else if (key == "fail-controller")
            g_options.fail_controller = static_cast<HRESULT>(std::strtoul(value.c_str(), nullptr, 0));
        else if (key == "no-controller2") g_options.no_controller2 = true;
        else if (key == "no-settings3") g_options.no_settings3 = true;
        else if (key == "no-numbered") g_options.no_numbered = true;
        else if (key == "no-environment10") g_options.no_environment10 = true;
        else if (key == "no-options3") g_options.no_options3 = true;
        else if (key == "string-uri") g_options.string_uri = value;
        else if (key == "fail-add") g_options.fail_add.push_back(value);
        else if (key == "fail-setting") g_options.fail_setting.push_back(value);
        else if (key == "fail-navigate")
            g_options.fail_navigate = static_cast<HRESULT>(std::strtoul(value.c_str(), nullptr, 0));
    }
}

void log(const std::string& line) {
    g_log.push_back(line);
    if (g_folder.empty()) return;
    std::ofstream out(std::filesystem::path(wide(g_folder + "\\calls.log")), std::ios::app | std::ios::binary);
    out << line << '\n';
}

// The program broke a rule of the runtime's documented contract: the log says which, and every test
// fails on such a line.
void contract_fault(const std::string& what) { log("contract fault: " + what); }

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", value);
    return text;
}

// Failures on command, as a runtime may answer any call.
HRESULT failing(const std::vector<std::string>& names, const std::string& name, const std::string& call) {
    if (std::find(names.begin(), names.end(), name) == names.end()) return S_OK;
    log(call + " fails on command: E_FAIL");
    return E_FAIL;
}
HRESULT failing_setting(const std::string& name) { return failing(g_options.fail_setting, name, "put_" + name); }
HRESULT failing_add(const std::string& event) { return failing(g_options.fail_add, event, "add_" + event); }

// ---- browser processes: one per user data folder, shared by every view made with the same options

struct Browser {
    std::string options; // as the runtime read them
    int views = 0;
    bool exited = false;
};
std::map<std::string, Browser> g_browsers;

// ---- the engine's thread: completions and events arrive later, through messages

constexpr wchar_t DISPATCH_CLASS[] = L"TarnwickFakeWebView2Dispatch";
constexpr wchar_t VIEW_CLASS[] = L"TarnwickFakeWebView2";
constexpr UINT_PTR COMMAND_TIMER = 1;
HWND g_dispatch = nullptr;
std::map<UINT_PTR, std::function<void()>> g_later;
UINT_PTR g_next_timer = 100;

void run_command_file();

LRESULT CALLBACK dispatch_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        if (wparam == COMMAND_TIMER) {
            run_command_file();
            return 0;
        }
        ::KillTimer(hwnd, wparam);
        auto it = g_later.find(wparam);
        if (it != g_later.end()) {
            auto fn = std::move(it->second);
            g_later.erase(it);
            fn();
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void ensure_dispatcher() {
    if (g_dispatch) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = dispatch_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = DISPATCH_CLASS;
    ::RegisterClassExW(&wc);
    g_dispatch = ::CreateWindowExW(0, DISPATCH_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!g_folder.empty()) ::SetTimer(g_dispatch, COMMAND_TIMER, 25, nullptr);
}

// Never at once: the real engine answers from its message loop, after the call returned.
void later(DWORD delay_ms, std::function<void()> fn) {
    const UINT_PTR id = g_next_timer++;
    g_later.emplace(id, std::move(fn));
    ::SetTimer(g_dispatch, id, delay_ms == 0 ? USER_TIMER_MINIMUM : delay_ms, nullptr);
}

// ---- COM plumbing

template <class I>
class Object : public shell::win32::ComObject<I> {
protected:
    virtual bool closed_now() const { return false; }
    // The runtime's objects are single-threaded: a call from another thread than the one that made
    // the object is refused; and after Close every method fails.
    HRESULT contract(const char* method) const {
        if (::GetCurrentThreadId() != m_thread) {
            contract_fault(std::string(method) + " called from thread " + std::to_string(::GetCurrentThreadId()) +
                           ", not the object's own " + std::to_string(m_thread) + ": RPC_E_WRONG_THREAD");
            return RPC_E_WRONG_THREAD;
        }
        if (closed_now()) {
            contract_fault(std::string(method) + " called after Close()");
            return E_UNEXPECTED;
        }
        return S_OK;
    }

private:
    DWORD m_thread = ::GetCurrentThreadId();
};

#define GUARD(name)                                                                                                    \
    if (const HRESULT refused = this->contract(name); FAILED(refused)) return refused

template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* adopt) : p(adopt) {}
    Ref(const Ref& o) : p(o.p) {
        if (p) p->AddRef();
    }
    Ref& operator=(Ref o) {
        std::swap(p, o.p);
        return *this;
    }
    ~Ref() {
        if (p) p->Release();
    }
    static Ref borrow(T* t) {
        if (t) t->AddRef();
        return Ref(t);
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

#define NOT_USED(name, ...)                                                                                            \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {                                                             \
        GUARD(#name);                                                                                                  \
        log(#name " (not implemented)");                                                                               \
        return E_NOTIMPL;                                                                                              \
    }

// ---- event arguments

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, UINT64 id) : m_uri(std::move(uri)), m_id(id) {}
    bool cancel = false;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_string(m_uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    NOT_USED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
        *v = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        log(std::string("put_Cancel ") + (v ? "1" : "0"));
        cancel = v != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = m_id;
        return S_OK;
    }

private:
    std::wstring m_uri;
    UINT64 m_id;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::wstring uri, bool user) : m_uri(std::move(uri)), m_user(user) {}
    bool handled = false;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_string(m_uri);
        return S_OK;
    }
    NOT_USED(put_NewWindow, ICoreWebView2*)
    NOT_USED(get_NewWindow, ICoreWebView2**)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        log(std::string("put_Handled ") + (v ? "1" : "0"));
        handled = v != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
        *v = handled ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        *v = m_user ? TRUE : FALSE;
        return S_OK;
    }

private:
    std::wstring m_uri;
    bool m_user;
};

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring json) : m_source(std::move(source)), m_json(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
        *v = task_string(m_source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
        *v = task_string(m_json);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
        *v = nullptr;
        return E_INVALIDARG; // the relay posts objects, never plain strings
    }

private:
    std::wstring m_source, m_json;
};

class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(UINT64 id) : m_id(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = m_id;
        return S_OK;
    }

private:
    UINT64 m_id;
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(UINT64 id, int status) : m_id(id), m_status(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
        *v = m_status == 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
        *v = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(m_status);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = m_id;
        return S_OK;
    }

private:
    UINT64 m_id;
    int m_status; // 0: success
};

class AcceleratorKeyArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    explicit AcceleratorKeyArgs(UINT key) : m_key(key) {}
    bool handled = false;
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* v) override {
        *v = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* v) override {
        *v = m_key;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* v) override {
        *v = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* v) override {
        *v = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0, FALSE, FALSE, FALSE, FALSE};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
        *v = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        handled = v != FALSE;
        return S_OK;
    }

private:
    UINT m_key;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
        *v = m_kind;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

class DownloadStartingArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
public:
    bool cancel = false;
    NOT_USED(get_DownloadOperation, ICoreWebView2DownloadOperation**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
        *v = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        log(std::string("DownloadStarting put_Cancel ") + (v ? "1" : "0"));
        cancel = v != FALSE;
        return S_OK;
    }
};

// The profile every view of the fake shares; only its colour scheme is the engine's to keep.
class FakeProfile final : public Object<ICoreWebView2Profile> {
public:
    NOT_USED(get_ProfileName, LPWSTR*)
    NOT_USED(get_IsInPrivateModeEnabled, BOOL*)
    NOT_USED(get_ProfilePath, LPWSTR*)
    NOT_USED(get_DefaultDownloadFolderPath, LPWSTR*)
    NOT_USED(put_DefaultDownloadFolderPath, LPCWSTR)
    HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* v) override {
        GUARD("get_PreferredColorScheme");
        if (!v) return E_POINTER;
        *v = m_scheme;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME v) override {
        GUARD("put_PreferredColorScheme");
        log("put_PreferredColorScheme " + std::to_string(static_cast<int>(v)));
        m_scheme = v;
        return S_OK;
    }

private:
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME m_scheme = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

// ---- the web view

template <class H>
struct Handlers {
    std::map<INT64, Ref<H>> by_token;
    HRESULT add(const char* event, H* handler, EventRegistrationToken* token, INT64& next) {
        if (!handler || !token) return E_INVALIDARG;
        if (const HRESULT failed = failing_add(event); FAILED(failed)) return failed;
        token->value = ++next;
        by_token.emplace(token->value, Ref<H>::borrow(handler));
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        by_token.erase(token.value);
        return S_OK;
    }
    void clear() { by_token.clear(); }
};

// Every setting a BOOL the engine keeps; each change is logged.
class FakeSettings final : public Object<ICoreWebView2Settings4> {
public:
#define FAKE_SETTING(name, initial)                                                                                    \
    BOOL m_##name = initial;                                                                                           \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* v) override {                                                           \
        GUARD("get_" #name);                                                                                           \
        if (!v) return E_POINTER;                                                                                      \
        *v = m_##name;                                                                                                 \
        return S_OK;                                                                                                   \
    }                                                                                                                  \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL v) override {                                                            \
        GUARD("put_" #name);                                                                                           \
        log(std::string("put_" #name " ") + (v ? "1" : "0"));                                                          \
        if (const HRESULT failing = failing_setting(#name); FAILED(failing)) return failing;                           \
        m_##name = v;                                                                                                  \
        return S_OK;                                                                                                   \
    }
    // The engine's defaults.
    FAKE_SETTING(IsScriptEnabled, TRUE)
    FAKE_SETTING(IsWebMessageEnabled, TRUE)
    FAKE_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
    FAKE_SETTING(IsStatusBarEnabled, TRUE)
    FAKE_SETTING(AreDevToolsEnabled, TRUE)
    FAKE_SETTING(AreDefaultContextMenusEnabled, TRUE)
    FAKE_SETTING(AreHostObjectsAllowed, TRUE)
    FAKE_SETTING(IsZoomControlEnabled, TRUE)
    FAKE_SETTING(IsBuiltInErrorPageEnabled, TRUE)
    FAKE_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
    FAKE_SETTING(IsPasswordAutosaveEnabled, FALSE)
    FAKE_SETTING(IsGeneralAutofillEnabled, TRUE)
#undef FAKE_SETTING
    NOT_USED(get_UserAgent, LPWSTR*)
    NOT_USED(put_UserAgent, LPCWSTR)

    // The settings a navigation starts with.
    std::string describe() const {
        auto bit = [](BOOL v) { return v ? "1" : "0"; };
        return std::string("IsScriptEnabled=") + bit(m_IsScriptEnabled) +
               " AreDevToolsEnabled=" + bit(m_AreDevToolsEnabled) +
               " IsZoomControlEnabled=" + bit(m_IsZoomControlEnabled) +
               " IsBuiltInErrorPageEnabled=" + bit(m_IsBuiltInErrorPageEnabled);
    }

protected:
    bool gives(REFIID riid) const override {
        return riid == __uuidof(ICoreWebView2Settings) ||
               (!g_options.no_settings3 && !g_options.no_numbered &&
                (riid == __uuidof(ICoreWebView2Settings2) || riid == __uuidof(ICoreWebView2Settings3) ||
                 riid == __uuidof(ICoreWebView2Settings4)));
    }
};

class FakeWebView final : public Object<ICoreWebView2_13> {
public:
    std::wstring source = L"about:blank";
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
    Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    bool closed = false;

    // What Close does to the view: every handler released, as the reference says.
    void release_handlers() {
        navigation_starting.clear();
        new_window.clear();
        web_message.clear();
        process_failed.clear();
        download_starting.clear();
        content_loading.clear();
        navigation_completed.clear();
    }

    // The engine's answer to a navigation: raise the event, then show the page unless cancelled;
    // later its content loads, or it fails, as the network is. `shown` is the address it shows
    // (about:blank for a string's content).
    bool start_navigation(const std::wstring& uri, bool local = false, std::wstring shown = {}) {
        const UINT64 id = ++m_navigations;
        // Settings changed since the last navigation take effect with this one, not before.
        if (const std::string now = settings->describe(); now != m_settings_in_effect) {
            m_settings_in_effect = now;
            log("Settings in effect " + now);
        }
        Ref<NavigationStartingArgs> args(new NavigationStartingArgs(uri, id));
        auto handlers = navigation_starting.by_token;
        for (auto& [token, handler] : handlers) handler->Invoke(this, args.p);
        log("NavigationStarting " + utf8(uri.c_str()) + (args->cancel ? " cancelled" : " allowed"));
        if (args->cancel) return false;
        source = shown.empty() ? uri : shown;
        // The one that never ended ends now, replaced.
        if (m_stalled) complete(std::exchange(m_stalled, 0), COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        const Network network = local ? Network::Up : g_network;
        const int status = g_network_status;
        Ref<FakeWebView> self = Ref<FakeWebView>::borrow(this);
        later(0, [self, id, network, status] {
            if (self->closed || id != self->m_navigations) return;
            if (network == Network::Stall) {
                self->m_stalled = id;
                return;
            }
            if (network == Network::Up) {
                log("ContentLoading " + utf8(self->source.c_str()));
                Ref<ContentLoadingArgs> loading(new ContentLoadingArgs(id));
                auto listeners = self->content_loading.by_token;
                for (auto& [token, handler] : listeners) handler->Invoke(self.p, loading.p);
            }
            self->complete(id, network == Network::Up ? 0 : status);
        });
        return true;
    }

    void complete(UINT64 id, int status) {
        log(status == 0 ? "NavigationCompleted" : "NavigationCompleted failed " + std::to_string(status));
        Ref<NavigationCompletedArgs> args(new NavigationCompletedArgs(id, status));
        auto handlers = navigation_completed.by_token;
        for (auto& [token, handler] : handlers) handler->Invoke(this, args.p);
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** s) override {
        GUARD("get_Settings");
        log("get_Settings");
        if (!s) return E_POINTER;
        settings.p->AddRef();
        *s = settings.p;
        return S_OK;
    }
    Ref<FakeSettings> settings{new FakeSettings};
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        GUARD("get_Source");
        *uri = task_string(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        GUARD("Navigate");
        log("Navigate " + utf8(uri));
        if (FAILED(g_options.fail_navigate)) {
            log("Navigate fails on command: " + hex(static_cast<unsigned long>(g_options.fail_navigate)));
            return g_options.fail_navigate;
        }
        const std::wstring target = uri ? uri : L"";
        Ref<FakeWebView> self = Ref<FakeWebView>::borrow(this);
        later(0, [self, target] {
            if (!self->closed) self->start_navigation(target);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        GUARD("NavigateToString");
        log("NavigateToString " + escaped(utf8(html)));
        // The reference's limit on the string.
        if (html && std::char_traits<wchar_t>::length(html) * sizeof(wchar_t) > 2 * 1024 * 1024) {
            contract_fault("NavigateToString with more than 2 MB: E_INVALIDARG");
            return E_INVALIDARG;
        }
        Ref<FakeWebView> self = Ref<FakeWebView>::borrow(this);
        later(0, [self] {
            if (!self->closed) self->start_navigation(wide(g_options.string_uri), true, L"about:blank");
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        GUARD("add_NavigationStarting");
        log("add_NavigationStarting");
        return navigation_starting.add("NavigationStarting", h, t, m_tokens);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        GUARD("remove_NavigationStarting");
        return navigation_starting.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        GUARD("add_ContentLoading");
        log("add_ContentLoading");
        return content_loading.add("ContentLoading", h, t, m_tokens);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
        GUARD("remove_ContentLoading");
        return content_loading.remove(t);
    }
    NOT_USED(add_SourceChanged, ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_SourceChanged, EventRegistrationToken)
    NOT_USED(add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_HistoryChanged, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        GUARD("add_NavigationCompleted");
        log("add_NavigationCompleted");
        return navigation_completed.add("NavigationCompleted", h, t, m_tokens);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        GUARD("remove_NavigationCompleted");
        return navigation_completed.remove(t);
    }
    NOT_USED(add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationStarting, EventRegistrationToken)
    NOT_USED(add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationCompleted, EventRegistrationToken)
    NOT_USED(add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_ScriptDialogOpening, EventRegistrationToken)
    NOT_USED(add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_PermissionRequested, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        GUARD("add_ProcessFailed");
        log("add_ProcessFailed");
        return process_failed.add("ProcessFailed", h, t, m_tokens);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        GUARD("remove_ProcessFailed");
        return process_failed.remove(t);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        GUARD("AddScriptToExecuteOnDocumentCreated");
        log("AddScriptToExecuteOnDocumentCreated " + escaped(utf8(script)));
        if (!handler) return S_OK;
        Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done =
            Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::borrow(handler);
        const int id = ++m_scripts;
        later(g_options.delay_ms, [done, id] {
            log("AddScriptToExecuteOnDocumentCreated completed");
            done->Invoke(S_OK, (L"script-" + std::to_wstring(id)).c_str());
        });
        return S_OK;
    }
    NOT_USED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    NOT_USED(ExecuteScript, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*)
    NOT_USED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
             ICoreWebView2CapturePreviewCompletedHandler*)
    HRESULT STDMETHODCALLTYPE Reload() override {
        GUARD("Reload");
        log("Reload");
        Ref<FakeWebView> self = Ref<FakeWebView>::borrow(this);
        later(0, [self] {
            if (!self->closed) self->start_navigation(self->source);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        GUARD("PostWebMessageAsJson");
        log("PostWebMessageAsJson " + escaped(utf8(json)));
        return S_OK;
    }
    NOT_USED(PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        GUARD("add_WebMessageReceived");
        log("add_WebMessageReceived");
        return web_message.add("WebMessageReceived", h, t, m_tokens);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
        GUARD("remove_WebMessageReceived");
        return web_message.remove(t);
    }
    NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    NOT_USED(get_BrowserProcessId, UINT32*)
    NOT_USED(get_CanGoBack, BOOL*)
    NOT_USED(get_CanGoForward, BOOL*)
    NOT_USED(GoBack)
    NOT_USED(GoForward)
    NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
    NOT_USED(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        GUARD("add_NewWindowRequested");
        log("add_NewWindowRequested");
        return new_window.add("NewWindowRequested", h, t, m_tokens);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        GUARD("remove_NewWindowRequested");
        return new_window.remove(t);
    }
    NOT_USED(add_DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_DocumentTitleChanged, EventRegistrationToken)
    NOT_USED(get_DocumentTitle, LPWSTR*)
    NOT_USED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
    NOT_USED(OpenDevToolsWindow)
    NOT_USED(add_ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
             EventRegistrationToken*)
    NOT_USED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
    NOT_USED(get_ContainsFullScreenElement, BOOL*)
    NOT_USED(add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_WebResourceRequested, EventRegistrationToken)
    NOT_USED(AddWebResourceRequestedFilter, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    NOT_USED(RemoveWebResourceRequestedFilter, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    NOT_USED(add_WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_WindowCloseRequested, EventRegistrationToken)
    // _2 and _3.
    NOT_USED(add_WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler*,
             EventRegistrationToken*)
    NOT_USED(remove_WebResourceResponseReceived, EventRegistrationToken)
    NOT_USED(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest*)
    NOT_USED(add_DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_DOMContentLoaded, EventRegistrationToken)
    NOT_USED(get_CookieManager, ICoreWebView2CookieManager**)
    NOT_USED(get_Environment, ICoreWebView2Environment**)
    NOT_USED(TrySuspend, ICoreWebView2TrySuspendCompletedHandler*)
    NOT_USED(Resume)
    NOT_USED(get_IsSuspended, BOOL*)
    NOT_USED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
    NOT_USED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
    // _4: downloads.
    NOT_USED(add_FrameCreated, ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_FrameCreated, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
        GUARD("add_DownloadStarting");
        log("add_DownloadStarting");
        return download_starting.add("DownloadStarting", h, t, m_tokens);
    }
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
        GUARD("remove_DownloadStarting");
        return download_starting.remove(t);
    }
    // _5 to _12.
    NOT_USED(add_ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler*,
             EventRegistrationToken*)
    NOT_USED(remove_ClientCertificateRequested, EventRegistrationToken)
    NOT_USED(OpenTaskManagerWindow)
    NOT_USED(PrintToPdf, LPCWSTR, ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfCompletedHandler*)
    NOT_USED(add_IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_IsMutedChanged, EventRegistrationToken)
    NOT_USED(get_IsMuted, BOOL*)
    NOT_USED(put_IsMuted, BOOL)
    NOT_USED(add_IsDocumentPlayingAudioChanged, ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*,
             EventRegistrationToken*)
    NOT_USED(remove_IsDocumentPlayingAudioChanged, EventRegistrationToken)
    NOT_USED(get_IsDocumentPlayingAudio, BOOL*)
    NOT_USED(add_IsDefaultDownloadDialogOpenChanged, ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*,
             EventRegistrationToken*)
    NOT_USED(remove_IsDefaultDownloadDialogOpenChanged, EventRegistrationToken)
    NOT_USED(get_IsDefaultDownloadDialogOpen, BOOL*)
    NOT_USED(OpenDefaultDownloadDialog)
    NOT_USED(CloseDefaultDownloadDialog)
    NOT_USED(get_DefaultDownloadDialogCornerAlignment, COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*)
    NOT_USED(put_DefaultDownloadDialogCornerAlignment, COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT)
    NOT_USED(get_DefaultDownloadDialogMargin, POINT*)
    NOT_USED(put_DefaultDownloadDialogMargin, POINT)
    NOT_USED(add_BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler*,
             EventRegistrationToken*)
    NOT_USED(remove_BasicAuthenticationRequested, EventRegistrationToken)
    NOT_USED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR,
             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    NOT_USED(add_ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_ContextMenuRequested, EventRegistrationToken)
    NOT_USED(add_StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_StatusBarTextChanged, EventRegistrationToken)
    NOT_USED(get_StatusBarText, LPWSTR*)
    // _13: the profile.
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** v) override {
        GUARD("get_Profile");
        log("get_Profile");
        if (!v) return E_POINTER;
        static FakeProfile* profile = new FakeProfile; // lives as long as the process, as the engine's does
        profile->AddRef();
        *v = profile;
        return S_OK;
    }

protected:
    bool gives(REFIID riid) const override {
        return riid == __uuidof(ICoreWebView2) ||
               (!g_options.no_numbered && (riid == __uuidof(ICoreWebView2_4) || riid == __uuidof(ICoreWebView2_13)));
    }

    bool closed_now() const override { return closed; }

private:
    std::string m_settings_in_effect;
    INT64 m_tokens = 0;
    int m_scripts = 0;
    UINT64 m_navigations = 0;
    UINT64 m_stalled = 0; // a navigation that has not ended
};

// ---- the controller and its window

LRESULT CALLBACK view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

class FakeController final : public Object<ICoreWebView2Controller4> {
public:
    FakeController(HWND parent, std::string browser, COREWEBVIEW2_COLOR colour)
        : m_parent(parent), m_webview(new FakeWebView), m_browser(std::move(browser)), m_color(colour) {
        ++g_browsers[m_browser].views;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = view_proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = VIEW_CLASS;
        ::RegisterClassExW(&wc);
        // A fresh controller covers nothing until it is given bounds.
        m_hwnd = ::CreateWindowExW(0, VIEW_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                                   nullptr, wc.hInstance, nullptr);
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        live().push_back(this);
    }
    ~FakeController() override { close_window(); }

    static std::vector<FakeController*>& live() {
        static std::vector<FakeController*> controllers;
        return controllers;
    }

    FakeWebView& webview() { return *m_webview.p; }
    HWND hwnd() const { return m_hwnd; }
    // The parent went while the view was still open: its child window goes with it.
    void parent_destroyed() {
        contract_fault("the parent window was destroyed before Close()");
        m_hwnd = nullptr;
    }
    COLORREF color() const { return RGB(m_color.R, m_color.G, m_color.B); }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
        GUARD("get_IsVisible");
        *v = m_visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        GUARD("put_IsVisible");
        log(std::string("put_IsVisible ") + (v ? "1" : "0"));
        m_visible = v;
        if (m_hwnd) ::ShowWindow(m_hwnd, v ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override {
        GUARD("get_Bounds");
        *r = m_bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        GUARD("put_Bounds");
        log("put_Bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
            std::to_string(r.bottom));
        m_bounds = r;
        if (m_hwnd) {
            ::SetWindowPos(m_hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return S_OK;
    }
    NOT_USED(get_ZoomFactor, double*)
    NOT_USED(put_ZoomFactor, double)
    NOT_USED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_ZoomFactorChanged, EventRegistrationToken)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        GUARD("MoveFocus");
        log("MoveFocus " + std::to_string(static_cast<int>(reason)));
        if (m_hwnd) ::SetFocus(m_hwnd);
        return S_OK;
    }
    NOT_USED(add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_MoveFocusRequested, EventRegistrationToken)
    NOT_USED(add_GotFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_GotFocus, EventRegistrationToken)
    NOT_USED(add_LostFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_LostFocus, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* t) override {
        GUARD("add_AcceleratorKeyPressed");
        log("add_AcceleratorKeyPressed");
        return m_keys.add("AcceleratorKeyPressed", h, t, m_key_tokens);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
        GUARD("remove_AcceleratorKeyPressed");
        return m_keys.remove(t);
    }
    // A key going down in the view, as the engine reports an accelerator key to its host.
    bool key_down(UINT key) {
        Ref<AcceleratorKeyArgs> args(new AcceleratorKeyArgs(key));
        auto handlers = m_keys.by_token;
        for (auto& [token, handler] : handlers) handler->Invoke(this, args.p);
        log("AcceleratorKeyPressed " + std::to_string(key) + (args->handled ? " handled" : " unhandled"));
        return args->handled;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* h) override {
        GUARD("get_ParentWindow");
        *h = m_parent;
        return S_OK;
    }
    NOT_USED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        GUARD("NotifyParentWindowPositionChanged");
        log("NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        GUARD("Close");
        const bool parent = ::IsWindow(m_parent) != FALSE;
        log(std::string("Close parent=") + (parent ? "alive" : "gone"));
        if (!parent) contract_fault("Close() after the parent window was destroyed");
        m_closed = true;
        m_webview->release_handlers();
        m_keys.clear();
        close_window();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
        GUARD("get_CoreWebView2");
        *v = m_webview.p;
        m_webview->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* c) override {
        GUARD("get_DefaultBackgroundColor");
        *c = m_color;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
        GUARD("put_DefaultBackgroundColor");
        log("put_DefaultBackgroundColor " + std::to_string(c.A) + "," + std::to_string(c.R) + "," +
            std::to_string(c.G) + "," + std::to_string(c.B));
        // Opaque or fully transparent only.
        if (c.A != 0 && c.A != 255) {
            contract_fault("put_DefaultBackgroundColor with alpha " + std::to_string(c.A) + ": E_INVALIDARG");
            return E_INVALIDARG;
        }
        m_color = c;
        if (m_hwnd) ::InvalidateRect(m_hwnd, nullptr, TRUE);
        return S_OK;
    }
    NOT_USED(get_RasterizationScale, double*)
    NOT_USED(put_RasterizationScale, double)
    NOT_USED(get_ShouldDetectMonitorScaleChanges, BOOL*)
    NOT_USED(put_ShouldDetectMonitorScaleChanges, BOOL)
    NOT_USED(add_RasterizationScaleChanged, ICoreWebView2RasterizationScaleChangedEventHandler*,
             EventRegistrationToken*)
    NOT_USED(remove_RasterizationScaleChanged, EventRegistrationToken)
    NOT_USED(get_BoundsMode, COREWEBVIEW2_BOUNDS_MODE*)
    NOT_USED(put_BoundsMode, COREWEBVIEW2_BOUNDS_MODE)
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* v) override {
        GUARD("get_AllowExternalDrop");
        if (!v) return E_POINTER;
        *v = m_external_drop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL v) override {
        GUARD("put_AllowExternalDrop");
        log(std::string("put_AllowExternalDrop ") + (v ? "1" : "0"));
        m_external_drop = v;
        return S_OK;
    }

    void paint(HDC dc) {
        RECT client{};
        ::GetClientRect(m_hwnd, &client);
        HBRUSH brush = ::CreateSolidBrush(color());
        ::FillRect(dc, &client, brush);
        ::DeleteObject(brush);
    }

protected:
    bool gives(REFIID riid) const override {
        if (riid == __uuidof(ICoreWebView2Controller)) return true;
        if (g_options.no_controller2 || g_options.no_numbered) return false;
        return riid == __uuidof(ICoreWebView2Controller2) || riid == __uuidof(ICoreWebView2Controller4);
    }

    bool closed_now() const override { return m_closed; }

private:
    void close_window() {
        m_webview->closed = true;
        if (std::erase(live(), this) > 0) --g_browsers[m_browser].views;
        if (m_hwnd) {
            ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
            ::DestroyWindow(m_hwnd);
            m_hwnd = nullptr;
        }
    }

    HWND m_parent;
    HWND m_hwnd = nullptr;
    Ref<FakeWebView> m_webview;
    std::string m_browser; // its user data folder
    bool m_closed = false;
    RECT m_bounds{};
    BOOL m_visible = TRUE;
    BOOL m_external_drop = TRUE; // the engine's default
    COREWEBVIEW2_COLOR m_color; // the first colour: the options', else the engine's own white
    Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> m_keys;
    INT64 m_key_tokens = 0;
};

LRESULT CALLBACK view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* controller = reinterpret_cast<FakeController*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_DESTROY:
        if (controller) controller->parent_destroyed();
        break;
    case WM_ERASEBKGND:
        if (!controller) break;
        controller->paint(reinterpret_cast<HDC>(wparam));
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        if (controller) controller->paint(dc);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (controller && controller->key_down(static_cast<UINT>(wparam))) return 0;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- the environment

std::string colour_text(COREWEBVIEW2_COLOR c) {
    return std::to_string(c.A) + "," + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B);
}

// What a controller is made with: only its first colour is the engine's to keep here.
class FakeControllerOptions final : public Object<ICoreWebView2ControllerOptions3> {
public:
    COREWEBVIEW2_COLOR colour{255, 255, 255, 255};
    NOT_USED(get_ProfileName, LPWSTR*)
    NOT_USED(put_ProfileName, LPCWSTR)
    NOT_USED(get_IsInPrivateModeEnabled, BOOL*)
    NOT_USED(put_IsInPrivateModeEnabled, BOOL)
    NOT_USED(get_ScriptLocale, LPWSTR*)
    NOT_USED(put_ScriptLocale, LPCWSTR)
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* v) override {
        GUARD("get_DefaultBackgroundColor");
        if (!v) return E_POINTER;
        *v = colour;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
        GUARD("put_DefaultBackgroundColor");
        log("ControllerOptions3 put_DefaultBackgroundColor " + colour_text(c));
        // Opaque or fully transparent only, as on the controller.
        if (c.A != 0 && c.A != 255) {
            contract_fault("ControllerOptions3 put_DefaultBackgroundColor with alpha " + std::to_string(c.A) +
                           ": E_INVALIDARG");
            return E_INVALIDARG;
        }
        colour = c;
        return S_OK;
    }

protected:
    bool gives(REFIID riid) const override {
        return riid == __uuidof(ICoreWebView2ControllerOptions) || riid == __uuidof(ICoreWebView2ControllerOptions2) ||
               (!g_options.no_options3 && riid == __uuidof(ICoreWebView2ControllerOptions3));
    }
};

class FakeEnvironment final : public Object<ICoreWebView2Environment10> {
public:
    FakeEnvironment(std::string folder, std::string options)
        : m_folder(std::move(folder)), m_options(std::move(options)) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        GUARD("CreateCoreWebView2Controller");
        log("CreateCoreWebView2Controller " + hex(reinterpret_cast<std::uintptr_t>(parent)));
        return create_controller(parent, handler, COREWEBVIEW2_COLOR{255, 255, 255, 255});
    }
    NOT_USED(CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**)
    NOT_USED(get_BrowserVersionString, LPWSTR*)
    NOT_USED(add_NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler*,
             EventRegistrationToken*)
    NOT_USED(remove_NewBrowserVersionAvailable, EventRegistrationToken)
    NOT_USED(CreateWebResourceRequest, LPCWSTR, LPCWSTR, IStream*, LPCWSTR, ICoreWebView2WebResourceRequest**)
    NOT_USED(CreateCoreWebView2CompositionController, HWND,
             ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*)
    NOT_USED(CreateCoreWebView2PointerInfo, ICoreWebView2PointerInfo**)
    NOT_USED(GetAutomationProviderForWindow, HWND, IUnknown**)
    NOT_USED(add_BrowserProcessExited, ICoreWebView2BrowserProcessExitedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_BrowserProcessExited, EventRegistrationToken)
    NOT_USED(CreatePrintSettings, ICoreWebView2PrintSettings**)
    NOT_USED(get_UserDataFolder, LPWSTR*)
    NOT_USED(add_ProcessInfosChanged, ICoreWebView2ProcessInfosChangedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_ProcessInfosChanged, EventRegistrationToken)
    NOT_USED(GetProcessInfos, ICoreWebView2ProcessInfoCollection**)
    NOT_USED(CreateContextMenuItem, LPCWSTR, IStream*, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND,
             ICoreWebView2ContextMenuItem**)
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override {
        GUARD("CreateCoreWebView2ControllerOptions");
        log("CreateCoreWebView2ControllerOptions");
        if (!options) return E_POINTER;
        *options = new FakeControllerOptions;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        HWND parent, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        GUARD("CreateCoreWebView2ControllerWithOptions");
        // Options of the fake's own making, as a runtime reads only its own object.
        const COREWEBVIEW2_COLOR colour =
            options ? static_cast<FakeControllerOptions*>(options)->colour : COREWEBVIEW2_COLOR{255, 255, 255, 255};
        log("CreateCoreWebView2ControllerWithOptions " + hex(reinterpret_cast<std::uintptr_t>(parent)) +
            " colour=" + colour_text(colour));
        return create_controller(parent, handler, colour);
    }
    NOT_USED(CreateCoreWebView2CompositionControllerWithOptions, HWND, ICoreWebView2ControllerOptions*,
             ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*)

protected:
    bool gives(REFIID riid) const override {
        return riid == __uuidof(ICoreWebView2Environment) ||
               (!g_options.no_environment10 && !g_options.no_numbered && riid == __uuidof(ICoreWebView2Environment10));
    }

private:
    HRESULT create_controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler,
                              COREWEBVIEW2_COLOR colour) {
        if (!handler || !::IsWindow(parent)) return E_INVALIDARG;
        auto done = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::borrow(handler);
        later(g_options.delay_ms, [done, parent, colour, folder = m_folder, options = m_options] {
            // A view of a running browser process must be made with that process's options.
            Browser& browser = g_browsers[folder];
            if (browser.views > 0 && !browser.exited && browser.options != options) {
                contract_fault("a web view with other environment options than its browser process's (" + options +
                               " against " + browser.options + "): ERROR_INVALID_STATE");
                log("CreateCoreWebView2Controller completed " +
                    hex(static_cast<unsigned long>(HRESULT_FROM_WIN32(ERROR_INVALID_STATE))));
                done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
                return;
            }
            // The engine's window is a child of the parent: without the parent there is none.
            if (!::IsWindow(parent)) {
                log("CreateCoreWebView2Controller completed " +
                    hex(static_cast<unsigned long>(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE))));
                done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
                return;
            }
            if (browser.views == 0 || browser.exited) browser = Browser{options, 0, false};
            if (FAILED(g_options.fail_controller)) {
                log("CreateCoreWebView2Controller completed " +
                    hex(static_cast<unsigned long>(g_options.fail_controller)));
                done->Invoke(g_options.fail_controller, nullptr);
                return;
            }
            log("CreateCoreWebView2Controller completed");
            Ref<FakeController> controller(new FakeController(parent, folder, colour));
            done->Invoke(S_OK, controller.p);
        });
        return S_OK;
    }

    std::string m_folder, m_options;
};

// ---- commands

std::string run_command(const std::string& line) {
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (FakeController::live().empty()) return "no view";
    FakeController& controller = *FakeController::live().back();
    FakeWebView& view = controller.webview();
    if (verb == "navigate") return view.start_navigation(wide(rest)) ? "allowed" : "cancelled";
    if (verb == "new-window" || verb == "new-window-by-user") {
        Ref<NewWindowArgs> args(new NewWindowArgs(wide(rest), verb == "new-window-by-user"));
        auto handlers = view.new_window.by_token;
        for (auto& [token, handler] : handlers) handler->Invoke(&view, args.p);
        return args->handled ? "handled" : "unhandled";
    }
    if (verb == "message") {
        const auto gap = rest.find(' ');
        const std::string source = rest.substr(0, gap), json = gap == std::string::npos ? "" : rest.substr(gap + 1);
        Ref<WebMessageArgs> args(new WebMessageArgs(wide(source), wide(json)));
        auto handlers = view.web_message.by_token;
        for (auto& [token, handler] : handlers) handler->Invoke(&view, args.p);
        return handlers.empty() ? "no handler" : "delivered";
    }
    if (verb == "process-failed") {
        const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::atoi(rest.c_str()));
        // The browser process is gone: a new environment may come with any options.
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            for (auto& [folder, browser] : g_browsers) browser.exited = true;
        }
        Ref<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
        auto handlers = view.process_failed.by_token;
        for (auto& [token, handler] : handlers) handler->Invoke(&view, args.p);
        return handlers.empty() ? "no handler" : "raised";
    }
    if (verb == "download") {
        Ref<DownloadStartingArgs> args(new DownloadStartingArgs);
        auto handlers = view.download_starting.by_token;
        for (auto& [token, handler] : handlers) handler->Invoke(&view, args.p);
        const std::string outcome = handlers.empty() ? "no handler" : args->cancel ? "cancelled" : "allowed";
        log("DownloadStarting " + rest + " " + outcome);
        return outcome;
    }
    if (verb == "network") {
        const auto gap = rest.find(' ');
        const std::string mode = rest.substr(0, gap);
        if (mode == "up") g_network = Network::Up;
        else if (mode == "stall") g_network = Network::Stall;
        else if (mode == "down" && gap != std::string::npos) {
            g_network = Network::Down;
            g_network_status = std::atoi(rest.substr(gap + 1).c_str());
        } else {
            return "unknown network";
        }
        return "set";
    }
    if (verb == "key") {
        // With Ctrl held as the thread's keyboard state says, for the engine's host to read.
        const bool control = rest.find(" ctrl") != std::string::npos;
        BYTE state[256] = {};
        ::GetKeyboardState(state);
        const BYTE before = state[VK_CONTROL];
        if (control) state[VK_CONTROL] = 0x80;
        ::SetKeyboardState(state);
        const bool handled = controller.key_down(static_cast<UINT>(std::atoi(rest.c_str())));
        state[VK_CONTROL] = before;
        ::SetKeyboardState(state);
        return handled ? "handled" : "unhandled";
    }
    if (verb == "source") return utf8(view.source.c_str());
    if (verb == "hwnd") return hex(reinterpret_cast<std::uintptr_t>(controller.hwnd()));
    return "unknown command";
}

void run_command_file() {
    const std::wstring folder = wide(g_folder);
    const std::filesystem::path command = std::filesystem::path(folder) / L"command";
    std::ifstream in(command, std::ios::binary);
    if (!in) return;
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::error_code ec;
    std::filesystem::remove(command, ec);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::string reply = run_command(line);
    const std::filesystem::path temporary = std::filesystem::path(folder) / L"reply.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << reply;
    }
    ::MoveFileExW(temporary.c_str(), (std::filesystem::path(folder) / L"reply").c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string taken(LPWSTR text) {
    const std::string out = utf8(text);
    ::CoTaskMemFree(text);
    return out;
}

// The program's options, read through the interfaces the runtime asks for: an old one knows only the first.
std::string read_options(IUnknown* given, bool numbered) {
    std::string seen;
    auto note = [&](const std::string& line) {
        log(line);
        seen += line + ";";
    };
    if (!given) return seen;
    ICoreWebView2EnvironmentOptions* options = nullptr;
    if (SUCCEEDED(
            given->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions), reinterpret_cast<void**>(&options)))) {
        LPWSTR arguments = nullptr, language = nullptr, version = nullptr;
        BOOL sso = TRUE;
        options->get_AdditionalBrowserArguments(&arguments);
        options->get_Language(&language);
        options->get_TargetCompatibleBrowserVersion(&version);
        options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
        note("EnvironmentOptions arguments=" + taken(arguments) + " language=" + taken(language) +
             " version=" + taken(version) + " sso=" + (sso ? "1" : "0"));
        options->Release();
    } else {
        note("EnvironmentOptions refused");
    }
    if (!numbered) return seen;
    ICoreWebView2EnvironmentOptions8* options8 = nullptr;
    if (SUCCEEDED(
            given->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions8), reinterpret_cast<void**>(&options8)))) {
        COREWEBVIEW2_SCROLLBAR_STYLE style = COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
        options8->get_ScrollBarStyle(&style);
        note("EnvironmentOptions8 ScrollBarStyle=" + std::to_string(static_cast<int>(style)));
        options8->Release();
    } else {
        note("EnvironmentOptions8 refused");
    }
    return seen;
}

// The environment and all of the runtime's objects need a single-threaded apartment on the calling
// thread; the reference names the two refusals.
HRESULT apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT known = ::CoGetApartmentType(&type, &qualifier);
    if (known == CO_E_NOTINITIALIZED || (SUCCEEDED(known) && qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA)) {
        contract_fault("environment created on a thread without COM: CO_E_NOTINITIALIZED");
        return CO_E_NOTINITIALIZED;
    }
    if (FAILED(known)) return known;
    if (type == APTTYPE_MTA) {
        contract_fault("environment created in a multithreaded apartment: RPC_E_CHANGED_MODE");
        return RPC_E_CHANGED_MODE;
    }
    log(std::string("Apartment ") + (type == APTTYPE_MAINSTA ? "main STA" : "STA") + " thread " +
        std::to_string(::GetCurrentThreadId()));
    return S_OK;
}

// "EmbeddedBrowserWebView <this library's full path>", the line before the entry's own.
void log_library_path() {
    if (g_folder.empty()) g_folder = environment_variable(L"TARNWICK_FAKE_WEBVIEW2_DIR");
    HMODULE self = nullptr;
    wchar_t path[MAX_PATH] = {};
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&log_library_path), &self))
        GetModuleFileNameW(self, path, MAX_PATH);
    log("EmbeddedBrowserWebView " + utf8(path));
}

HRESULT create_environment(const std::string& call, const std::string& folder, IUnknown* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (g_folder.empty()) g_folder = environment_variable(L"TARNWICK_FAKE_WEBVIEW2_DIR");
    if (!g_configured) configure(environment_variable(L"TARNWICK_FAKE_WEBVIEW2"));
    ensure_dispatcher();
    log(call);
    const std::string read = read_options(options, !g_options.no_numbered);
    if (const HRESULT com = apartment(); FAILED(com)) return com;
    if (!handler) return E_INVALIDARG;
    if (FAILED(g_options.fail_create)) return g_options.fail_create;
    auto done = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::borrow(handler);
    later(g_options.delay_ms, [done, folder, read] {
        if (FAILED(g_options.fail_environment)) {
            log("CreateCoreWebView2EnvironmentWithOptions completed " +
                hex(static_cast<unsigned long>(g_options.fail_environment)));
            done->Invoke(g_options.fail_environment, nullptr);
            return;
        }
        log("CreateCoreWebView2EnvironmentWithOptions completed");
        Ref<FakeEnvironment> environment(new FakeEnvironment(folder, read));
        done->Invoke(S_OK, environment.p);
    });
    return S_OK;
}

} // namespace

extern "C" {

// As the SDK's loader.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return create_environment("CreateCoreWebView2EnvironmentWithOptions browser=" + utf8(browser_folder) +
                                  " data=" + utf8(user_data_folder) + " options=" + (options ? "set" : "<null>"),
                              utf8(user_data_folder), options, handler);
}

// As the installed runtime's EmbeddedBrowserWebView.dll (a copy of this library laid out as the real one).
// Its own path goes to the log first, so a test tells which copy the program found.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance, int runtime_kind, PCWSTR user_data_folder,
                                                IUnknown* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    log_library_path();
    return create_environment(
        "CreateWebViewEnvironmentWithOptionsInternal check=" + std::to_string(check_running_instance ? 1 : 0) +
            " kind=" + std::to_string(runtime_kind) + " data=" + utf8(user_data_folder) +
            " options=" + (options ? "set" : "<null>"),
        utf8(user_data_folder), options, handler);
}

// For tests in the same process: set-up, commands and the log without files.
__declspec(dllexport) void FakeWebView2_Configure(const char* options) { configure(options ? options : ""); }

__declspec(dllexport) int FakeWebView2_Command(const char* command, char* reply, int capacity) {
    const std::string answer = run_command(command ? command : "");
    if (reply && capacity > 0) {
        const auto n = std::min<std::size_t>(answer.size(), static_cast<std::size_t>(capacity - 1));
        std::copy(answer.data(), answer.data() + n, reply);
        reply[n] = '\0';
    }
    return static_cast<int>(answer.size());
}

// The log's lines from `first` on, each ending in '\n'; returns the length the whole text needs.
__declspec(dllexport) int FakeWebView2_Log(int first, char* out, int capacity) {
    std::string text;
    for (std::size_t i = first < 0 ? 0 : static_cast<std::size_t>(first); i < g_log.size(); ++i)
        text += g_log[i] + '\n';
    if (out && capacity > 0) {
        const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
        std::copy(text.data(), text.data() + n, out);
        out[n] = '\0';
    }
    return static_cast<int>(text.size());
}

__declspec(dllexport) int FakeWebView2_LogSize() { return static_cast<int>(g_log.size()); }

// The child window's colour as the engine would paint it (for tests that sample the screen).
__declspec(dllexport) HWND FakeWebView2_Window() {
    return FakeController::live().empty() ? nullptr : FakeController::live().back()->hwnd();
}

} // extern "C"
