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
    const std::vector<std::u16string> args = {u"C:\\Apps\\shell.exe", u"--open"};
    const std::vector<std::uint8_t> payload = encode_handoff_payload(std::u16string_view(u"C:\\Work"), args);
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

TEST(HandOffPayload, RoundTripsTextFromWideStrings) {
    const std::u16string cwd = u"C:\\Users\\J\u00F6rg Smith\\\u4F5C\u696D";
    const std::vector<std::u16string> args = {
        u"C:\\Program Files\\shell.exe", u"with space", u"\"quoted\"", u"back\\\\slash\\", u"\u65E5\u672C\u8A9E",
        u"emoji \U0001F600", std::u16string(u"lone \xD800 high"), std::u16string(u"lone \xDC00 low"),
        std::u16string(u"\xDBFF"),  // high surrogate at the very end
    };
    const std::optional<HandOff> received = decode(HANDOFF_DATA_ID, encode_handoff_payload(cwd, args));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->working_directory, "C:\\Users\\J\xC3\xB6rg Smith\\\xE4\xBD\x9C\xE6\xA5\xAD");
    EXPECT_EQ(received->arguments,
              (std::vector<std::string>{"C:\\Program Files\\shell.exe", "with space", "\"quoted\"", "back\\\\slash\\",
                                        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "emoji \xF0\x9F\x98\x80",
                                        "lone \xEF\xBF\xBD high", "lone \xEF\xBF\xBD low", "\xEF\xBF\xBD"}));
}

TEST(HandOffPayload, UnpairedSurrogateInDirectoryIsSentAsReplacement) {
    const std::vector<std::u16string> args = {u"p"};
    const std::vector<std::uint8_t> payload =
        encode_handoff_payload(std::u16string_view(u"C:\\a\xDC01" u"b"), args);
    EXPECT_EQ(payload, bytes_of(std::string_view("C:\\a\xEF\xBF\xBD" "b\0p", 10)));
}

TEST(HandOffPayload, LongCommandLine) {
    std::u16string long_argument(32000, u'a');
    for (std::size_t i = 0; i < long_argument.size(); i += 7) long_argument[i] = u'\u00E9';
    const std::vector<std::u16string> args = {u"shell.exe", long_argument};
    const std::vector<std::uint8_t> payload = encode_handoff_payload(std::u16string_view(u"C:\\Work"), args);
    const std::optional<HandOff> received = decode(HANDOFF_DATA_ID, payload);
    ASSERT_TRUE(received);
    ASSERT_EQ(received->arguments.size(), 2u);
    EXPECT_EQ(received->arguments[1], utf16_to_utf8_lossy(long_argument));
    EXPECT_EQ(utf8_to_utf16_lossy(received->arguments[1]), long_argument);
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

struct LossyCase {
    std::string_view input;
    std::string_view expected;
};

class Utf8Lossy : public testing::TestWithParam<LossyCase> {};

#define FFFD "\xEF\xBF\xBD"
INSTANTIATE_TEST_SUITE_P(
    MaximalSubparts, Utf8Lossy,
    testing::Values(LossyCase{"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
                    // The example of the Unicode Standard, chapter 3.
                    LossyCase{"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                              "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
                    LossyCase{"\xC0\x80", FFFD FFFD},                   // overlong
                    LossyCase{"\xE0\x80\x80", FFFD FFFD FFFD},          // overlong, three bytes
                    LossyCase{"\xED\xA0\x80", FFFD FFFD FFFD},          // encoded surrogate
                    LossyCase{"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD}, // above U+10FFFF
                    LossyCase{"\xF5\xFF", FFFD FFFD},
                    LossyCase{"x\xE2\x82", "x" FFFD},                   // cut short at the end
                    LossyCase{"\xF0\x9F\x98", FFFD},
                    LossyCase{"\xE2\x82" "a", FFFD "a"},
                    LossyCase{std::string_view("\xE2\0", 2), std::string_view(FFFD "\0", 4)}));
#undef FFFD

TEST_P(Utf8Lossy, ReplacesEachMaximalSubpart) { EXPECT_EQ(utf8_lossy(GetParam().input), GetParam().expected); }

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
        .send = [&](int& target) {
            EXPECT_EQ(target, 42);
            ++record.sends;
            record.order.push_back('s');
        },
        .wait = [&] {
            ++record.waits;
            record.order.push_back('w');
        },
        .finish = [&] {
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
    EXPECT_EQ(record.waits, 40);  // the wait follows the last miss too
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
