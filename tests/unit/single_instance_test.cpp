#include "src/session/single_instance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/testing.hpp"

namespace tarnwick {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A decoded message's fields as strings of their own, to compare.
struct Fields {
    std::string cwd;
    std::vector<std::string> args;
    friend bool operator==(const Fields&, const Fields&) = default;
};

std::optional<Fields> fields(const std::optional<HandOff>& hand_off) {
    if (!hand_off) return std::nullopt;
    return Fields{std::string(hand_off->working_directory()), hand_off->argument_list()};
}

std::optional<Fields> decode(std::uint64_t id, const std::vector<std::uint8_t>& bytes) {
    return fields(decode_handoff_message(id, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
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

    EXPECT_EQ(decode(HANDOFF_DATA_ID, payload), (Fields{"C:\\Work", {"C:\\Apps\\shell.exe", "--open"}}));
}

TEST(HandOffPayload, EmptyFieldsSurvive) {
    const std::vector<std::string> args = {"prog", "", "x", ""};
    const std::vector<std::uint8_t> payload = encode_handoff_payload(std::string_view(""), args);
    EXPECT_EQ(payload, bytes_of(std::string_view("\0prog\0\0x\0", 9)));
    EXPECT_EQ(decode(HANDOFF_DATA_ID, payload), (Fields{"", {"prog", "", "x", ""}}));
}

TEST(HandOffPayload, LongCommandLine) {
    std::string long_argument;
    for (int i = 0; i < 32000; ++i) long_argument += i % 7 == 0 ? "\xC3\xA9" : "a";
    const std::vector<std::string> args = {"shell.exe", long_argument};
    const std::optional<Fields> received =
        decode(HANDOFF_DATA_ID, encode_handoff_payload(std::string_view("C:\\Work"), args));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, args);
}

TEST(HandOffMessage, LegacyUsesBarsAndStopsAtNul) {
    EXPECT_EQ(decode(LEGACY_HANDOFF_DATA_ID, bytes_of(std::string_view("C:\\Work|a|b\0x", 13))),
              (Fields{"C:\\Work", {"a", "b"}}));
    EXPECT_EQ(decode(LEGACY_HANDOFF_DATA_ID, bytes_of("C:\\Work|")), (Fields{"C:\\Work", {""}}));
    EXPECT_EQ(decode(LEGACY_HANDOFF_DATA_ID, bytes_of("only")), (Fields{"only", {}}));
    // The current kind does not treat a bar as a separator.
    EXPECT_EQ(decode(HANDOFF_DATA_ID, bytes_of("C:\\Work|a")), (Fields{"C:\\Work|a", {}}));
}

TEST(HandOffMessage, NoBytesMeansEmptyDirectoryAndNoArguments) {
    const std::uint8_t some[] = {'a', 0, 'b'};
    for (std::uint64_t id : {HANDOFF_DATA_ID, LEGACY_HANDOFF_DATA_ID}) {
        EXPECT_EQ(fields(decode_handoff_message(id, some, 0)), (Fields{"", {}}));
        EXPECT_EQ(fields(decode_handoff_message(id, nullptr, 3)), (Fields{"", {}}));
    }
    // cbData counts: bytes past it are not read.
    EXPECT_EQ(fields(decode_handoff_message(HANDOFF_DATA_ID, some, 1)), (Fields{"a", {}}));
}

TEST(HandOffMessage, DeliverRunsTheCallbackOnlyForHandOffsWithinTheCap) {
    shell::App app = shell::testing::unbuilt_app();
    std::vector<Fields> calls;
    const HandOffCallback callback = [&](shell::App&, const HandOff& hand_off) { calls.push_back(*fields(hand_off)); };
    const std::uint8_t bytes[] = {'d', 0, 'a'};

    EXPECT_EQ(deliver_handoff(app, callback, 1541, bytes, 3, 3), 1u);
    EXPECT_EQ(deliver_handoff(app, callback, 0, bytes, 3, 3), 1u);
    EXPECT_TRUE(calls.empty());

    EXPECT_EQ(deliver_handoff(app, callback, HANDOFF_DATA_ID, nullptr, 0, 3), 1u);
    EXPECT_EQ(deliver_handoff(app, callback, HANDOFF_DATA_ID, bytes, 3, 3), 1u);
    EXPECT_EQ(calls, (std::vector<Fields>{{"", {}}, {"d", {"a"}}}));

    // One byte over the cap is refused by the size alone: `data` is never read (null here would be
    // no bytes, so an unreadable address shows it).
    const auto* unreadable = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{8});
    for (const std::uint64_t id : {HANDOFF_DATA_ID, LEGACY_HANDOFF_DATA_ID, std::uint64_t{7}}) {
        EXPECT_EQ(deliver_handoff(app, callback, id, unreadable, 4, 3), HANDOFF_REFUSED);
        EXPECT_EQ(deliver_handoff(app, callback, id, unreadable, 0xFFFFFFFFu, 3), HANDOFF_REFUSED);
    }
    EXPECT_EQ(calls.size(), 2u);

    const HandOffCallback throwing = [](shell::App&, const HandOff&) { throw std::runtime_error("boom"); };
    EXPECT_EQ(deliver_handoff(app, throwing, HANDOFF_DATA_ID, bytes, 3, 3), 1u);
}

TEST(HandOffMessage, ArgumentsAreViewsOfTheOneDecodedText) {
    const std::vector<std::uint8_t> payload(1000, 0); // an empty directory and 1,000 empty arguments
    const std::optional<HandOff> hand_off = decode_handoff_message(HANDOFF_DATA_ID, payload.data(), 1000);
    ASSERT_TRUE(hand_off);
    const std::string_view cwd = hand_off->working_directory();
    std::size_t count = 0;
    for (const std::string_view argument : hand_off->arguments()) {
        EXPECT_TRUE(argument.empty());
        // Every field lies inside the text the working directory begins.
        EXPECT_GE(argument.data(), cwd.data());
        EXPECT_LE(argument.data(), cwd.data() + 1000);
        ++count;
    }
    EXPECT_EQ(count, 1000u);
    EXPECT_TRUE(HandOff("only", '\0').arguments().empty());
    EXPECT_FALSE(HandOff(std::string("a\0", 2), '\0').arguments().empty());
}

TEST(HandOffCap, IsWhatALaunchCanCarry) {
    // Windows: a 32,767-unit command line and path, every unit three bytes of UTF-8, and the separators.
    EXPECT_EQ(WIN32_HANDOFF_PAYLOAD_CAP, 196603u);
    std::vector<std::string> args(1, std::string(3 * 32767 - 1, 'x')); // a command line of 3-byte units
    const auto payload = encode_handoff_payload(std::string(3 * 32767, 'y'), args);
    EXPECT_LE(payload.size(), WIN32_HANDOFF_PAYLOAD_CAP);
}

TEST(HandOffMessage, InvalidUtf8ArrivesAsReplacement) {
    EXPECT_EQ(decode(HANDOFF_DATA_ID, bytes_of(std::string_view("a\xFF\0b\xC3", 5))),
              (Fields{"a\xEF\xBF\xBD", {"b\xEF\xBF\xBD"}}));
}

// Records what the later-launch loop does with fakes for its steps: `script` says, for each find
// in turn, what it meets: '-' nothing, 'd' a running instance that takes the message, 'e' one
// that is ending, 'c' one that closes unanswered; `claim_on` the claim that succeeds (0: none; -1:
// no claim step). A claim that waits is written 'C'.
struct LoopRecord {
    int finds = 0, waits = 0, sends = 0, finishes = 0, claims = 0;
    bool claimed = false;
    std::string order;
};

LoopRecord run_loop(const std::string& script, int claim_on = -1) {
    LoopRecord record;
    LaterLaunchSteps<char> steps{
        .find = [&]() -> std::optional<char> {
            const auto at = static_cast<std::size_t>(record.finds);
            const char met = at < script.size() ? script[at] : script.back();
            ++record.finds;
            record.order += 'f';
            if (met == '-') return std::nullopt;
            return met;
        },
        .send =
            [&](char& met) {
                ++record.sends;
                record.order += 's';
                return met == 'e' ? SendOutcome::Ending : met == 'c' ? SendOutcome::Closed : SendOutcome::Done;
            },
        .wait =
            [&] {
                ++record.waits;
                record.order += 'w';
            },
        .finish =
            [&] {
                ++record.finishes;
                record.order += 'x';
            },
        .claim = nullptr,
    };
    if (claim_on >= 0) {
        steps.claim = [&](bool wait) {
            ++record.claims;
            record.order += wait ? 'C' : 'c';
            return record.claims == claim_on;
        };
    }
    record.claimed = run_later_launch(steps);
    return record;
}

TEST(LaterLaunch, SendsToTheFirstWindowFound) {
    for (int k : {1, 2, 17, FIND_WINDOW_ATTEMPTS}) {
        const LoopRecord record = run_loop(std::string(static_cast<std::size_t>(k - 1), '-') + "d");
        EXPECT_EQ(record.finds, k);
        EXPECT_EQ(record.waits, k - 1);
        EXPECT_EQ(record.sends, 1);
        EXPECT_EQ(record.finishes, 1);
        EXPECT_EQ(record.order.substr(record.order.size() - 2), "sx");
    }
}

TEST(LaterLaunch, GivesUpAfterFortyAttemptsAndStillFinishes) {
    const LoopRecord record = run_loop("-");
    EXPECT_EQ(record.finds, 40);
    EXPECT_EQ(record.waits, 40); // the wait follows the last miss too
    EXPECT_EQ(record.sends, 0);
    EXPECT_EQ(record.finishes, 1);
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "fw";
    EXPECT_EQ(record.order, expected + "x");
}

TEST(LaterLaunch, WithoutAClaimStepEverySendEndsTheLaunch) {
    for (const char* script : {"--e", "--c"}) {
        const LoopRecord record = run_loop(script);
        EXPECT_EQ(record.order, "fwfwfsx") << script;
        EXPECT_FALSE(record.claimed);
    }
}

TEST(LaterLaunch, TakesTheFirstInstancesPlaceOnceItIsFree) {
    const struct {
        const char* script;
        int claim_on;
        const char* order;
        bool claimed;
    } cases[] = {
        // Each miss tries to take the place before it waits; here it is free at the third try.
        {"-", 3, "fcwfcwfc", true},
        // Turned away by an ending instance: waits for its place.
        {"--e", 3, "fcwfcwfsC", true},
        // Closed unanswered: a miss, tried again.
        {"cc-", 4, "fscwfscwfcwfc", true},
        // A waiting claim that fails ends the launch.
        {"e", 0, "fsCx", false},
        // Taken by a running instance after a close: the launch is done.
        {"cd", 0, "fscwfsx", false},
    };
    for (const auto& c : cases) {
        const LoopRecord record = run_loop(c.script, c.claim_on);
        EXPECT_EQ(record.order, c.order) << c.script;
        EXPECT_EQ(record.claimed, c.claimed) << c.script;
    }
    // Never found and never free: forty attempts, as without the claim.
    const LoopRecord never = run_loop("-", 0);
    EXPECT_EQ(never.finds, 40);
    EXPECT_EQ(never.claims, 40);
    EXPECT_EQ(never.waits, 40);
    EXPECT_EQ(never.finishes, 1);
}

TEST(SingleInstancePlugin, HasAnInitialisationStepAndNoCommands) {
    const shell::Plugin plugin = make_single_instance_plugin(bring_main_window_forward);
    EXPECT_EQ(plugin.name, "single-instance");
    EXPECT_TRUE(plugin.init);
    EXPECT_FALSE(plugin.on_window_created);
    EXPECT_TRUE(plugin.commands.empty());
}

} // namespace
} // namespace tarnwick
