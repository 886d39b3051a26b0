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

#include "shell/system_win32.hpp"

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

using shell::win32::Conversion;

std::wstring to_wide(std::string_view utf8) { return shell::win32::widen(utf8, Conversion::Lossy).value_or(L""); }

std::string to_utf8(std::wstring_view text) { return shell::win32::narrow(text, Conversion::Lossy).value_or(""); }

// What the hand-off window needs to deliver a message: a clone of the application handle
// and the callback.
struct HandOffWindowData {
    shell::App app;
    HandOffCallback callback;
    // Set by WM_CREATE while the window is being created: from then on the window owns the block.
    bool* adopted = nullptr;
};

// What the first instance holds until the application's clean-up before exit: the mutex goes
// first (members are destroyed in reverse order too).
struct GuardResource {
    shell::win32::unique_hwnd window;
    shell::win32::unique_owned_mutex mutex;

    void release() {
        mutex.reset();
        window.reset();
    }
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
        // A cbData no launch can produce is refused by its size alone, before anything of ours reads it.
        return static_cast<LRESULT>(deliver_handoff(data->app, data->callback, copy->dwData,
                                                    static_cast<const std::uint8_t*>(copy->lpData), copy->cbData,
                                                    WIN32_HANDOFF_PAYLOAD_CAP));
    }
    default:
        return DefWindowProcW(window, message, w_param, l_param);
    }
}

void become_first_instance(shell::App& app, HandOffCallback callback, shell::win32::unique_owned_mutex mutex,
                           const std::wstring& class_name, const std::wstring& title) {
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

    auto guard = std::make_shared<GuardResource>(GuardResource{shell::win32::unique_hwnd(window), std::move(mutex)});
    app.resources().add([guard] { guard->release(); });
}

// Waits RETRY_DELAY_MS on a high-resolution timer where the system has one.
void wait_retry_delay() {
    if (const shell::win32::unique_kernel_handle timer(
            CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS));
        timer) {
        LARGE_INTEGER due{};
        due.QuadPart = -static_cast<LONGLONG>(RETRY_DELAY_MS) * 10000; // relative, 100 ns units
        if (SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE) != FALSE &&
            WaitForSingleObject(timer.get(), INFINITE) == WAIT_OBJECT_0) {
            return;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    Sleep(RETRY_DELAY_MS);
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(RETRY_DELAY_MS)) Sleep(1);
}

std::string current_directory() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    const DWORD written = GetCurrentDirectoryW(needed, buffer.data());
    if (written == 0 || written >= needed) return {};
    buffer.resize(written);
    return to_utf8(buffer);
}

std::vector<std::string> command_line_arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    const shell::win32::unique_local<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!argv) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(argv.get()[i]));
    return arguments;
}

SendOutcome send_hand_off(HWND target) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(target, &process_id);
    if (process_id != 0) AllowSetForegroundWindow(process_id);

    const std::vector<std::string> arguments = command_line_arguments();
    std::vector<std::uint8_t> payload = encode_handoff_payload(current_directory(), arguments);

    COPYDATASTRUCT copy{};
    copy.dwData = static_cast<ULONG_PTR>(HANDOFF_DATA_ID);
    copy.cbData = static_cast<DWORD>(payload.size());
    copy.lpData = payload.data();
    (void)SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, SEND_TIMEOUT_MS,
                              nullptr);
    // The wire has no answer for an instance that is ending: whatever came back, this launch is done.
    return SendOutcome::Done;
}

} // namespace

std::uint32_t handoff_payload_cap() { return WIN32_HANDOFF_PAYLOAD_CAP; }

shell::Result<ExitNotice> init_single_instance_guard(shell::App& app, HandOffCallback callback) {
    const GuardNames names = guard_names(app.config().identifier);
    const std::wstring class_name = to_wide(names.window_class);
    const std::wstring title = to_wide(names.window_title);
    const std::wstring mutex_name = to_wide(names.mutex);

    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
    const DWORD last_error = GetLastError();
    if (last_error != ERROR_ALREADY_EXISTS) {
        become_first_instance(app, std::move(callback), shell::win32::unique_owned_mutex(mutex), class_name, title);
        // The window takes messages until the clean-up destroys it, as the hand-off's loop expects.
        return ExitNotice();
    }

    // A later launch: the handle stays open until the process ends.
    (void)run_later_launch(LaterLaunchSteps<HWND>{
        .find = [&]() -> std::optional<HWND> {
            if (HWND found = FindWindowW(class_name.c_str(), title.c_str())) return found;
            return std::nullopt;
        },
        .send = [](HWND& target) { return send_hand_off(target); },
        .wait = wait_retry_delay,
        .finish =
            [&] {
                app.cleanup_before_exit();
                ExitProcess(0);
            },
        .claim = nullptr, // the wire cannot say the running instance is ending
    });
    ExitProcess(0);
}

} // namespace tarnwick
