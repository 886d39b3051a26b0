#include "src/session/single_instance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/testing.hpp"

namespace tarnwick {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::optional<HandOff> decode(std::uint64_t id, const std::vector<std::uint8_t>& bytes) {
    return decode_handoff_message(id, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

TEST(SingleInstanceNames, AreTheIdentifierWithSuffixes) {
    const GuardNames names = guard_names("com.tarnwick.desktop");
    EXPECT_EQ(names.mutex, "com.tarnwick.desktop-sim");
    EXPECT_EQ(names.window_class, "com.tarnwick.desktop-sic");
    EXPECT_EQ(names.window_title, "com.tarnwick.desktop-siw");
}

TEST(HandOffPayload, DirectoryThenNulAndEachArgument) {
    const std::vector<std::string> args = {"C:\\Apps\\shell.exe", "--open"};
    const std::vector<std::uint8_t> payload = encode_handoff_payload(std::string_view("C:\\Work"), args);
    EXPECT_EQ(payload, bytes_of(std::string_view("C:\\Work\0C:\\Apps\\shell.exe\0--open", 32)));
    EXPECT_EQ(payload.size(), 32u);

    const std::optional<HandOff> received = decode(HANDOFF_DATA_ID, payload);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->working_directory, "C:\\Work");
    EXPECT_EQ(received->arguments, (std::vector<std::string>{"C:\\Apps\\shell.exe", "--open"}));
}

TEST(HandOffPayload, EmptyFieldsSurvive) {
    const std::vector<std::string> args = {"prog", "", "x", ""};
    const std::vector<std::uint8_t> payload = encode_handoff_payload(std::string_view(""), args);
    EXPECT_EQ(payload, bytes_of(std::string_view("\0prog\0\0x\0", 9)));
    EXPECT_EQ(decode(HANDOFF_DATA_ID, payload), (HandOff{"", {"prog", "", "x", ""}}));
}

TEST(HandOffPayload, LongCommandLine) {
    std::string long_argument;
    for (int i = 0; i < 32000; ++i) long_argument += i % 7 == 0 ? "\xC3\xA9" : "a";
    const std::vector<std::string> args = {"shell.exe", long_argument};
    const std::optional<HandOff> received =
        decode(HANDOFF_DATA_ID, encode_handoff_payload(std::string_view("C:\\Work"), args));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->arguments, args);
}

TEST(HandOffMessage, LegacyUsesBarsAndStopsAtNul) {
    EXPECT_EQ(decode(LEGACY_HANDOFF_DATA_ID, bytes_of(std::string_view("C:\\Work|a|b\0x", 13))),
              (HandOff{"C:\\Work", {"a", "b"}}));
    EXPECT_EQ(decode(LEGACY_HANDOFF_DATA_ID, bytes_of("C:\\Work|")), (HandOff{"C:\\Work", {""}}));
    EXPECT_EQ(decode(LEGACY_HANDOFF_DATA_ID, bytes_of("only")), (HandOff{"only", {}}));
    // The current kind does not treat a bar as a separator.
    EXPECT_EQ(decode(HANDOFF_DATA_ID, bytes_of("C:\\Work|a")), (HandOff{"C:\\Work|a", {}}));
}

TEST(HandOffMessage, NoBytesMeansEmptyDirectoryAndNoArguments) {
    const std::uint8_t some[] = {'a', 0, 'b'};
    for (std::uint64_t id : {HANDOFF_DATA_ID, LEGACY_HANDOFF_DATA_ID}) {
        EXPECT_EQ(decode_handoff_message(id, some, 0), (HandOff{"", {}}));
        EXPECT_EQ(decode_handoff_message(id, nullptr, 3), (HandOff{"", {}}));
    }
    // cbData counts: bytes past it are not read.
    EXPECT_EQ(decode_handoff_message(HANDOFF_DATA_ID, some, 1), (HandOff{"a", {}}));
}

TEST(HandOffMessage, DeliverRunsTheCallbackOnlyForHandOffs) {
    shell::App app = shell::testing::unbuilt_app();
    std::vector<HandOff> calls;
    const HandOffCallback callback = [&](shell::App&, std::vector<std::string> args, std::string cwd) {
        calls.push_back(HandOff{std::move(cwd), std::move(args)});
    };
    const std::uint8_t bytes[] = {'d', 0, 'a'};

    EXPECT_EQ(deliver_handoff(app, callback, 1541, bytes, 3), 1u);
    EXPECT_EQ(deliver_handoff(app, callback, 0, bytes, 3), 1u);
    EXPECT_TRUE(calls.empty());

    EXPECT_EQ(deliver_handoff(app, callback, HANDOFF_DATA_ID, nullptr, 0), 1u);
    EXPECT_EQ(deliver_handoff(app, callback, HANDOFF_DATA_ID, bytes, 3), 1u);
    EXPECT_EQ(calls, (std::vector<HandOff>{{"", {}}, {"d", {"a"}}}));

    const HandOffCallback throwing = [](shell::App&, std::vector<std::string>, std::string) {
        throw std::runtime_error("boom");
    };
    EXPECT_EQ(deliver_handoff(app, throwing, HANDOFF_DATA_ID, bytes, 3), 1u);
}

TEST(HandOffMessage, InvalidUtf8ArrivesAsReplacement) {
    EXPECT_EQ(decode(HANDOFF_DATA_ID, bytes_of(std::string_view("a\xFF\0b\xC3", 5))),
              (HandOff{"a\xEF\xBF\xBD", {"b\xEF\xBF\xBD"}}));
}

// Records what the later-launch loop does with fakes for find, send, wait and finish.
struct LoopRecord {
    int finds = 0, waits = 0, sends = 0, finishes = 0;
    std::vector<char> order;
};

LoopRecord run_loop(int found_on_attempt) {
    LoopRecord record;
    run_later_launch(LaterLaunchSteps<int>{
        .find = [&]() -> std::optional<int> {
            ++record.finds;
            record.order.push_back('f');
            if (record.finds == found_on_attempt) return 42;
            return std::nullopt;
        },
        .send =
            [&](int& target) {
                EXPECT_EQ(target, 42);
                ++record.sends;
                record.order.push_back('s');
            },
        .wait =
            [&] {
                ++record.waits;
                record.order.push_back('w');
            },
        .finish =
            [&] {
                ++record.finishes;
                record.order.push_back('x');
            },
    });
    return record;
}

TEST(LaterLaunch, SendsToTheFirstWindowFound) {
    for (int k : {1, 2, 17, FIND_WINDOW_ATTEMPTS}) {
        const LoopRecord record = run_loop(k);
        EXPECT_EQ(record.finds, k);
        EXPECT_EQ(record.waits, k - 1);
        EXPECT_EQ(record.sends, 1);
        EXPECT_EQ(record.finishes, 1);
        EXPECT_EQ(record.order.end()[-2], 's');
        EXPECT_EQ(record.order.back(), 'x');
    }
}

TEST(LaterLaunch, GivesUpAfterFortyAttemptsAndStillFinishes) {
    const LoopRecord record = run_loop(0);
    EXPECT_EQ(record.finds, 40);
    EXPECT_EQ(record.waits, 40); // the wait follows the last miss too
    EXPECT_EQ(record.sends, 0);
    EXPECT_EQ(record.finishes, 1);
    ASSERT_EQ(record.order.size(), 81u);
    for (std::size_t i = 0; i < 80; ++i) EXPECT_EQ(record.order[i], i % 2 == 0 ? 'f' : 'w');
    EXPECT_EQ(record.order.back(), 'x');
}

TEST(SingleInstancePlugin, HasOnlyAnInitialisationStep) {
    const shell::Plugin plugin = make_single_instance_plugin(bring_main_window_forward);
    EXPECT_EQ(plugin.name, "single-instance");
    EXPECT_TRUE(plugin.init);
    EXPECT_FALSE(plugin.on_window_created);
    EXPECT_FALSE(plugin.on_run_event);
    EXPECT_TRUE(plugin.commands.empty());
}

} // namespace
} // namespace tarnwick
