// Sends one raw hand-off message to a running instance and prints its answer, so tests can
// speak the protocol without a second copy of the program.
//
//   handoff_send (--socket PATH | --runtime-dir DIR [--identifier ID])
//                [--data-id N] [--null] [--size N] [--find-timeout-ms N] [--timeout-ms N]
//                [--bytes-file PATH | --raw TEXT | --fields FIELD...]
//
// --fields joins its fields with 0x00, as a later launch does; --null sends no bytes (a null
// lpData) with cbData from --size. Exit: 0 answered, 2 no listener found, 3 no answer in time,
// 4 closed unanswered, 64 usage.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "src/session/handoff_transport_posix.hpp"
#include "src/session/single_instance.hpp"

namespace {

int usage(const char* problem) {
    std::fprintf(stderr, "handoff_send: %s\n", problem);
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarnwick;
    std::filesystem::path socket_path, runtime_dir;
    std::string identifier = "com.tarnwick.desktop";
    std::uint64_t data_id = HANDOFF_DATA_ID;
    bool null_data = false;
    std::optional<std::uint32_t> size;
    long find_timeout_ms = 0, timeout_ms = SEND_TIMEOUT_MS;
    std::vector<std::uint8_t> bytes;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--null") {
            null_data = true;
        } else if (arg == "--fields") {
            std::vector<std::string> fields(argv + i + 1, argv + argc);
            if (fields.empty()) return usage("--fields needs at least one field");
            const std::vector<std::string> rest(fields.begin() + 1, fields.end());
            bytes = encode_handoff_payload(std::string_view(fields.front()), rest);
            break;
        } else if ((v = value()) == nullptr) {
            return usage(("missing value for " + arg).c_str());
        } else if (arg == "--socket") {
            socket_path = v;
        } else if (arg == "--runtime-dir") {
            runtime_dir = v;
        } else if (arg == "--identifier") {
            identifier = v;
        } else if (arg == "--data-id") {
            data_id = std::strtoull(v, nullptr, 0);
        } else if (arg == "--size") {
            size = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 0));
        } else if (arg == "--find-timeout-ms") {
            find_timeout_ms = std::strtol(v, nullptr, 0);
        } else if (arg == "--timeout-ms") {
            timeout_ms = std::strtol(v, nullptr, 0);
        } else if (arg == "--raw") {
            bytes.assign(v, v + std::string_view(v).size());
        } else if (arg == "--bytes-file") {
            std::ifstream file(v, std::ios::binary);
            if (!file) return usage("cannot read the bytes file");
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (socket_path.empty()) {
        if (runtime_dir.empty()) return usage("give --socket or --runtime-dir");
        const GuardNames names = guard_names(identifier);
        socket_path = handoff_socket_path(runtime_dir, names.window_class, names.window_title);
    }

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(find_timeout_ms);
    std::optional<shell::posix::unique_fd> target = connect_to_listener(socket_path);
    while (!target && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(RETRY_DELAY_MS));
        target = connect_to_listener(socket_path);
    }
    if (!target) {
        std::printf("no listener\n");
        return 2;
    }
    const std::uint32_t cb_data = size.value_or(static_cast<std::uint32_t>(bytes.size()));
    if (!null_data && cb_data > bytes.size()) bytes.resize(cb_data);
    const auto answer = send_handoff_message(target->get(), data_id, null_data ? nullptr : bytes.data(), cb_data,
                                             std::chrono::milliseconds(timeout_ms));
    if (!answer) {
        const bool closed = answer.error() == SendFailure::Closed;
        std::printf(closed ? "closed\n" : "no answer\n");
        return closed ? 4 : 3;
    }
    std::printf("answer %u\n", unsigned{*answer});
    return 0;
}
