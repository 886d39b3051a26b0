#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "common/engine_settings.hpp"
#include "gtk/gobject_ptr.hpp"
#include "shell/config.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

// Web contexts by data location: every window that keeps its data in one place shares one
// context, as WebKit wants; private windows get one each.
class WebContexts {
public:
    explicit WebContexts(std::string identifier) : m_identifier(std::move(identifier)) {}
    [[nodiscard]] GObjectPtr<WebKitWebContext> for_window(const WindowConfig& config);

private:
    std::string m_identifier;
    std::map<std::string, GObjectPtr<WebKitWebContext>> m_persistent;
};

// A web view with the engine settings resolved for the window (and the definition's user agent);
// floating, for the caller to pack.
[[nodiscard]] Result<WebKitWebView*> create_web_view(const EngineSettings& engine, const WindowConfig& config,
                                                     WebKitWebContext* context, WebKitUserContentManager* content);

} // namespace shell::gtk
