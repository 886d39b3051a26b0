#include "common/app_core.hpp"

namespace shell {

void AppCore::on_bridge_call(ShellWindow& window, BridgeCall call) {
    (void)window;
    call.reply(fail("the script bridge is not available yet"));
}

} // namespace shell
