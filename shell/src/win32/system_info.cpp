#include "system_info.hpp"

#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>
#include <objbase.h>

#include "dpi.hpp"
#include "shell/system_win32.hpp"

namespace shell::win32 {

namespace {

Result<std::filesystem::path> app_data_dir(REFKNOWNFOLDERID folder, const std::string& identifier) {
    // The identifier names one folder: nothing that could climb out of the parent.
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find_first_of("/\\:*?\"<>|") != std::string::npos) {
        return fail("the application identifier is not a folder name: " + identifier);
    }
    auto name = widen(identifier);
    if (!name) return error_of(name);

    PWSTR raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &raw);
    struct FreeTaskMemory {
        void operator()(void* p) const { ::CoTaskMemFree(p); }
    };
    unique_handle<void*, FreeTaskMemory> owned(raw);
    if (FAILED(result) || !raw) return fail_hresult("could not find the application data folder", result);
    return std::filesystem::path(raw) / *name;
}

} // namespace

Result<std::filesystem::path> roaming_app_data_dir(const std::string& identifier) {
    return app_data_dir(FOLDERID_RoamingAppData, identifier);
}

Result<std::filesystem::path> local_app_data_dir(const std::string& identifier) {
    return app_data_dir(FOLDERID_LocalAppData, identifier);
}

Result<std::filesystem::path> temp_dir() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return fail_last_error("could not find the temporary folder");
    return std::filesystem::path(std::wstring(buffer, length));
}

Result<std::vector<Monitor>> list_monitors() {
    std::vector<HMONITOR> handles;
    auto collect = [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        return TRUE;
    };
    if (!::EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&handles))) {
        return fail_last_error("could not list the monitors");
    }
    std::vector<Monitor> monitors;
    for (HMONITOR handle : handles) {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (!::GetMonitorInfoW(handle, &info)) return fail_last_error("could not read a monitor");
        const RECT& r = info.rcMonitor;
        Monitor monitor;
        monitor.name = narrow(info.szDevice, Conversion::Lossy).value_or(std::string{});
        monitor.position = {r.left, r.top};
        monitor.size = {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
        monitor.scale_factor = static_cast<double>(dpi_for_monitor(handle)) / DEFAULT_DPI;
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

} // namespace shell::win32
