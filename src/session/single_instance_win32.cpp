// The guard on Windows: a named mutex marks the first instance, whose invisible top-level
// window takes one WM_COPYDATA from each later launch.
#include "src/session/single_instance.hpp"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace tarnwick {
namespace {

constexpr DWORD HANDOFF_EX_STYLE = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
static_assert(HANDOFF_EX_STYLE == 0x080800A0);
constexpr LONG_PTR HANDOFF_STYLE = static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE);
static_assert(static_cast<DWORD>(WS_POPUP | WS_VISIBLE) == 0x90000000);
static_assert(sizeof(WNDCLASSEXW) == 80);

std::wstring to_wide(std::string_view utf8) {
    const std::u16string wide = utf8_to_utf16_lossy(utf8);
    return std::wstring(wide.begin(), wide.end());
}

std::u16string to_u16(const wchar_t* text) {
    std::u16string out;
    for (; *text != L'\0'; ++text) out += static_cast<char16_t>(*text);
    return out;
}

// What the hand-off window needs to deliver a message: a clone of the application handle
// and the callback.
struct HandOffWindowData {
    shell::App app;
    HandOffCallback callback;
    // Set by WM_CREATE while the window is being created: from then on the window owns the block.
    bool* adopted = nullptr;
};

// What the first instance holds until the application's clean-up before exit.
class GuardResource {
public:
    GuardResource(HANDLE mutex, HWND window) : m_mutex(mutex), m_window(window) {}
    GuardResource(const GuardResource&) = delete;
    GuardResource& operator=(const GuardResource&) = delete;
    ~GuardResource() { release(); }

    void release() {
        if (m_mutex != nullptr) {
            ReleaseMutex(m_mutex);
            CloseHandle(m_mutex);
            m_mutex = nullptr;
        }
        if (m_window != nullptr) {
            DestroyWindow(m_window);
            m_window = nullptr;
        }
    }

private:
    HANDLE m_mutex;
    HWND m_window;
};

// The id of the guard in the application's resources.
struct GuardResourceId {
    std::optional<shell::Resources::Id> id;
};

// The contract stores the data at WM_CREATE, not WM_NCCREATE, so messages before it find none.
LRESULT CALLBACK handoff_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
    switch (message) {
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l_param);
        auto* data = static_cast<HandOffWindowData*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
        if (data != nullptr && data->adopted != nullptr) *data->adopted = true;
        return 0;
    }
    case WM_DESTROY: {
        auto* data = reinterpret_cast<HandOffWindowData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete data;
        return 0;
    }
    case WM_COPYDATA: {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(l_param);
        auto* data = reinterpret_cast<HandOffWindowData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (copy == nullptr || data == nullptr) return 1;
        return static_cast<LRESULT>(deliver_handoff(data->app, data->callback, copy->dwData,
                                                    static_cast<const std::uint8_t*>(copy->lpData), copy->cbData));
    }
    default:
        return DefWindowProcW(window, message, w_param, l_param);
    }
}

void become_first_instance(shell::App& app, HandOffCallback callback, HANDLE mutex, const std::wstring& class_name,
                           const std::wstring& title) {
    auto data = std::make_unique<HandOffWindowData>(HandOffWindowData{app, std::move(callback)});
    const HINSTANCE instance = GetModuleHandleW(nullptr);

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(WNDCLASSEXW);
    window_class.style = 0;
    window_class.lpfnWndProc = handoff_window_proc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name.c_str();
    (void)RegisterClassExW(&window_class);

    // The window takes the block at WM_CREATE and frees it at WM_DESTROY; if creation fails
    // before WM_CREATE the block is still ours to free.
    bool adopted = false;
    data->adopted = &adopted;
    HandOffWindowData* block = data.release();
    const HWND window = CreateWindowExW(HANDOFF_EX_STYLE, class_name.c_str(), title.c_str(), 0, 0, 0, 0, 0, nullptr,
                                        nullptr, instance, block);
    if (adopted) {
        if (window != nullptr) block->adopted = nullptr;
    } else {
        delete block;
    }
    SetWindowLongPtrW(window, GWL_STYLE, HANDOFF_STYLE);

    auto guard = std::make_shared<GuardResource>(mutex, window);
    const shell::Resources::Id id = app.resources().add([guard] { guard->release(); });
    GuardResourceId& remembered = app.state<GuardResourceId>();
    if (!remembered.id) remembered.id = id;
}

// Waits RETRY_DELAY_MS on a high-resolution timer where the system has one.
void wait_retry_delay() {
    if (HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                              TIMER_ALL_ACCESS);
        timer != nullptr) {
        LARGE_INTEGER due{};
        due.QuadPart = -static_cast<LONGLONG>(RETRY_DELAY_MS) * 10000;  // relative, 100 ns units
        const bool waited = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != FALSE &&
                            WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
        CloseHandle(timer);
        if (waited) return;
    }
    const auto start = std::chrono::steady_clock::now();
    Sleep(RETRY_DELAY_MS);
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(RETRY_DELAY_MS)) Sleep(1);
}

std::u16string current_directory() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    const DWORD written = GetCurrentDirectoryW(needed, buffer.data());
    if (written == 0 || written >= needed) return {};
    buffer.resize(written);
    return to_u16(buffer.c_str());
}

std::vector<std::u16string> command_line_arguments() {
    std::vector<std::u16string> arguments;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(to_u16(argv[i]));
    LocalFree(argv);
    return arguments;
}

void send_hand_off(HWND target) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(target, &process_id);
    if (process_id != 0) AllowSetForegroundWindow(process_id);

    const std::vector<std::u16string> arguments = command_line_arguments();
    std::vector<std::uint8_t> payload = encode_handoff_payload(current_directory(), arguments);

    COPYDATASTRUCT copy{};
    copy.dwData = static_cast<ULONG_PTR>(HANDOFF_DATA_ID);
    copy.cbData = static_cast<DWORD>(payload.size());
    copy.lpData = payload.data();
    (void)SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, SEND_TIMEOUT_MS,
                              nullptr);
}

} // namespace

shell::Result<void> init_single_instance_guard(shell::App& app, HandOffCallback callback) {
    const GuardNames names = guard_names(app.config().identifier);
    const std::wstring class_name = to_wide(names.window_class);
    const std::wstring title = to_wide(names.window_title);
    const std::wstring mutex_name = to_wide(names.mutex);

    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
    const DWORD last_error = GetLastError();
    if (last_error != ERROR_ALREADY_EXISTS) {
        become_first_instance(app, std::move(callback), mutex, class_name, title);
        return {};
    }

    // A later launch: the handle stays open until the process ends.
    run_later_launch(LaterLaunchSteps<HWND>{
        .find = [&]() -> std::optional<HWND> {
            if (HWND found = FindWindowW(class_name.c_str(), title.c_str())) return found;
            return std::nullopt;
        },
        .send = [](HWND& target) { send_hand_off(target); },
        .wait = wait_retry_delay,
        .finish = [&] {
            app.cleanup_before_exit();
            ExitProcess(0);
        },
    });
    ExitProcess(0);
}

} // namespace tarnwick
