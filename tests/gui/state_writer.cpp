// Writes the window-state file the way the store saves it, over and over, so a test can kill it
// at any moment; and checks a file with the store's own reader.
//
//   state_writer loop FILE    first write, then "writing" on standard output, then writes until killed
//   state_writer check FILE   exit 0 and print the write count if FILE parses, else 1
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "src/session/atomic_file.hpp"
#include "src/session/state_file.hpp"

namespace {

// Records that change with every write, in content and in length.
tarnwick::WindowRecords records_for(std::uint32_t count) {
    tarnwick::WindowRecords records;
    tarnwick::SavedWindowRecord main;
    main.width = count;
    main.height = 600 + count % 1000;
    main.x = -static_cast<std::int32_t>(count % 5000);
    main.y = static_cast<std::int32_t>(count % 77);
    main.prev_x = static_cast<std::int32_t>(count * 7 % 100000);
    main.prev_y = -1;
    main.maximized = count % 2 == 0;
    main.fullscreen = count % 3 == 0;
    main.decorated = count % 5 != 0;
    records["main"] = main;
    if (count % 2 != 0) records["label " + std::to_string(count % 11)] = main;
    return records;
}

int loop(const std::string& target) {
    for (std::uint32_t count = 1;; ++count) {
        if (auto written = tarnwick::write_file_atomically(target, tarnwick::serialize_state_file(records_for(count)));
            !written) {
            std::fprintf(stderr, "state_writer: %s\n", written.error().message.c_str());
            return 1;
        }
        if (count == 1) {
            std::puts("writing");
            std::fflush(stdout);
        }
    }
}

int check(const std::string& target) {
    std::ifstream in(target, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "state_writer: %s cannot be opened\n", target.c_str());
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parsed = tarnwick::parse_state_file(text);
    if (!parsed) {
        std::fprintf(stderr, "state_writer: %s: %s\n", target.c_str(), parsed.error().message.c_str());
        return 1;
    }
    const auto main = parsed->find("main");
    if (main == parsed->end() || records_for(main->second.width) != *parsed) {
        std::fprintf(stderr, "state_writer: %s holds records no write made\n", target.c_str());
        return 1;
    }
    std::printf("%u\n", main->second.width);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: state_writer (loop|check) FILE\n", stderr);
        return 64;
    }
    const std::string mode = argv[1];
    if (mode == "loop") return loop(argv[2]);
    if (mode == "check") return check(argv[2]);
    std::fputs("usage: state_writer (loop|check) FILE\n", stderr);
    return 64;
}
