#include "src/session/single_instance.hpp"

#include <utility>

#include "shell/utf.hpp"
#include "shell/window.hpp"
#include "tarnwick/identity.hpp"

namespace tarnwick {
namespace {

void append_bytes(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

GuardNames guard_names(std::string_view identifier) {
    const std::string id(identifier);
    return GuardNames{id + "-sim", id + "-sic", id + "-siw"};
}

std::vector<std::uint8_t> encode_handoff_payload(std::string_view working_directory,
                                                 std::span<const std::string> arguments) {
    std::vector<std::uint8_t> payload;
    append_bytes(payload, working_directory);
    for (const std::string& argument : arguments) {
        payload.push_back(0x00);
        append_bytes(payload, argument);
    }
    return payload;
}

std::optional<HandOff> decode_handoff_message(std::uint64_t data_id, const std::uint8_t* data, std::uint32_t size) {
    if (data_id != HANDOFF_DATA_ID && data_id != LEGACY_HANDOFF_DATA_ID) return std::nullopt;

    std::string_view bytes;
    if (data != nullptr) bytes = std::string_view(reinterpret_cast<const char*>(data), size);
    char separator = '\0';
    if (data_id == LEGACY_HANDOFF_DATA_ID) {
        bytes = bytes.substr(0, bytes.find('\0'));
        separator = '|';
    }

    // Decoding never produces the separator from anything but itself, so decoding first and
    // splitting after gives the same fields as the other way round.
    std::vector<std::string> fields = split(shell::utf8_lossy(bytes), separator);
    HandOff hand_off;
    hand_off.working_directory = std::move(fields.front());
    hand_off.arguments.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
    return hand_off;
}

std::uintptr_t deliver_handoff(shell::App& app, const HandOffCallback& callback, std::uint64_t data_id,
                               const std::uint8_t* data, std::uint32_t size) noexcept {
    try {
        if (std::optional<HandOff> hand_off = decode_handoff_message(data_id, data, size); hand_off && callback) {
            callback(app, std::move(hand_off->arguments), std::move(hand_off->working_directory));
        }
    } catch (...) {
        // A callback's failure stays in the running instance; the sender only learns it was received.
    }
    return 1;
}

shell::Plugin make_single_instance_plugin(HandOffCallback callback) {
    shell::Plugin plugin;
    plugin.name = std::string(SINGLE_INSTANCE_PLUGIN_NAME);
    plugin.init = [callback = std::move(callback)](shell::App& app) -> shell::Result<void> {
        return init_single_instance_guard(app, callback);
    };
    return plugin;
}

void bring_main_window_forward(shell::App& app, const std::vector<std::string>& /*args*/, const std::string& /*cwd*/) {
    shell::Window* window = app.window(identity::MAIN_WINDOW_LABEL);
    if (window == nullptr) return;
    // Each request is independent: one failing must not keep the window from the others.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

} // namespace tarnwick
