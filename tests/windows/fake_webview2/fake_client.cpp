#include "fake_client.hpp"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fakewv {
namespace {

template <class F>
F entry(const char* name) {
    auto* f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module(), name)));
    if (!f) throw std::runtime_error(std::string("the fake WebView2 runtime has no ") + name);
    return f;
}

} // namespace

HMODULE module() {
    static HMODULE loaded = [] {
        wchar_t program[MAX_PATH];
        ::GetModuleFileNameW(nullptr, program, MAX_PATH);
        const auto path = std::filesystem::path(program).parent_path() / L"WebView2Loader.dll";
        HMODULE m = ::LoadLibraryW(path.c_str());
        if (!m) throw std::runtime_error("the fake WebView2 runtime is not beside the test program");
        return m;
    }();
    return loaded;
}

void configure(const std::string& options) { entry<void (*)(const char*)>("FakeWebView2_Configure")(options.c_str()); }

std::string command(const std::string& line) {
    auto run = entry<int (*)(const char*, char*, int)>("FakeWebView2_Command");
    std::string reply(4096, '\0');
    const int n = run(line.c_str(), reply.data(), static_cast<int>(reply.size()));
    reply.resize(std::min<std::size_t>(static_cast<std::size_t>(n), reply.size() - 1));
    return reply;
}

std::size_t log_size() { return static_cast<std::size_t>(entry<int (*)()>("FakeWebView2_LogSize")()); }

std::vector<std::string> log(std::size_t first) {
    auto read = entry<int (*)(int, char*, int)>("FakeWebView2_Log");
    const int size = read(static_cast<int>(first), nullptr, 0);
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    read(static_cast<int>(first), text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(size));
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

HWND window() { return entry<HWND (*)()>("FakeWebView2_Window")(); }

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

} // namespace fakewv
