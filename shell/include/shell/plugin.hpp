#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/events.hpp"
#include "shell/result.hpp"

namespace shell {

class App;
class Window;

// A command offered over the script bridge. Plug-in commands run on worker threads.
using Command = std::function<Result<nlohmann::json>(App&, const nlohmann::json& args)>;

struct Plugin {
    std::string name;
    std::function<Result<void>(App&)> init;
    std::function<void(Window&)> on_window_created;
    std::function<void(App&, const RunEvent&)> on_run_event;
    std::map<std::string, Command> commands; // by command name; keyed "plugin:" name "|" command
};

} // namespace shell
