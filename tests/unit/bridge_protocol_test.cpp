#include <gtest/gtest.h>

#include <string>

#include "common/bridge_protocol.hpp"

namespace {

using nlohmann::json;
using shell::decode_bridge_message;

TEST(BridgeMessage, DecodesACall) {
    auto message = decode_bridge_message(R"({"id": 7, "cmd": "plugin:window|set_theme", "args": {"theme": "dark"}})");
    ASSERT_TRUE(message.has_value()) << message.error().message;
    EXPECT_EQ(message->id, 7u);
    EXPECT_EQ(message->cmd, "plugin:window|set_theme");
    EXPECT_EQ(message->args, json({{"theme", "dark"}}));

    auto largest = decode_bridge_message(R"({"args":{},"cmd":"","id":9007199254740991})");
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->id, 9007199254740991u);
}

TEST(BridgeMessage, RejectsAnythingElse) {
    const char* messages[] = {
        "",
        "not json",
        R"([1, "plugin:window|set_theme", {}])",
        R"("text")",
        "null",
        R"({"cmd": "c", "args": {}})",
        R"({"id": -1, "cmd": "c", "args": {}})",
        R"({"id": 1.5, "cmd": "c", "args": {}})",
        R"({"id": 1.0, "cmd": "c", "args": {}})",
        R"({"id": "1", "cmd": "c", "args": {}})",
        R"({"id": 9007199254740992, "cmd": "c", "args": {}})",
        R"({"id": 18446744073709551616, "cmd": "c", "args": {}})",
        R"({"id": 1, "args": {}})",
        R"({"id": 1, "cmd": 3, "args": {}})",
        R"({"id": 1, "cmd": "c"})",
        R"({"id": 1, "cmd": "c", "args": []})",
        R"({"id": 1, "cmd": "c", "args": null})",
        R"({"id": 1, "cmd": "c", "args": {}, "origin": "http://127.0.0.1:47300"})",
        R"({"id": 1, "cmd": "c", "args": {}} trailing)",
        "{\"id\": 1, \"cmd\": \"\xFF\", \"args\": {}}",
    };
    for (const char* text : messages) {
        auto message = decode_bridge_message(text);
        EXPECT_FALSE(message.has_value()) << text;
        if (!message) {
            EXPECT_FALSE(message.error().message.empty());
        }
    }
}

TEST(BridgeMessage, CapsSizeAndDepth) {
    std::string call = R"({"id": 1, "cmd": "c", "args": {"pad": ")";
    std::string at_limit = call + std::string(shell::MAX_BRIDGE_MESSAGE_BYTES - call.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(at_limit.size(), shell::MAX_BRIDGE_MESSAGE_BYTES);
    EXPECT_TRUE(decode_bridge_message(at_limit).has_value());

    auto oversize = decode_bridge_message(at_limit + " ");
    ASSERT_FALSE(oversize.has_value());
    EXPECT_NE(oversize.error().message.find("too large"), std::string::npos);

    std::string deep =
        R"({"id": 1, "cmd": "c", "args": {"a": )" + std::string(100000, '[') + std::string(100000, ']') + "}}";
    auto nested = decode_bridge_message(deep);
    ASSERT_FALSE(nested.has_value());
    EXPECT_NE(nested.error().message.find("deep"), std::string::npos);
}

TEST(ThemeArgs, AcceptsDarkLightAndNull) {
    EXPECT_EQ(shell::parse_theme_args(json::parse(R"({"theme": "dark"})")).value(), shell::Theme::Dark);
    EXPECT_EQ(shell::parse_theme_args(json::parse(R"({"theme": "light"})")).value(), shell::Theme::Light);
    EXPECT_EQ(shell::parse_theme_args(json::parse(R"({"theme": null})")).value(), std::nullopt);
}

TEST(ThemeArgs, RejectsEverythingElse) {
    for (const char* text :
         {R"({})", R"({"theme": "Dark"})", R"({"theme": "dark "})", R"({"theme": ""})", R"({"theme": "system"})",
          R"({"theme": 1})", R"({"theme": true})", R"({"theme": ["dark"]})", R"({"theme": {}})", R"({"Theme": "dark"})",
          R"({"theme": "dark", "extra": 1})", R"([])", R"(null)", R"("dark")"}) {
        auto parsed = shell::parse_theme_args(json::parse(text));
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_NE(parsed.error().message.find("theme"), std::string::npos);
    }
}

TEST(ColorArgs, AcceptsFourBytesAndNull) {
    EXPECT_EQ(shell::parse_color_args(json::parse(R"({"color": [0, 0, 0, 0]})")).value(), (shell::Rgba{0, 0, 0, 0}));
    EXPECT_EQ(shell::parse_color_args(json::parse(R"({"color": [255, 128, 7, 255]})")).value(),
              (shell::Rgba{255, 128, 7, 255}));
    EXPECT_EQ(shell::parse_color_args(json::parse(R"({"color": null})")).value(), std::nullopt);
}

TEST(ColorArgs, RejectsEverythingElse) {
    for (const char* text :
         {R"({})", R"({"color": [256, 0, 0, 0]})", R"({"color": [0, -1, 0, 0]})", R"({"color": [0, 0, 1.5, 0]})",
          R"({"color": [0, 0, 0, 255.0]})", R"({"color": [1, 2, 3]})", R"({"color": [1, 2, 3, 4, 5]})",
          R"({"color": ["1", 2, 3, 4]})", R"({"color": [null, 2, 3, 4]})",
          R"({"color": {"r": 1, "g": 2, "b": 3, "a": 4}})", R"({"color": "#ffffff"})", R"({"color": 4294967295})",
          R"({"colour": [1, 2, 3, 4]})", R"({"color": [1, 2, 3, 4], "extra": true})",
          R"({"color": [18446744073709551615, 0, 0, 0]})", R"([1, 2, 3, 4])"}) {
        auto parsed = shell::parse_color_args(json::parse(text));
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_NE(parsed.error().message.find("color"), std::string::npos);
    }
}

} // namespace

namespace {

using nlohmann::json;

TEST(BridgeScripts, NamesAreFilledInAsScriptStringsAndOtherAtSignsStay) {
    EXPECT_EQ(
        shell::fill_bridge_script("window[@OBJECT@] = {mode: @MODE@}; m[@TAG@]; h[@HANDLER@]; a@b @X@ @"),
        R"(window["__SHELL_BRIDGE__"] = {mode: "brownfield"}; m["__tarnwick_bridge__"]; h["tarnwick"]; a@b @X@ @)");
}

TEST(BridgeReplies, ResultsAndErrorsAreJsonTextWithTheErrorWhole) {
    EXPECT_EQ(json::parse(shell::encode_bridge_reply(json{{"a", 1}})), (json{{"ok", true}, {"value", {{"a", 1}}}}));
    EXPECT_EQ(json::parse(shell::encode_bridge_reply(nullptr)), (json{{"ok", true}, {"value", nullptr}}));
    const std::string refusal("Command plugin:x|y\0z not allowed by ACL", 39);
    EXPECT_EQ(json::parse(shell::encode_bridge_reply(shell::fail(refusal))), (json{{"ok", false}, {"error", refusal}}));
    // The value an engine wraps before its one dump is the same answer.
    EXPECT_EQ(shell::bridge_reply(json{{"a", 1}}), (json{{"ok", true}, {"value", {{"a", 1}}}}));
    EXPECT_EQ(shell::bridge_reply(shell::fail(refusal)), (json{{"ok", false}, {"error", refusal}}));
    // Bytes that are not UTF-8 (an error quoting what the page sent) arrive replaced, not as a failure.
    EXPECT_EQ(shell::encode_bridge_reply(shell::fail("bad \xff byte")),
              "{\"error\":\"bad \xEF\xBF\xBD byte\",\"ok\":false}");
}

} // namespace
