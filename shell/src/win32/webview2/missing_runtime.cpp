#include "win32/webview2/missing_runtime.hpp"

#include <array>
#include <string>
#include <vector>

#include "shell/system_win32.hpp"

namespace shell::win32 {
namespace {

// The build's one download address, which the installer offers too.
constexpr wchar_t DOWNLOAD_PAGE[] = L"" TARNWICK_WEBVIEW2_DOWNLOAD;

struct Question {
    std::wstring caption;
    std::wstring text;
    int answer = 0;
};

DWORD WINAPI ask(void* data) {
    auto* question = static_cast<Question*>(data);
    question->answer = ::MessageBoxW(nullptr, question->text.c_str(), question->caption.c_str(),
                                     MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND);
    return 0;
}

// As the program opens links: rundll32 from the system folder (never one found in the current folder),
// not waited for.
void open_download_page() {
    std::vector<wchar_t> folder(MAX_PATH);
    UINT length = 0;
    for (;;) {
        length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) return;
        if (length < folder.size()) break;
        folder.resize(length);
    }
    const std::wstring application = std::wstring(folder.data(), length) + L"\\rundll32.exe";
    std::wstring command_line = std::wstring(L"rundll32 url.dll,FileProtocolHandler ") + DOWNLOAD_PAGE;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return;
    const unique_kernel_handle thread(process.hThread), child(process.hProcess);
}

} // namespace

void offer_webview2_runtime_download(HWND window) {
    Question question;
    std::array<wchar_t, 256> title{};
    if (window) ::GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
    question.caption = title.data();
    const std::wstring product = question.caption.empty() ? std::wstring(L"This program") : question.caption;
    question.text = product + L" needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
                              L"computer.\r\n\r\nOpen Microsoft's download page for it now?";
    // The box runs its own message loop. On this thread that loop would dispatch to our windows: a later
    // launch's hand-off, the session's end (which saves), timers and posted work would all run under it. So
    // the box gets a thread of its own, and this one waits without dispatching anything.
    const unique_kernel_handle asker(::CreateThread(nullptr, 0, ask, &question, 0, nullptr));
    if (!asker) return;
    ::WaitForSingleObject(asker.get(), INFINITE);
    if (question.answer == IDYES) open_download_page();
}

} // namespace shell::win32
