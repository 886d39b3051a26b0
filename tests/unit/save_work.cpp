// One save of N records, for counting its work under an instruction counter:
//   save_work fill N    builds the records only
//   save_work save N    builds them and writes them in the file's layout
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/session/state_file.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string_view mode = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    tarnwick::WindowRecords records;
    for (long i = 0; i < count; ++i) {
        char label[32];
        std::snprintf(label, sizeof label, "window-%08ld", i);
        const auto n = static_cast<std::int32_t>(i);
        records.emplace(label, tarnwick::SavedWindowRecord{800, 600, n, -n, 1, 2, false, true, true, false});
    }
    if (mode == "fill") return 0;
    if (mode != "save") return 2;
    return tarnwick::serialize_state_file(records).size() > 2 ? 0 : 1;
}
