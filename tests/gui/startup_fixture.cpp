// The real start-up with a test-only context, for the fatal paths a built-in configuration never takes.
//   startup_fixture no-main       the only definition is labelled "Main"
//   startup_fixture setup-error   the main window's page address cannot be resolved
//   startup_fixture throw-WHERE   one more hook throws (tests/support/throwing_hook.hpp)

#include <string_view>

#include "src/assembly.hpp"
#include "throwing_hook.hpp"

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode.starts_with("throw-")) tarnwick::test::start_with_a_throwing_hook(mode.substr(6));
    tarnwick::start([mode] {
        shell::Context context = tarnwick::make_context();
        auto& main = context.config.windows.front();
        if (mode == "no-main") main.label = "Main";
        if (mode == "setup-error") main.url = shell::AppPath{"http://[::1"};
        return context;
    });
}
