// Starts a program as its debugger and reports what the child raised and how it ended, as one JSON line:
// {"error": "", "exit_code": N, "exceptions": [{"code": N, "first_chance": B, "address": N, "parameters": [N...]}...]}.
//
//   debug_launch_win32 [--winedebug CHANNELS] [--fail FUNCTION]... PROGRAM [ARGS...]
//
// --winedebug sets WINEDEBUG for the child alone (Wine's own call trace goes to standard error);
// --fail makes a kernel32 function return 0 in the child. Exit: 0 when the child was followed to its
// end, 1 otherwise, 64 usage.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wine_win32.hpp"
#include "shell/system_win32.hpp"

namespace {

std::string narrow(const std::wstring& text) {
    return shell::win32::narrow(text, shell::win32::Conversion::Lossy).value_or("");
}

std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    return L"\"" + argument + L"\"";
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> failing;
    int i = 1;
    for (; argv != nullptr && i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--winedebug") SetEnvironmentVariableW(L"WINEDEBUG", argv[i + 1]);
        else if (option == L"--fail") failing.push_back(narrow(argv[i + 1]));
        else break;
    }
    if (argv == nullptr || i >= argc) {
        std::fprintf(stderr,
                     "usage: debug_launch_win32 [--winedebug CHANNELS] [--fail FUNCTION]... PROGRAM [ARGS...]\n");
        return 64;
    }
    std::wstring command_line = quoted(argv[i]);
    for (int a = i + 1; a < argc; ++a) command_line += L" " + quoted(argv[a]);

    const tarnwick::test::DebuggedRun run = tarnwick::test::run_debugged(command_line, failing);
    nlohmann::json report{{"error", run.error}, {"exit_code", run.exit_code}, {"exceptions", nlohmann::json::array()}};
    for (const auto& e : run.exceptions)
        report["exceptions"].push_back(
            {{"code", e.code}, {"first_chance", e.first_chance}, {"address", e.address}, {"parameters", e.parameters}});
    std::printf("%s\n", report.dump().c_str());
    std::fflush(stdout);
    return run.error.empty() ? 0 : 1;
}
