// Finding the WebView2 runtime without the SDK's loader. The registry value is Microsoft's documented
// detection; the folder layout and the library inside it are observed, not documented (see
// docs/ARCHITECTURE.md for the sources).

#include "win32/webview2/runtime.hpp"

#include <shlobj.h>
#include <knownfolders.h>
#include <objbase.h>

#include <array>
#include <system_error>

#include "shell/system_win32.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t LOADER_NAME[] = L"WebView2Loader.dll";
// The Evergreen runtime's client id with its updater.
constexpr wchar_t CLIENT_KEY[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The program is 64-bit only, so the runtime's library for x64.
constexpr wchar_t CLIENT_LIBRARY[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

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

// The installed runtime's version as its updater registered it, nullopt for none ("0.0.0.0" included).
std::optional<std::wstring> installed_webview2_version(HKEY root, REGSAM view) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, CLIENT_KEY, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
    const unique_hkey owned(key);
    std::array<wchar_t, 64> text{};
    DWORD size = sizeof text - sizeof(wchar_t); // room for the end a stored string may lack
    DWORD type = 0;
    const LSTATUS read = ::RegQueryValueExW(key, L"pv", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    if (read != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    std::wstring version(text.data());
    if (version.empty() || version == L"0.0.0.0") return std::nullopt;
    // A version names one folder: nothing that could climb out of the runtime's own.
    if (version == L"." || version == L".." || version.find_first_of(L"/\\:") != std::wstring::npos)
        return std::nullopt;
    return version;
}

} // namespace

std::optional<WebView2Runtime> find_webview2_runtime(const std::filesystem::path& program_folder) {
    // A deployment's own loader first, from our folder by full path: never one found elsewhere.
    if (const auto loader = program_folder / LOADER_NAME; is_file(loader)) {
        return WebView2Runtime{WebView2Runtime::Kind::Loader, loader};
    }
    // Per machine (registered in the 32-bit view), then per user.
    struct Install {
        HKEY root;
        REGSAM view;
        const KNOWNFOLDERID& folder;
    };
    const Install installs[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, FOLDERID_ProgramFilesX86},
                                {HKEY_CURRENT_USER, 0, FOLDERID_LocalAppData}};
    for (const Install& install : installs) {
        const auto version = installed_webview2_version(install.root, install.view);
        if (!version) continue;
        const auto base = known_folder(install.folder);
        if (!base) continue;
        const auto library = *base / L"Microsoft" / L"EdgeWebView" / L"Application" / *version / CLIENT_LIBRARY;
        if (is_file(library)) return WebView2Runtime{WebView2Runtime::Kind::Installed, library};
    }
    return std::nullopt;
}

} // namespace shell::win32
