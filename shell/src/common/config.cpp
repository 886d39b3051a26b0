#include "shell/config.hpp"

namespace shell {

std::string Version::text() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

Result<Url> resolve_page_address(const PageRef& page, const Url& release_base) {
    if (const auto* url = std::get_if<Url>(&page)) return *url;
    const auto& path = std::get<AppPath>(page).path;
    if (path == "index.html") return release_base;
    return release_base.join(path);
}

} // namespace shell
