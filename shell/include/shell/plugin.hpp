#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/events.hpp"
#include "shell/result.hpp"

namespace shell {

class App;
class Window;

// A command offered over the script bridge. Most run on the shell's one worker thread, in the
// order they were called; one made `for_window` runs on the main thread with the window whose
// page called it.
class Command {
public:
    using Run = std::function<Result<nlohmann::json>(App&, const nlohmann::json& args)>;
    using RunForWindow = std::function<Result<nlohmann::json>(Window& caller, const nlohmann::json& args)>;

    Command() = default;
    template <class F>
    requires std::is_invocable_r_v<Result<nlohmann::json>, F&, App&, const nlohmann::json&> Command(F run)
        : m_run(std::move(run)) {}

    [[nodiscard]] static Command for_window(RunForWindow run) {
        Command command;
        command.m_for_window = std::move(run);
        return command;
    }

    [[nodiscard]] bool on_main_thread() const { return static_cast<bool>(m_for_window); }
    // A worker command's run.
    Result<nlohmann::json> operator()(App& app, const nlohmann::json& args) const { return m_run(app, args); }
    // Either kind's run, on its thread.
    Result<nlohmann::json> run(App& app, Window& caller, const nlohmann::json& args) const {
        return m_for_window ? m_for_window(caller, args) : m_run(app, args);
    }

private:
    Run m_run;
    RunForWindow m_for_window;
};

struct Plugin {
    std::string name;
    std::function<Result<void>(App&)> init;
    std::function<void(Window&)> on_window_created;
    std::function<void(App&, const RunEvent&)> on_run_event;
    std::map<std::string, Command> commands; // by command name; keyed "plugin:" name "|" command
};

// A command's key as the page names it: "plugin:" plug-in "|" command.
struct CommandKey {
    std::string_view plugin;
    std::string_view command;
};

// The key of `command` of `plugin`.
[[nodiscard]] std::string command_key(std::string_view plugin, std::string_view command);
// The one reading of a key, for the grant and the dispatcher: both names non-empty, or none.
[[nodiscard]] std::optional<CommandKey> parse_command_key(std::string_view key);

} // namespace shell
