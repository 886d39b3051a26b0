#include <string>

#include "src/session/window_state.hpp"

namespace tarnwick {
namespace {

// "flags": an optional unsigned integer; absent or null means every property.
shell::Result<PropertyMask> flags_argument(const nlohmann::json& args) {
    if (!args.is_object()) return PROP_ALL;
    const auto it = args.find("flags");
    if (it == args.end() || it->is_null()) return PROP_ALL;
    const nlohmann::json& flags = *it;
    if (!flags.is_number_integer() || (!flags.is_number_unsigned() && flags.get<std::int64_t>() < 0))
        return shell::fail("Invalid \"flags\" argument: expected an unsigned integer");
    const auto value =
        flags.is_number_unsigned() ? flags.get<std::uint64_t>() : static_cast<std::uint64_t>(flags.get<std::int64_t>());
    if (value > PROP_ALL) return shell::fail("Invalid state flags bits: " + std::to_string(value));
    return static_cast<PropertyMask>(value);
}

shell::Result<nlohmann::json> as_command_result(const shell::Result<void>& result) {
    if (!result) return shell::error_of(result);
    return nlohmann::json(nullptr);
}

} // namespace

shell::Result<nlohmann::json> save_window_state_command(WindowRecordStore& store, const StoreHost& host,
                                                        const nlohmann::json& args) {
    const auto flags = flags_argument(args);
    if (!flags) return shell::error_of(flags);
    return as_command_result(save_state_file(store, host, *flags));
}

shell::Result<nlohmann::json> restore_state_command(WindowRecordStore& store, const StoreHost& host,
                                                    const nlohmann::json& args) {
    const auto flags = flags_argument(args);
    if (!flags) return shell::error_of(flags);
    const auto label = args.is_object() ? args.find("label") : args.end();
    if (!args.is_object() || label == args.end() || !label->is_string())
        return shell::fail("Invalid \"label\" argument: expected a string");
    const auto& wanted = label->get_ref<const std::string&>();
    shell::Window* window = nullptr;
    if (host.windows) {
        for (auto* open : host.windows()) {
            if (open->label() == wanted) {
                window = open;
                break;
            }
        }
    }
    if (window == nullptr) return shell::fail("Couldn't find window with label: " + wanted);
    return as_command_result(apply_saved_state(store, *window, *flags, host));
}

nlohmann::json filename_command(const WindowRecordStore& store) { return store.settings().filename; }

} // namespace tarnwick
