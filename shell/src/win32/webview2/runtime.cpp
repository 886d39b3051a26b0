// Finding the WebView2 runtime without the SDK's loader, in the loader's order. What is documented by
// Microsoft and what was only observed is told apart in docs/ARCHITECTURE.md, with the sources.

#include "win32/webview2/runtime.hpp"

#include <shlobj.h>
#include <knownfolders.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <vector>

#include "shell/system_win32.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t LOADER_NAME[] = L"WebView2Loader.dll";
// The program is 64-bit only, so the runtime's library for x64.
constexpr wchar_t CLIENT_LIBRARY[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
// The loader's overrides: an environment variable, or a group policy named after it.
constexpr wchar_t FOLDER_VARIABLE[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr wchar_t FOLDER_POLICY[] = L"BrowserExecutableFolder";
constexpr wchar_t CHANNEL_VARIABLE[] = L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";
constexpr wchar_t CHANNEL_POLICY[] = L"ReleaseChannelPreference";
constexpr wchar_t POLICIES[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
constexpr wchar_t CLIENTS[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";

// The channels from the most stable: their client ids with the updater, and their folders.
struct Channel {
    const wchar_t* client;
    const wchar_t* folder;
};
constexpr std::array<Channel, 4> CHANNELS{{
    {L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"EdgeWebView"}, // the WebView2 Runtime
    {L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", L"Edge Beta"},
    {L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L"Edge Dev"},
    {L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", L"Edge SxS"}, // Canary
}};

bool is_file(const std::filesystem::path& path) {
    std::error_code unreadable;
    return std::filesystem::is_regular_file(path, unreadable);
}

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && raw) folder = std::filesystem::path(raw);
    ::CoTaskMemFree(raw);
    return folder;
}

// A variable's value; unset and empty alike are none.
std::optional<std::wstring> variable(const wchar_t* name) {
    std::wstring value(64, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return std::nullopt;
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

// A string value, or a number as its decimal text.
std::optional<std::wstring> registry_value(HKEY key, const wchar_t* name) {
    std::array<wchar_t, MAX_PATH + 1> text{};
    DWORD size = sizeof text - sizeof(wchar_t); // room for the end a stored string may lack
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, text.data(), sizeof number);
        return std::to_wstring(number);
    }
    if (type != REG_SZ) return std::nullopt;
    return std::wstring(text.data());
}

// A group policy for this program: the value named after our executable, else the one for every program ("*").
std::optional<std::wstring> policy(HKEY root, const wchar_t* setting, const std::wstring& program_name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, (std::wstring(POLICIES) + setting).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    const unique_hkey owned(key);
    for (const wchar_t* name : {program_name.c_str(), L"*"}) {
        if (auto value = registry_value(key, name); value && !value->empty()) return value;
    }
    return std::nullopt;
}

// The variable first, then the policy per machine, then per user.
std::optional<std::wstring> overridden(const wchar_t* name, const wchar_t* setting, const std::wstring& program_name) {
    if (auto value = variable(name)) return value;
    if (auto value = policy(HKEY_LOCAL_MACHINE, setting, program_name)) return value;
    return policy(HKEY_CURRENT_USER, setting, program_name);
}

// A channel's version as its updater registered it, nullopt for none ("0.0.0.0" included).
std::optional<std::wstring> registered_version(HKEY root, REGSAM view, const wchar_t* client) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, (std::wstring(CLIENTS) + client).c_str(), 0, KEY_QUERY_VALUE | view, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const unique_hkey owned(key);
    DWORD type = 0;
    std::array<wchar_t, 64> text{};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (::RegQueryValueExW(key, L"pv", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    std::wstring version(text.data());
    if (version.empty() || version == L"0.0.0.0") return std::nullopt;
    // A version names one folder: nothing that could climb out of the channel's own.
    if (version == L"." || version == L".." || version.find_first_of(L"/\\:") != std::wstring::npos)
        return std::nullopt;
    return version;
}

std::optional<std::filesystem::path> installed_library(const Channel& channel) {
    // Per machine (registered in the 32-bit view), then per user.
    struct Install {
        HKEY root;
        REGSAM view;
        const KNOWNFOLDERID& folder;
    };
    const Install installs[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, FOLDERID_ProgramFilesX86},
                                {HKEY_CURRENT_USER, 0, FOLDERID_LocalAppData}};
    for (const Install& install : installs) {
        const auto version = registered_version(install.root, install.view, channel.client);
        if (!version) continue;
        const auto base = known_folder(install.folder);
        if (!base) continue;
        const auto library = *base / L"Microsoft" / channel.folder / L"Application" / *version / CLIENT_LIBRARY;
        if (is_file(library)) return library;
    }
    return std::nullopt;
}

} // namespace

std::optional<WebView2Runtime> find_webview2_runtime(const std::filesystem::path& program) {
    const std::filesystem::path program_folder = program.parent_path();
    const std::wstring program_name = program.filename().wstring();
    // A deployment's own loader first, from our folder by full path: never one found elsewhere. It applies the
    // overrides below itself.
    if (const auto loader = program_folder / LOADER_NAME; is_file(loader)) {
        return WebView2Runtime{WebView2Runtime::Kind::Loader, loader};
    }
    // A folder named by an override is the runtime, relative to our folder unless absolute; without the library
    // there is no runtime, as the loader answers, whatever is installed.
    if (const auto folder = overridden(FOLDER_VARIABLE, FOLDER_POLICY, program_name)) {
        std::filesystem::path named(*folder);
        if (named.is_relative()) named = program_folder / named;
        const auto library = named / CLIENT_LIBRARY;
        if (!is_file(library)) return std::nullopt;
        return WebView2Runtime{WebView2Runtime::Kind::Fixed, library};
    }
    // The channels from the most stable, or from the least where the preference is 1.
    const bool least_stable_first = overridden(CHANNEL_VARIABLE, CHANNEL_POLICY, program_name) == L"1";
    std::vector<Channel> order(CHANNELS.begin(), CHANNELS.end());
    if (least_stable_first) std::ranges::reverse(order);
    for (const Channel& channel : order) {
        if (const auto library = installed_library(channel))
            return WebView2Runtime{WebView2Runtime::Kind::Installed, *library};
    }
    return std::nullopt;
}

} // namespace shell::win32
