// The program's own assembly with one more plug-in whose share of the final exit event takes a
// minute, so a test can signal the program while it is exiting. It says "exiting" on standard
// output when that share begins.
#include <chrono>
#include <cstdio>
#include <thread>
#include <variant>

#include "src/assembly.hpp"
#include "src/window/theme_memory.hpp"

int main() {
    shell::Plugin slow;
    slow.name = "slow-exit";
    slow.on_run_event = [](shell::App&, const shell::RunEvent& event) {
        if (!std::holds_alternative<shell::run_event::Exit>(event)) return;
        std::puts("exiting");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::minutes(1));
    };
    shell::Builder builder = tarnwick::assemble();
    builder.plugin(std::move(slow));
    auto app = builder.build(tarnwick::make_context());
    if (!app) shell::fatal("error while building the Tarnwick desktop app: " + app.error().describe());
    app->run(tarnwick::handle_run_event);
}
