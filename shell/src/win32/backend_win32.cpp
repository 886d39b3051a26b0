#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <deque>
#include <map>
#include <mutex>

#include "common/backend.hpp"
#include "common/hook_call.hpp"
#include "dpi.hpp"
#include "shell/system_win32.hpp"
#include "icon.hpp"
#include "system_info.hpp"
#include "window.hpp"
#include "webview.hpp"
#include "window_proc.hpp"

namespace shell {
namespace win32 {
namespace {

constexpr wchar_t DEFAULT_WINDOW_CLASS[] = L"TarnwickShellWindow";
constexpr wchar_t MESSAGE_WINDOW_CLASS[] = L"TarnwickShellMessages";
// Posted to the message window: run what post() queued.
constexpr UINT WM_RUN_POSTED = WM_APP + 1;

class Win32Backend;

// The apartment the engine needs could not be had: in words, then the code.
std::unexpected<Error> fail_com(HRESULT result) {
    constexpr char WHAT[] = "could not initialise COM for the web view";
    if (result == RPC_E_CHANGED_MODE)
        return fail(hresult_error(std::string(WHAT) + ": this thread is already in a multithreaded apartment", result));
    return fail_hresult(WHAT, result);
}

// A message-only window of the main thread: posts reach it before any window exists and while
// a modal loop (moving, sizing, a menu) dispatches in place of ours.
class MessageWindow {
public:
    explicit MessageWindow(Win32Backend& backend) : m_backend(backend) {}
    ~MessageWindow() {
        forget_object(m_hwnd.get());
        m_hwnd.reset();
    }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    [[nodiscard]] Result<void> create(HINSTANCE instance);
    [[nodiscard]] HWND hwnd() const { return m_hwnd.get(); }

    void attach(HWND hwnd) { m_hwnd.reset(hwnd); }
    void detach() { (void)m_hwnd.release(); }
    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    Win32Backend& m_backend;
    unique_hwnd m_hwnd;
};

class Win32Backend final : public Backend {
public:
    Win32Backend() : m_main_thread(::GetCurrentThreadId()), m_messages(*this) {}
    ~Win32Backend() override {
        shut_down();
        std::lock_guard lock(m_queue_mutex);
        m_message_hwnd = nullptr;
    }

    Result<std::filesystem::path> config_dir(const std::string& identifier) override {
        return roaming_app_data_dir(identifier);
    }
    Result<std::filesystem::path> runtime_dir() override { return temp_dir(); }

    Result<void> init(const AppConfig& config, const std::optional<Icon>& default_icon) override {
        m_main_thread = ::GetCurrentThreadId();
        // The web engine is COM and runs in a single-threaded apartment on the thread of its
        // windows. Here rather than at the entry point: a later launch never gets this far.
        if (const HRESULT com = ::OleInitialize(nullptr); FAILED(com)) {
            return fail_com(com);
        }
        m_com = true;
        // The engine keeps its profile with the machine, not in the roaming folder.
        auto local = local_app_data_dir(config.identifier);
        if (!local) return error_of(local);
        m_web_views = make_web_view_host(config, *local / L"EBWebView");
        enable_dpi_awareness();
        m_instance = ::GetModuleHandleW(nullptr);
        if (auto registered = register_class(DEFAULT_WINDOW_CLASS); !registered) return registered;
        if (auto created = m_messages.create(m_instance); !created) return created;
        // A broken icon leaves the system's default in place: not worth failing the start for.
        if (default_icon) {
            if (auto icon = make_icon(*default_icon)) m_icon = std::move(*icon);
        }
        std::lock_guard lock(m_queue_mutex);
        m_message_hwnd = m_messages.hwnd();
        if (!m_queue.empty()) wake_locked();
        return {};
    }

    Result<std::vector<Monitor>> monitors() override { return list_monitors(); }

    Result<std::unique_ptr<NativeWindow>> create_window(const WindowBuilder::Description& description,
                                                        WindowSink sink) override {
        if (!m_instance) return fail("the window system is not initialised");
        const std::wstring* class_name = &m_class_names.at(DEFAULT_WINDOW_CLASS);
        if (description.config.windowClassname && !description.config.windowClassname->empty()) {
            auto name = widen(*description.config.windowClassname);
            if (!name) return error_of(name);
            if (auto registered = register_class(*name); !registered) return error_of(registered);
            class_name = &m_class_names.at(*name);
        }
        WindowEnvironment environment{m_instance, class_name->c_str(), m_icon.get(), m_web_views, this};
        return Win32Window::create(description, std::move(sink), environment);
    }

    void run(std::function<void()> on_ready) override {
        post(std::move(on_ready));
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

    void quit() override {
        if (on_main_thread()) ::PostQuitMessage(0);
        else post([] { ::PostQuitMessage(0); });
    }

    void post(std::function<void()> fn) override {
        std::lock_guard lock(m_queue_mutex);
        m_queue.push_back(std::move(fn));
        wake_locked();
    }

    // A timer of the message window, its id ours: the tasks are this backend's, none of the process's.
    DelayedTask post_delayed(std::chrono::milliseconds delay, std::function<void()> fn) override {
        const HWND hwnd = m_messages.hwnd();
        if (!hwnd || !fn) return 0;
        const DelayedTask task = ++m_last_timer;
        const auto ms = static_cast<UINT>(
            std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
        if (!::SetTimer(hwnd, static_cast<UINT_PTR>(task), ms, nullptr)) return 0;
        m_timers.emplace(task, std::move(fn));
        return task;
    }

    void cancel_delayed(DelayedTask task) override {
        if (m_timers.erase(task) == 0) return;
        if (const HWND hwnd = m_messages.hwnd()) ::KillTimer(hwnd, static_cast<UINT_PTR>(task));
    }

    bool on_main_thread() const override { return ::GetCurrentThreadId() == m_main_thread; }

    void shut_down() override {
        // The engine's objects are COM objects of this apartment: released before it goes.
        if (m_web_views) close_web_views(*m_web_views);
        m_web_views.reset();
        if (std::exchange(m_com, false)) ::OleUninitialize();
    }

    // On the main thread, from the message window: a timer came due.
    void run_timer(UINT_PTR id) {
        if (const HWND hwnd = m_messages.hwnd()) ::KillTimer(hwnd, id);
        const auto found = m_timers.find(static_cast<DelayedTask>(id));
        // Cancelled after its message was queued.
        if (found == m_timers.end()) return;
        std::function<void()> fn = std::move(found->second);
        m_timers.erase(found);
        try {
            fn();
        } catch (...) {
            fatal_exception({"a timed task"});
        }
    }

    // On the main thread, from the message window.
    void run_posted() {
        {
            // Cleared before running anything: a task that runs a nested loop (a modal dialog, a
            // wait that dispatches) still gets the tasks posted meanwhile.
            std::lock_guard lock(m_queue_mutex);
            m_wake_pending = false;
        }
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(m_queue_mutex);
                if (m_queue.empty()) return;
                fn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            try {
                fn();
            } catch (...) {
                // Nobody is left to report to, and the work is lost: never go on silently.
                fatal_exception({"a posted task"});
            }
        }
    }

private:
    void wake_locked() {
        if (m_wake_pending || !m_message_hwnd) return;
        if (::PostMessageW(m_message_hwnd, WM_RUN_POSTED, 0, 0)) m_wake_pending = true;
    }

    Result<void> register_class(const std::wstring& name) {
        if (m_class_names.contains(name)) return {};
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = window_proc<Win32Window>;
        wc.hInstance = m_instance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        wc.lpszClassName = name.c_str();
        // Another application in this process may have registered it already: the procedure is the same.
        if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return fail_last_error("could not register the window class");
        }
        m_class_names.emplace(name, name);
        return {};
    }

    DWORD m_main_thread;
    HINSTANCE m_instance = nullptr;
    std::map<std::wstring, std::wstring> m_class_names;
    unique_hicon m_icon;
    std::shared_ptr<WebViewHost> m_web_views;
    bool m_com = false; // OleInitialize succeeded: OleUninitialize is owed
    MessageWindow m_messages;

    // What post_delayed() queued, by the message window's timer id; main thread only.
    std::map<DelayedTask, std::function<void()>> m_timers;
    DelayedTask m_last_timer = 0;

    std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;
    HWND m_message_hwnd = nullptr;
    bool m_wake_pending = false;
};

Result<void> MessageWindow::create(HINSTANCE instance) {
    if (m_hwnd) return {};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc<MessageWindow>;
    wc.hInstance = instance;
    wc.lpszClassName = MESSAGE_WINDOW_CLASS;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail_last_error("could not register the message window class");
    }
    if (!::CreateWindowExW(0, MESSAGE_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this)) {
        return fail_last_error("could not create the message window");
    }
    return {};
}

LRESULT MessageWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_RUN_POSTED) {
        m_backend.run_posted();
        return 0;
    }
    if (message == WM_TIMER) {
        m_backend.run_timer(static_cast<UINT_PTR>(wparam));
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace
} // namespace win32

std::unique_ptr<Backend> make_backend() { return std::make_unique<win32::Win32Backend>(); }

} // namespace shell
