// Saves the window-state store to DIR over and over, with records of changing number and size,
// until it is killed. Prints "saving" after the first save. For testing that a kill at any moment
// leaves a file that reads.
//
//   save_loop_win32 DIR
#include <cstdio>
#include <filesystem>
#include <string>

#include "src/session/window_state.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: save_loop_win32 DIR\n");
        return 64;
    }
    const std::filesystem::path directory = std::filesystem::u8path(argv[1]);
    tarnwick::StoreHost host;
    host.config_dir = [directory]() -> shell::Result<std::filesystem::path> { return directory; };
    host.windows = [] { return std::vector<shell::Window*>{}; };
    for (unsigned round = 0;; ++round) {
        tarnwick::WindowRecords records;
        const unsigned count = 1 + round % 40; // from ~0.2 to ~9 kB
        for (unsigned i = 0; i < count; ++i) {
            tarnwick::SavedWindowRecord r;
            r.width = round * 7919u + i;
            r.height = round % 2 ? 1u : 4000000000u;
            r.x = -static_cast<std::int32_t>(round % 100000);
            r.maximized = (round + i) % 2 == 0;
            records.emplace("window-" + std::to_string(i), r);
        }
        tarnwick::WindowRecordStore store(std::move(records));
        if (auto saved = tarnwick::save_state_file(store, host, tarnwick::PROP_ALL); !saved) {
            std::fprintf(stderr, "save failed: %s\n", saved.error().describe().c_str());
            return 1;
        }
        if (round == 0) {
            std::printf("saving\n");
            std::fflush(stdout);
        }
    }
}
