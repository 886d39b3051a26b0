#include <memory>
#include <utility>

#include "common/app_core.hpp"
#include "common/bridge_protocol.hpp"

namespace shell {

void AppCore::on_bridge_call(Window& window, BridgeCall call) {
    // Fails closed: whatever throws on the way refuses the call, and the shell goes on.
    auto reply = std::make_shared<BridgeReply>(std::move(call.reply));
    call.reply = [reply](Result<nlohmann::json> result) {
        // Once: the page's promise settles one way.
        BridgeReply settle = std::move(*reply);
        *reply = nullptr;
        if (settle) settle(std::move(result));
    };
    try {
        dispatch_bridge_call(window, std::move(call));
    } catch (const std::exception& e) {
        if (*reply) std::exchange(*reply, nullptr)(fail(std::string("command failed: ") + e.what()));
    } catch (...) {
        if (*reply) std::exchange(*reply, nullptr)(fail("command failed"));
    }
}

void AppCore::dispatch_bridge_call(Window& window, BridgeCall call) {
    auto parsed = parse_bridge_message(call.message);
    if (!parsed) {
        call.reply(error_of(parsed));
        return;
    }
    // Deny by default: a call that names a command meets the grant first, whatever else it carries.
    // One without a command key fails to decode below and so never runs.
    if (const std::string* command = bridge_command_key(*parsed)) {
        const CallOrigin origin{*command, window.label(), window.label(), call.origin_page};
        if (auto allowed = check_call(grant, origin, config.release_base); !allowed) {
            call.reply(error_of(allowed));
            return;
        }
    }
    auto message = decode_parsed_bridge_message(std::move(*parsed));
    if (!message) {
        call.reply(error_of(message));
        return;
    }

    const std::string& key = message->cmd;
    if (auto named = parse_command_key(key)) {
        for (auto& plugin : plugins) {
            if (plugin.name != named->plugin) continue;
            auto found = plugin.commands.find(std::string(named->command));
            if (found == plugin.commands.end()) break;
            const Command& command = found->second;
            if (command.on_main_thread()) {
                App handle = app();
                call.reply(command.run(handle, window, message->args));
                return;
            }
            // Plug-in commands run on the one worker, in the order they came; the reply comes back
            // to the main thread.
            run_on_worker([weak = weak_from_this(), &window, command, args = std::move(message->args),
                           reply = std::move(call.reply)]() mutable {
                auto self = weak.lock();
                if (!self) return;
                App handle = self->app();
                Result<nlohmann::json> result = fail("command failed");
                try {
                    result = command.run(handle, window, args);
                } catch (const std::exception& e) {
                    result = fail(std::string("command failed: ") + e.what());
                } catch (...) {}
                self->backend->post([reply = std::move(reply), result = std::move(result)] { reply(result); });
            });
            return;
        }
    }
    call.reply(fail("command " + key + " not found"));
}

} // namespace shell
