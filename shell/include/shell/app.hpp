#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/resources.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"

namespace shell {

class App;
class Backend;
struct AppCore;

using RunEventHook = std::function<void(App&, const RunEvent&)>;

// A handle to the application; copies share it. Made by `Builder::build`.
class App {
public:
    [[nodiscard]] Window* window(std::string_view label) const;
    [[nodiscard]] std::vector<Window*> windows() const;
    [[nodiscard]] const AppConfig& config() const;
    // The per-user application configuration directory (not created).
    [[nodiscard]] Result<std::filesystem::path> config_dir() const;
    // The per-user runtime directory of the session.
    [[nodiscard]] Result<std::filesystem::path> runtime_dir() const;
    [[nodiscard]] Result<std::vector<Monitor>> monitors() const;
    [[nodiscard]] Resources& resources() const;

    // Runs the event loop; the process exits from inside it.
    [[noreturn]] void run(RunEventHook hook) const;
    // Queues `fn` to run on the main thread; callable from any thread.
    void run_on_main(std::function<void()> fn) const;
    // Asks the loop to end with `code`.
    void exit(int code) const;
    // Releases the application's resources; the last thing done before the process ends.
    void cleanup_before_exit() const;

private:
    friend struct AppCore;
    explicit App(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
    std::shared_ptr<AppCore> m_core;
};

// Ends the process at once with fatal code 7 after writing `message` to standard error:
// no clean-up, no exit handlers, no file writes.
[[noreturn]] void fatal(std::string_view message);

} // namespace shell
