// Looks at, or acts on, the program's main window from another process, as a user's desktop would.
// Prints one JSON object describing the window (after the action, if any).
//
//   window_probe_win32 [TITLE] state
//   window_probe_win32 [TITLE] minimize | restore | close | move X Y | outer-size W H | maximize
//   window_probe_win32 [TITLE] end-session   what a logoff sends: WM_QUERYENDSESSION, then WM_ENDSESSION
//                                            (ending); prints {"query_answer": the first one's answer}
//   window_probe_win32 [TITLE] dialog        a dialog (a message box) of that title: {"texts": its static
//                                            texts, "buttons": their labels, "pid"}
//   window_probe_win32 [TITLE] press LABEL   presses the dialog's button whose label, without its "&", is LABEL
//
// TITLE defaults to "Tarnwick"; a dialog of that title counts only for the dialog actions. Exit: 0 done, 2 no
// such window, 64 usage.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/system_win32.hpp"

namespace {

using shell::win32::Conversion;

struct Found {
    std::wstring title;
    std::vector<HWND> windows;
};

// Every top-level window with the title, visible or not.
std::vector<HWND> windows_titled(const std::wstring& title) {
    Found found{title, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* f = reinterpret_cast<Found*>(data);
            wchar_t text[256] = {};
            GetWindowTextW(hwnd, text, 256);
            if (f->title == text) f->windows.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

std::string window_text(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return shell::win32::narrow(text, Conversion::Lossy).value_or("");
}

std::string class_of(HWND hwnd) {
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    return shell::win32::narrow(name, Conversion::Lossy).value_or("");
}

// The dialog's controls as a user reads them: its static texts and its buttons, in the dialog's order.
struct Controls {
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, HWND>> buttons;
};

Controls controls_of(HWND dialog) {
    Controls found;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            auto* c = reinterpret_cast<Controls*>(data);
            const std::string kind = class_of(child);
            std::string text = window_text(child);
            if (_stricmp(kind.c_str(), "Button") == 0) {
                c->buttons.emplace_back(text, child);
            } else if (_stricmp(kind.c_str(), "Static") == 0 && !text.empty()) {
                c->texts.push_back(text);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string without_mnemonic(std::string label) {
    std::erase(label, '&');
    return label;
}

nlohmann::json rect_json(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

nlohmann::json describe(HWND hwnd, std::size_t count) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    RECT frame{}, client{};
    GetWindowRect(hwnd, &frame);
    GetClientRect(hwnd, &client);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    wchar_t class_name[256] = {};
    GetClassNameW(hwnd, class_name, 256);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(hwnd, &placement);
    char handle[32];
    std::snprintf(handle, sizeof handle, "0x%llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hwnd)));
    return {
        {"count", count},
        {"hwnd", handle},
        {"pid", pid},
        {"iconic", IsIconic(hwnd) != FALSE},
        {"visible", IsWindowVisible(hwnd) != FALSE},
        {"zoomed", IsZoomed(hwnd) != FALSE},
        {"foreground", GetForegroundWindow() == hwnd},
        {"caption", (style & WS_CAPTION) == WS_CAPTION},
        {"class", shell::win32::narrow(class_name, Conversion::Lossy).value_or("")},
        {"class_style", static_cast<DWORD>(GetClassLongPtrW(hwnd, GCL_STYLE))},
        {"style", style},
        {"ex_style", ex_style},
        {"frame", rect_json(frame)},
        {"normal", rect_json(placement.rcNormalPosition)}, // the frame when neither minimised nor maximised
        {"client", {client.right - client.left, client.bottom - client.top}},
        {"monitor", rect_json(monitor.rcMonitor)},
        {"work", rect_json(monitor.rcWork)},
    };
}

int usage() {
    std::fprintf(stderr, "usage: window_probe_win32 [TITLE] state|minimize|restore|close|move X Y|outer-size W "
                         "H|maximize|end-session|dialog|press LABEL\n");
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::wstring title = L"Tarnwick";
    static const std::vector<std::string> ACTIONS = {"state",      "minimize", "restore",     "close",  "move",
                                                     "outer-size", "maximize", "end-session", "dialog", "press"};
    if (!args.empty() && std::find(ACTIONS.begin(), ACTIONS.end(), args[0]) == ACTIONS.end()) {
        title = shell::win32::widen(args[0], Conversion::Lossy).value_or(L"");
        args.erase(args.begin());
    }
    if (args.empty()) return usage();
    const std::string& action = args[0];

    std::vector<HWND> found = windows_titled(title);
    // A box may share its title with a window of the program: the dialog actions look only at dialogs, once
    // shown (a dialog is shown when its controls are all there), and the others only at the rest.
    if (action == "dialog" || action == "press") {
        std::erase_if(found, [](HWND hwnd) { return class_of(hwnd) != "#32770" || !IsWindowVisible(hwnd); });
    } else {
        std::erase_if(found, [](HWND hwnd) { return class_of(hwnd) == "#32770"; });
    }
    if (found.empty()) {
        std::printf("{\"count\":0}\n");
        return 2;
    }
    HWND hwnd = found.front();
    if (action == "minimize") {
        ShowWindow(hwnd, SW_MINIMIZE);
    } else if (action == "restore") {
        ShowWindow(hwnd, SW_RESTORE);
    } else if (action == "maximize") {
        ShowWindow(hwnd, SW_MAXIMIZE);
    } else if (action == "close") {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    } else if (action == "move" && args.size() == 3) {
        SetWindowPos(hwnd, nullptr, std::atoi(args[1].c_str()), std::atoi(args[2].c_str()), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (action == "outer-size" && args.size() == 3) {
        SetWindowPos(hwnd, nullptr, 0, 0, std::atoi(args[1].c_str()), std::atoi(args[2].c_str()),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (action == "end-session") {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer);
        // The receiver may end its process before it answers.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &ignored);
        std::printf("{\"query_answer\":%d}\n", static_cast<int>(answer));
        return 0;
    } else if (action == "dialog") {
        const Controls controls = controls_of(hwnd);
        nlohmann::json buttons = nlohmann::json::array();
        for (const auto& [label, button] : controls.buttons) buttons.push_back(label);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        std::printf("%s\n",
                    nlohmann::json{{"texts", controls.texts}, {"buttons", buttons}, {"pid", pid}}.dump().c_str());
        return 0;
    } else if (action == "press" && args.size() == 2) {
        for (const auto& [label, button] : controls_of(hwnd).buttons) {
            if (without_mnemonic(label) != args[1]) continue;
            // What a click sends the dialog: its command with the button's id.
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
            std::printf("{\"pressed\":\"%s\"}\n", args[1].c_str());
            return 0;
        }
        std::printf("{\"pressed\":null}\n");
        return 2;
    } else if (action != "state") {
        return usage();
    }
    std::printf("%s\n", describe(hwnd, found.size()).dump().c_str());
    return 0;
}
