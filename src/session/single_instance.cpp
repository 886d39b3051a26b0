#include "src/session/single_instance.hpp"

#include <memory>
#include <utility>
#include <variant>

#include "shell/utf.hpp"
#include "shell/window.hpp"
#include "tarnwick/identity.hpp"

namespace tarnwick {
namespace {

void append_bytes(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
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

HandOff::HandOff(std::string text, char separator) : m_text(std::move(text)), m_separator(separator) {}

std::string_view HandOff::working_directory() const {
    const std::string_view text = m_text;
    return text.substr(0, text.find(m_separator));
}

HandOff::Arguments HandOff::arguments() const {
    Arguments arguments;
    const std::string_view text = m_text;
    if (const std::size_t first = text.find(m_separator); first != std::string_view::npos) {
        arguments.m_rest = text.substr(first + 1);
        arguments.m_separator = m_separator;
        arguments.m_present = true;
    }
    return arguments;
}

std::vector<std::string> HandOff::argument_list() const {
    std::vector<std::string> list;
    for (const std::string_view argument : arguments()) list.emplace_back(argument);
    return list;
}

HandOff::Arguments::iterator::iterator(std::string_view rest, char separator)
    : m_rest(rest), m_separator(separator), m_end(false) {
    m_field = m_rest.substr(0, m_rest.find(m_separator));
}

HandOff::Arguments::iterator& HandOff::Arguments::iterator::operator++() {
    if (m_field.size() == m_rest.size()) {
        // The last field: nothing follows it, not even an empty one.
        *this = iterator();
        return *this;
    }
    m_rest.remove_prefix(m_field.size() + 1);
    m_field = m_rest.substr(0, m_rest.find(m_separator));
    return *this;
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
    return HandOff(shell::utf8_lossy(bytes), separator);
}

std::uintptr_t deliver_handoff(shell::App& app, const HandOffCallback& callback, std::uint64_t data_id,
                               const std::uint8_t* data, std::uint32_t size, std::uint32_t cap) noexcept {
    // No launch sends more; what does is not read at all.
    if (size > cap) return HANDOFF_REFUSED;
    try {
        if (std::optional<HandOff> hand_off = decode_handoff_message(data_id, data, size); hand_off && callback) {
            callback(app, *hand_off);
        }
    } catch (...) {
        // A callback's failure stays in the running instance; the sender only learns it was received.
    }
    return 1;
}

shell::Plugin make_single_instance_plugin(HandOffCallback callback) {
    shell::Plugin plugin;
    plugin.name = std::string(SINGLE_INSTANCE_PLUGIN_NAME);
    auto exit_notice = std::make_shared<ExitNotice>();
    plugin.init = [callback = std::move(callback), exit_notice](shell::App& app) -> shell::Result<void> {
        auto notice = init_single_instance_guard(app, callback);
        if (!notice) return shell::error_of(notice);
        *exit_notice = std::move(*notice);
        return {};
    };
    // Once the exit has begun the instance takes no more hand-offs: a later launch then takes its place.
    plugin.on_run_event = [exit_notice](shell::App&, const shell::RunEvent& event) {
        if (std::holds_alternative<shell::run_event::ExitRequested>(event) && *exit_notice) {
            const ExitNotice notice = std::exchange(*exit_notice, nullptr);
            notice();
        }
    };
    return plugin;
}

void bring_main_window_forward(shell::App& app, const HandOff& /*hand_off*/) {
    shell::Window* window = app.window(identity::MAIN_WINDOW_LABEL);
    if (window == nullptr) return;
    // Each request is independent: one failing must not keep the window from the others.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

} // namespace tarnwick
