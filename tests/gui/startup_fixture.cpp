// The real start-up with a test-only context, for the fatal paths a built-in configuration never takes.
//   startup_fixture no-main       the only definition is labelled "Main"
//   startup_fixture setup-error   the main window's page address cannot be resolved

#include <string_view>

#include "src/assembly.hpp"

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    tarnwick::start([mode] {
        shell::Context context = tarnwick::make_context();
        auto& main = context.config.windows.front();
        if (mode == "no-main") main.label = "Main";
        if (mode == "setup-error") main.url = shell::AppPath{"http://[::1"};
        return context;
    });
}
