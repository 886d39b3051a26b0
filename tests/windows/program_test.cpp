// The program's own assembly on the real Win32 backend, in this process, on the fake WebView2 runtime
// in place of the engine: theme memory through the bridge, the link rules, and fatal errors of the
// real start-up as a Windows parent sees them.
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fake_webview2/fake_client.hpp"
#include "shell/testing.hpp"
#include "harness_win32.hpp"
#include "src/assembly.hpp"
#include "src/window/theme_memory.hpp"
#include "wine_win32.hpp"

namespace {

using namespace std::chrono_literals;
using tarnwick::test::STATUS_STACK_BUFFER_OVERRUN_CODE;

constexpr char RELEASE_PAGE[] = "http://127.0.0.1:47300/workspace";

std::filesystem::path config_dir() {
    PWSTR roaming = nullptr;
    std::filesystem::path dir;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming))) {
        dir = std::filesystem::path(roaming) / L"com.tarnwick.desktop";
    }
    CoTaskMemFree(roaming);
    return dir;
}

std::vector<std::string> persisted_files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(config_dir(), ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // Another instance in the session would make this process a later launch, ending it inside the build.
        HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, L"com.tarnwick.desktop-sim");
        ASSERT_EQ(other, nullptr) << "an instance of the program is running";
        std::error_code ec;
        std::filesystem::remove_all(config_dir(), ec);
    }

    // Builds the program's own assembly and runs it until its window is closed; `body` runs once the
    // window exists. Returns the loop's exit code.
    int run_program(const std::function<void(shell::App&)>& body) {
        const std::size_t log_start = fakewv::log_size();
        auto app = tarnwick::assemble().build(tarnwick::make_context());
        if (!app) {
            ADD_FAILURE() << app.error().describe();
            return -1;
        }
        bool ran = false;
        const int code = shell::testing::run_loop(*app, [&](shell::App& handle, const shell::RunEvent& event) {
            tarnwick::handle_run_event(handle, event);
            if (!std::holds_alternative<shell::run_event::Ready>(event)) return;
            ran = true;
            EXPECT_TRUE(tarnwick::test::wait_for_first_page(log_start));
            body(handle);
        });
        EXPECT_TRUE(ran);
        return code;
    }

    static void close_main_window() { PostMessageW(tarnwick::test::native_of("main"), WM_CLOSE, 0, 0); }
};

tarnwick::test::WebMessageReply call(const char* origin, const std::string& message) {
    auto* view = tarnwick::test::view_of("main");
    const std::size_t before = view->replies().size();
    view->simulate_web_message(origin, message);
    EXPECT_TRUE(tarnwick::test::pump_until([&] { return view->replies().size() > before; }));
    return view->replies().size() > before ? view->replies().back() : tarnwick::test::WebMessageReply{};
}

const std::string SET_DARK = R"({"id":1,"cmd":"plugin:window|set_theme","args":{"theme":"dark"}})";

TEST_F(Program, ThemeSetByTheReleaseOriginIsWhatTheCloseRecords) {
    const int code = run_program([](shell::App& app) {
        const auto reply = call(RELEASE_PAGE, SET_DARK);
        EXPECT_TRUE(reply.ok) << reply.payload;
        EXPECT_EQ(app.window("main")->theme().value_or(shell::Theme::Light), shell::Theme::Dark);
        close_main_window();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_text(config_dir() / ".window-theme"), "dark");
}

TEST_F(Program, ThemeCallFromAnotherOriginIsRefusedAndTheCloseRecordsLight) {
    const int code = run_program([](shell::App& app) {
        const auto reply = call("http://127.0.0.1:47301/workspace", SET_DARK);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.payload, "Command plugin:window|set_theme not allowed by ACL");
        EXPECT_EQ(app.window("main")->theme().value_or(shell::Theme::Dark), shell::Theme::Light);
        close_main_window();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_text(config_dir() / ".window-theme"), "light");
}

// Child processes of this process with the given executable name, as the system lists them now.
int children_named(const wchar_t* name) {
    const shell::win32::unique_file snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, name) == 0) ++count;
    }
    return count;
}

std::vector<std::string> fake_browser_calls() {
    std::ifstream in(std::filesystem::path(tarnwick::test::windows_path(TARNWICK_FAKE_OPEN_LOG)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(Program, NewWindowsForWebAddressesReachTheDefaultBrowserAndNothingElseStartsAnything) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(tarnwick::test::windows_path(TARNWICK_FAKE_OPEN_LOG)), ec);
    const int code = run_program([](shell::App&) {
        auto* view = tarnwick::test::view_of("main");
        // The page asks once it is shown.
        ASSERT_TRUE(tarnwick::test::wait_for_page_shown(0, RELEASE_PAGE));
        for (const char* url : {"mailto:someone@example.test", "data:text/html,<p>x</p>", "file:///C:/windows/win.ini",
                                "", "about:blank"}) {
            EXPECT_TRUE(view->simulate_new_window(url)) << url;
            EXPECT_EQ(children_named(L"rundll32.exe"), 0) << url;
        }
        for (const char* url : {"HTTP://EXAMPLE.TEST", "https://example.test/a?b=c#d"}) {
            EXPECT_TRUE(view->simulate_new_window(url)) << url;
        }
        // Each one is started through rundll32, whose handler passes it on to the desktop's opener.
        const std::vector<std::string> expected = {"1 http://example.test/", "1 https://example.test/a?b=c#d"};
        EXPECT_TRUE(tarnwick::test::pump_until([&] { return fake_browser_calls().size() >= expected.size(); }, 30s));
        std::vector<std::string> calls = fake_browser_calls();
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(view->current_url(), RELEASE_PAGE);
        close_main_window();
    });
    EXPECT_EQ(code, 0);
}

TEST_F(Program, FileNavigationsAreCancelledAndThePageStays) {
    const int code = run_program([](shell::App&) {
        auto* view = tarnwick::test::view_of("main");
        EXPECT_EQ(view->current_url(), RELEASE_PAGE);
        EXPECT_FALSE(view->simulate_navigation("file:///C:/windows/win.ini"));
        EXPECT_FALSE(view->simulate_navigation("FILE:///c:/users"));
        EXPECT_EQ(view->current_url(), RELEASE_PAGE);
        EXPECT_TRUE(view->simulate_navigation("https://example.test/elsewhere"));
        EXPECT_EQ(view->current_url(), "https://example.test/elsewhere");
        close_main_window();
    });
    EXPECT_EQ(code, 0);
}

struct FatalCase {
    const wchar_t* mode;
    std::string diagnostic_start;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
    for (const wchar_t* m = c.mode; *m; ++m) *os << static_cast<char>(*m);
}

class FatalStart : public Program, public ::testing::WithParamInterface<FatalCase> {};

std::wstring fatal_program_command(const wchar_t* mode) {
    return L"\"" + tarnwick::test::windows_path(TARNWICK_FATAL_PROGRAM) + L"\" " + mode;
}

// Wine (8.0 at least) enters the exception dispatcher of a debugged process with a zero frame pointer
// in the frame its unwinder restores, so unwinding a C++ exception through any frame that keeps one
// (every frame of a debug build) faults over and over inside the unwinder: under a debugger there the
// exception never reaches its catch, and the process dies of a stack overflow instead.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The debugger's view of a child that ends by fail-fast: the last exception it sees.
tarnwick::test::DebuggedException last_exception_when_debugged(const wchar_t* mode) {
    const auto debugged = tarnwick::test::run_debugged(fatal_program_command(mode));
    EXPECT_EQ(debugged.error, "");
    EXPECT_EQ(debugged.exit_code, STATUS_STACK_BUFFER_OVERRUN_CODE) << std::hex << debugged.exit_code;
    EXPECT_FALSE(debugged.exceptions.empty());
    return debugged.exceptions.empty() ? tarnwick::test::DebuggedException{} : debugged.exceptions.back();
}

TEST_P(FatalStart, EndsWithTheDiagnosticAndTheFastFailStatusAndWritesNothing) {
    const auto result =
        tarnwick::test::run_with_stderr_pipe(tarnwick::test::windows_path(TARNWICK_FATAL_PROGRAM), GetParam().mode);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_code, STATUS_STACK_BUFFER_OVERRUN_CODE) << std::hex << result.exit_code;
    EXPECT_TRUE(result.standard_error.starts_with(GetParam().diagnostic_start)) << result.standard_error;
    EXPECT_TRUE(result.standard_error.ends_with("\n")) << result.standard_error;
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1);
    EXPECT_EQ(persisted_files(), std::vector<std::string>{});

    // A debugger, or a crash report, sees the reason in the exception: FAST_FAIL_FATAL_APP_EXIT. Where
    // Wine cannot let a debugger follow the thrown exception, fatal_wine_test.py checks the code instead.
    if (std::wstring_view(GetParam().mode).starts_with(L"throw-") && under_wine()) return;
    const auto last = last_exception_when_debugged(GetParam().mode);
    EXPECT_EQ(last.code, STATUS_STACK_BUFFER_OVERRUN_CODE) << std::hex << last.code;
    EXPECT_EQ(last.parameters, std::vector<ULONG_PTR>{7});
}

INSTANTIATE_TEST_SUITE_P(
    Program, FatalStart,
    ::testing::Values(
        FatalCase{L"build-error", "error while building the Tarnwick desktop app: could not create the message window"},
        FatalCase{L"no-main-window",
                  "the application's configuration file must define the main window, labelled \"main\"\n"},
        FatalCase{L"unresolvable-page", "error while running setup hook: invalid page address for window main: "},
        FatalCase{L"throw-setup", "uncaught exception in the setup hook: thrown by the setup fixture\n"},
        FatalCase{L"throw-posted-task", "uncaught exception in a posted task: thrown by the posted-task fixture\n"},
        FatalCase{L"throw-window-event",
                  "uncaught exception in a window-event hook: thrown by the window-event fixture\n"},
        FatalCase{L"throw-run-event", "uncaught exception in the run-event hook: thrown by the run-event fixture\n"},
        FatalCase{L"throw-plugin-init",
                  "uncaught exception in the initialisation of plug-in thrower: thrown by the plugin-init fixture\n"},
        FatalCase{
            L"throw-plugin-run-event",
            "uncaught exception in the run-event hook of plug-in thrower: thrown by the plugin-run-event fixture\n"}),
    [](const auto& tested) {
        std::string name;
        for (const wchar_t* c = tested.param.mode; *c; ++c) {
            if (*c != L'-') name += static_cast<char>(*c);
        }
        return name;
    });

} // namespace
