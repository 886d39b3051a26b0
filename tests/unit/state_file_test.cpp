#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "record_printer.hpp"
#include "src/session/state_file.hpp"

namespace tarnwick {
namespace {

constexpr const char* FULL_MAIN =
    R"("width": 800, "height": 600, "x": -10, "y": 20, "prev_x": 1, "prev_y": 2,
       "maximized": true, "visible": false, "decorated": false, "fullscreen": true)";

std::string main_record(const std::string& fields) { return "{\"main\": {" + fields + "}}"; }

SavedWindowRecord full_main() { return SavedWindowRecord{800, 600, -10, 20, 1, 2, true, false, false, true}; }

struct Disregarded {
    const char* name;
    std::string text;
};

class DisregardedFile : public testing::TestWithParam<Disregarded> {};

TEST_P(DisregardedFile, WholeFileFails) { EXPECT_FALSE(parse_state_file(GetParam().text).has_value()); }

const std::string MISSING_KEY = main_record(R"("width": 800, "height": 600, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
                   "maximized": false, "visible": true, "decorated": true)");

INSTANTIATE_TEST_SUITE_P(
    StateFile, DisregardedFile,
    testing::Values(
        Disregarded{"empty", ""}, Disregarded{"whitespace_only", " \n\t "}, Disregarded{"outer_array", "[]"},
        Disregarded{"outer_number", "1"}, Disregarded{"missing_key", MISSING_KEY},
        Disregarded{"repeated_key", main_record(std::string(FULL_MAIN) + R"(, "width": 1)")},
        Disregarded{"repeated_key_same_value", main_record(std::string(FULL_MAIN) + R"(, "x": -10)")},
        Disregarded{"negative_width", main_record(R"("width": -1, "height": 600, "x": 0, "y": 0, "prev_x": 0,
            "prev_y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false)")},
        Disregarded{"width_above_u32", R"({"main": [4294967296, 1, 0, 0, 0, 0, false, true, true, false]})"},
        Disregarded{"x_above_i32", R"({"main": [1, 1, 2147483648, 0, 0, 0, false, true, true, false]})"},
        Disregarded{"prev_y_below_i32", R"({"main": [1, 1, 0, 0, 0, -2147483649, false, true, true, false]})"},
        Disregarded{"huge_integer", R"({"main": [1, 1, 0, 0, 0, 99999999999999999999999, false, true, true, false]})"},
        Disregarded{"fraction", R"({"main": [1.0, 1, 0, 0, 0, 0, false, true, true, false]})"},
        Disregarded{"exponent", R"({"main": [1e2, 1, 0, 0, 0, 0, false, true, true, false]})"},
        Disregarded{"number_as_flag", R"({"main": [1, 1, 0, 0, 0, 0, 0, true, true, false]})"},
        Disregarded{"string_as_number", R"({"main": [1, "1", 0, 0, 0, 0, false, true, true, false]})"},
        Disregarded{"null_as_flag", R"({"main": [1, 1, 0, 0, 0, 0, false, null, true, false]})"},
        Disregarded{"nested_value", R"({"main": [1, 1, 0, 0, 0, [0], false, true, true, false]})"},
        Disregarded{"object_field_nested", main_record(R"("width": {"v": 1}, "height": 600, "x": 0, "y": 0,
            "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false)")},
        Disregarded{"array_too_short", R"({"main": [1, 1, 0, 0, 0, 0, false, true, true]})"},
        Disregarded{"array_too_long", R"({"main": [1, 1, 0, 0, 0, 0, false, true, true, false, false]})"},
        Disregarded{"record_is_scalar", R"({"main": 5})"}, Disregarded{"trailing_garbage", R"({} x)"},
        Disregarded{"second_value", R"({} {})"}, Disregarded{"truncated", R"({"main": [1, 1, 0, 0)"},
        Disregarded{"comment", "{} // saved"}, Disregarded{"byte_order_mark", "\xEF\xBB\xBF{}"},
        Disregarded{
            "one_bad_record_among_good",
            R"({"a": [1, 1, 0, 0, 0, 0, false, true, true, false], "b": [1, 1, 0, 0, 0, 0, false, true, true]})"},
        Disregarded{"invalid_utf8_label", "{\"\xFF\": [1, 1, 0, 0, 0, 0, false, true, true, false]}"}),
    [](const testing::TestParamInfo<Disregarded>& tested) { return std::string(tested.param.name); });

TEST(StateFile, ReadsObjectRecordInAnyKeyOrder) {
    const auto parsed = parse_state_file(
        R"({"main": {"fullscreen": true, "decorated": false, "visible": false, "maximized": true,
                     "prev_y": 2, "prev_x": 1, "y": 20, "x": -10, "height": 600, "width": 800}})");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(*parsed, (WindowRecords{{"main", full_main()}}));
}

TEST(StateFile, ReadsArrayRecordInFieldOrder) {
    const auto parsed = parse_state_file(R"({"main": [800, 600, -10, 20, 1, 2, true, false, false, true]})");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(*parsed, (WindowRecords{{"main", full_main()}}));
}

TEST(StateFile, SkipsExtraKeysWhateverTheirValue) {
    const auto parsed = parse_state_file(main_record(
        std::string(FULL_MAIN) + R"(, "opacity": 0.5, "tags": [1, {"width": -1, "width": 2.5}], "note": null)"));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(*parsed, (WindowRecords{{"main", full_main()}}));
    EXPECT_EQ(serialize_state_file(*parsed).find("opacity"), std::string::npos);
}

TEST(StateFile, AcceptsRangeLimits) {
    const auto parsed =
        parse_state_file(R"({"edge": [4294967295, 0, -2147483648, 2147483647, -0, 0, false, true, true, false]})");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    const auto& r = parsed->at("edge");
    EXPECT_EQ(r.width, 4294967295u);
    EXPECT_EQ(r.x, -2147483648);
    EXPECT_EQ(r.y, 2147483647);
}

TEST(StateFile, RepeatedLabelKeepsLastRecord) {
    const auto parsed = parse_state_file(
        R"({"main": [1, 1, 0, 0, 0, 0, false, true, true, false], "other": [5, 5, 5, 5, 5, 5, true, true, true, true],
            "main": [800, 600, -10, 20, 1, 2, true, false, false, true]})");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->size(), 2u);
    EXPECT_EQ(parsed->at("main"), full_main());
}

TEST(StateFile, AcceptsAnyJsonWhitespaceAndEmptyObject) {
    ASSERT_TRUE(parse_state_file(" \r\n\t{ } \n").has_value());
    EXPECT_TRUE(parse_state_file("{}")->empty());
}

TEST(StateFile, WritesExactLayout) {
    WindowRecords records{{"main", full_main()}, {"other", SavedWindowRecord{}}};
    EXPECT_EQ(serialize_state_file(records), "{\n"
                                             "  \"main\": {\n"
                                             "    \"width\": 800,\n"
                                             "    \"height\": 600,\n"
                                             "    \"x\": -10,\n"
                                             "    \"y\": 20,\n"
                                             "    \"prev_x\": 1,\n"
                                             "    \"prev_y\": 2,\n"
                                             "    \"maximized\": true,\n"
                                             "    \"visible\": false,\n"
                                             "    \"decorated\": false,\n"
                                             "    \"fullscreen\": true\n"
                                             "  },\n"
                                             "  \"other\": {\n"
                                             "    \"width\": 0,\n"
                                             "    \"height\": 0,\n"
                                             "    \"x\": 0,\n"
                                             "    \"y\": 0,\n"
                                             "    \"prev_x\": 0,\n"
                                             "    \"prev_y\": 0,\n"
                                             "    \"maximized\": false,\n"
                                             "    \"visible\": true,\n"
                                             "    \"decorated\": true,\n"
                                             "    \"fullscreen\": false\n"
                                             "  }\n"
                                             "}");
}

// The layout is that of an ordered JSON document printed with two-space indentation, whatever
// the labels hold: the writer must keep printing exactly that.
TEST(StateFile, WritesWhatAnOrderedDocumentPrints) {
    const WindowRecords records{
        {"", SavedWindowRecord{4294967295u, 0, -2147483648, 2147483647, -1, 1, false, false, false, false}},
        {"main", full_main()},
        {"fen\xC3\xAAtre \"quoted\"\n\\\t\x01\x7F/", SavedWindowRecord{}},
        {"not utf-8 \xFF\xC3", full_main()},
        {"\xF0\x9F\x98\x80 \xE2\x80\xA8", SavedWindowRecord{1, 2, 3, 4, 5, 6, true, true, true, true}}};
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const auto& [label, r] : records) {
        document[label] = nlohmann::ordered_json{{"width", r.width},
                                                 {"height", r.height},
                                                 {"x", r.x},
                                                 {"y", r.y},
                                                 {"prev_x", r.prev_x},
                                                 {"prev_y", r.prev_y},
                                                 {"maximized", r.maximized},
                                                 {"visible", r.visible},
                                                 {"decorated", r.decorated},
                                                 {"fullscreen", r.fullscreen}};
    }
    EXPECT_EQ(serialize_state_file(records),
              document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

TEST(StateFile, WritesEmptyStoreAsBraces) { EXPECT_EQ(serialize_state_file({}), "{}"); }

TEST(StateFile, WritesCompactLayoutAsArraysWithoutWhitespace) {
    const WindowRecords records{{"main", full_main()}, {"other", SavedWindowRecord{}}};
    EXPECT_EQ(serialize_state_file(records, StateLayout::Compact),
              R"({"main":[800,600,-10,20,1,2,true,false,false,true],"other":[0,0,0,0,0,0,false,true,true,false]})");
    EXPECT_EQ(serialize_state_file({}, StateLayout::Compact), "{}");
}

TEST(StateFile, RoundTripsExtremesAndOddLabelsInBothLayouts) {
    const WindowRecords records{
        {"", SavedWindowRecord{4294967295u, 0, -2147483648, 2147483647, -1, 1, false, false, false, false}},
        {"fen\xC3\xAAtre \"quoted\"\n\\", full_main()}};
    for (const auto layout : {StateLayout::Readable, StateLayout::Compact}) {
        const auto parsed = parse_state_file(serialize_state_file(records, layout));
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        EXPECT_EQ(*parsed, records);
    }
}

} // namespace
} // namespace tarnwick
