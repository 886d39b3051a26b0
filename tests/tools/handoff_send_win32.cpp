// Sends one raw WM_COPYDATA to the running instance's hand-off window and prints the result,
// so tests can speak the protocol without a second copy of the program.
//
//   handoff_send_win32 [--identifier ID] [--data-id N] [--null] [--size N]
//                      [--raw TEXT | --fields FIELD...]
//
// Exit: 0 answered, 2 no window found, 3 no answer, 64 usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/system_win32.hpp"
#include "src/session/single_instance.hpp"

int main(int argc, char** argv) {
    using namespace tarnwick;
    std::string identifier = "com.tarnwick.desktop";
    std::uint64_t data_id = HANDOFF_DATA_ID;
    bool null_data = false;
    std::optional<std::uint32_t> size;
    std::vector<std::uint8_t> bytes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--null") {
            null_data = true;
        } else if (arg == "--fields" && i + 1 < argc) {
            const std::vector<std::string> rest(argv + i + 2, argv + argc);
            bytes = encode_handoff_payload(std::string_view(argv[i + 1]), rest);
            break;
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "handoff_send_win32: bad option %s\n", arg.c_str());
            return 64;
        } else if (arg == "--identifier") {
            identifier = argv[++i];
        } else if (arg == "--data-id") {
            data_id = std::strtoull(argv[++i], nullptr, 0);
        } else if (arg == "--size") {
            size = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--raw") {
            const std::string text = argv[++i];
            bytes.assign(text.begin(), text.end());
        } else {
            std::fprintf(stderr, "handoff_send_win32: unknown option %s\n", arg.c_str());
            return 64;
        }
    }
    const GuardNames names = guard_names(identifier);
    using shell::win32::Conversion;
    const std::wstring window_class = shell::win32::widen(names.window_class, Conversion::Lossy).value_or(L"");
    const std::wstring title = shell::win32::widen(names.window_title, Conversion::Lossy).value_or(L"");
    const HWND target = FindWindowW(window_class.c_str(), title.c_str());
    if (target == nullptr) {
        std::printf("no window\n");
        return 2;
    }
    COPYDATASTRUCT copy{};
    copy.dwData = static_cast<ULONG_PTR>(data_id);
    copy.cbData = size.value_or(static_cast<std::uint32_t>(bytes.size()));
    if (!null_data && copy.cbData > bytes.size()) bytes.resize(copy.cbData);
    copy.lpData = null_data ? nullptr : bytes.data();
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, SEND_TIMEOUT_MS,
                            &result) == 0) {
        std::printf("no answer\n");
        return 3;
    }
    std::printf("answer %u\n", static_cast<unsigned>(result));
    return 0;
}
