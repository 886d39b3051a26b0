#include <memory>
#include <thread>
#include <utility>

#include "common/app_core.hpp"
#include "common/bridge_protocol.hpp"

namespace shell {

namespace {

constexpr std::string_view WINDOW_GROUP = "plugin:window|";

// The window group that the shell itself offers; carried out on the main thread.
Result<nlohmann::json> run_window_command(ShellWindow& window, std::string_view name, const nlohmann::json& args) {
    NativeWindow* native = window.native();
    if (!native) return fail("the window " + window.label() + " is closed");
    if (name == "set_theme") {
        auto theme = parse_theme_args(args);
        if (!theme) return std::unexpected(theme.error());
        if (auto done = native->set_theme(*theme); !done) return std::unexpected(done.error());
        return nullptr;
    }
    if (name == "set_background_color") {
        auto color = parse_color_args(args);
        if (!color) return std::unexpected(color.error());
        if (auto done = native->set_background_color(*color); !done) return std::unexpected(done.error());
        return nullptr;
    }
    return fail("command " + std::string(WINDOW_GROUP) + std::string(name) + " not found");
}

} // namespace

void AppCore::on_bridge_call(ShellWindow& window, BridgeCall call) {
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

void AppCore::dispatch_bridge_call(ShellWindow& window, BridgeCall call) {
    auto parsed = parse_bridge_message(call.message);
    if (!parsed) {
        call.reply(std::unexpected(parsed.error()));
        return;
    }
    // Deny by default: a call that names a command meets the grant first, whatever else it carries.
    // One without a command key fails to decode below and so never runs.
    if (const std::string* command = bridge_command_key(*parsed)) {
        const CallOrigin origin{*command, window.label(), window.label(), call.origin_page};
        if (auto allowed = check_call(grant, origin, config.release_base); !allowed) {
            call.reply(std::unexpected(allowed.error()));
            return;
        }
    }
    auto message = decode_parsed_bridge_message(std::move(*parsed));
    if (!message) {
        call.reply(std::unexpected(message.error()));
        return;
    }

    const std::string& key = message->cmd;
    if (key.starts_with(WINDOW_GROUP)) {
        call.reply(run_window_command(window, std::string_view(key).substr(WINDOW_GROUP.size()), message->args));
        return;
    }

    // "plugin:" name "|" command: plug-in commands run on a worker thread of their own.
    const auto bar = key.find('|');
    if (key.starts_with("plugin:") && bar != std::string::npos) {
        const std::string plugin_name = key.substr(7, bar - 7);
        const std::string command_name = key.substr(bar + 1);
        for (auto& plugin : plugins) {
            if (plugin.name != plugin_name) continue;
            auto found = plugin.commands.find(command_name);
            if (found == plugin.commands.end()) break;
            std::thread([self = shared_from_this(), command = found->second, args = std::move(message->args),
                         reply = std::move(call.reply)]() mutable {
                App handle = self->app();
                Result<nlohmann::json> result = fail("command failed");
                try {
                    result = command(handle, args);
                } catch (const std::exception& e) {
                    result = fail(std::string("command failed: ") + e.what());
                } catch (...) {}
                self->backend->post([reply = std::move(reply), result = std::move(result)] { reply(result); });
            }).detach();
            return;
        }
    }
    call.reply(fail("command " + key + " not found"));
}

} // namespace shell
