#include "window_state_fixture.hpp"

namespace tarnwick {
namespace {

using test::FakeWindow;
using test::RestoreHeldElsewhere;
using test::WindowStateTest;
using Calls = std::vector<std::string>;
namespace we = shell::window_event;

const SavedWindowRecord SAVED{1000, 700, 100, 50, 7, 8, false, true, false, true};

// --- initialisation ---------------------------------------------------------------------

TEST_F(WindowStateTest, LoadsAValidFile) {
    write_state(R"({"main": [1000, 700, 100, 50, 7, 8, false, true, false, true]})");
    EXPECT_EQ(records_of(*load()), (WindowRecords{{"main", SAVED}}));
}

TEST_F(WindowStateTest, StartsEmptyWhenTheFileCannotBeUsed) {
    const std::pair<const char*, std::string> files[] = {
        {"empty file", ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"main\": [1, 1, 0, 0, 0, 0, false, true, true, false]}"},
        {"trailing garbage", "{\"main\": [1, 1, 0, 0, 0, 0, false, true, true, false]}}"},
    };
    for (const auto& [what, text] : files) {
        write_state(text);
        EXPECT_TRUE(records_of(*load()).empty()) << what;
    }
    std::filesystem::remove(state_path);
    EXPECT_TRUE(records_of(*load()).empty()) << "missing file";
    std::filesystem::create_directories(state_path / "inner");
    EXPECT_TRUE(records_of(*load()).empty()) << "directory in the file's place";
    config_dir_fails = true;
    EXPECT_TRUE(records_of(*load()).empty()) << "no configuration directory";
}

TEST_F(WindowStateTest, ExtraKeyIsReadAndDroppedAtTheNextSave) {
    write_state(R"({"main": {"width": 1000, "height": 700, "x": 100, "y": 50, "prev_x": 7, "prev_y": 8,
                "maximized": false, "visible": true, "decorated": false, "fullscreen": true, "zoom": 1.5}})");
    auto store = load();
    ASSERT_EQ(records_of(*store), (WindowRecords{{"main", SAVED}}));
    ASSERT_TRUE(save_state_file(*store, host(), PROP_ALL).has_value());
    EXPECT_EQ(read_state(), serialize_state_file({{"main", SAVED}}));
}

// --- the size limit ---------------------------------------------------------------------

// A limit small enough for records to fill it quickly, and what a store with it reads.
constexpr std::size_t SMALL_LIMIT = 64 * 1024;

TEST_F(WindowStateTest, AFileTooLargeToReadIsLeftByteIdenticalBySaves) {
    const std::string text = R"({"main": [1000, 700, 100, 50, 7, 8, false, true, false, true]})";
    write_state(text + std::string(SMALL_LIMIT + 1 - text.size(), ' '));
    const std::string before = read_state();
    auto store = load_state_file(dir, StoreSettings{.size_limit = SMALL_LIMIT});
    EXPECT_TRUE(records_of(*store).empty());
    FakeWindow window;
    open = {&window};
    track_window(store, window, host());
    const auto saved = save_state_file(*store, host(), PROP_ALL);
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().message.find("too large"), std::string::npos) << saved.error().message;
    EXPECT_TRUE(read_state() == before);
    EXPECT_EQ(directory_entries(), std::vector<std::string>{".window-state.json"});

    // A file refused for its content is replaced, as the next save always did.
    write_state("{\"main\": [1000]}");
    EXPECT_TRUE(save_state_file(*load_state_file(dir, StoreSettings{.size_limit = SMALL_LIMIT}), host(), PROP_ALL));
    EXPECT_EQ(read_state(), "{}");
}

TEST_F(WindowStateTest, WhatASaveWritesTheNextStartReads) {
    // 80 records of about 820 bytes fill the limit: in the readable layout a record takes its label
    // and some 210 bytes, in the compact one its label and some 50.
    const std::pair<std::string_view, std::size_t> cases[] = {{"readable", 400}, {"compact", 700}, {"neither", 1000}};
    for (const auto& [layout, label_bytes] : cases) {
        WindowRecords records;
        for (std::size_t i = 0; i < 80; ++i) records.emplace(std::string(label_bytes, 'a') + std::to_string(i), SAVED);
        auto store = std::make_shared<WindowRecordStore>(records, StoreSettings{.size_limit = SMALL_LIMIT});
        write_state("{}");
        const auto saved = save_state_file(*store, host(), PROP_ALL);
        if (layout == "neither") {
            EXPECT_FALSE(saved.has_value());
            EXPECT_EQ(read_state(), "{}");
            continue;
        }
        ASSERT_TRUE(saved.has_value()) << layout << ": " << saved.error().message;
        const std::string text = read_state();
        EXPECT_LE(text.size(), SMALL_LIMIT) << layout;
        EXPECT_EQ(text.starts_with("{\n"), layout == "readable") << layout;
        EXPECT_EQ(records_of(*load_state_file(dir, StoreSettings{.size_limit = SMALL_LIMIT})), records) << layout;
    }
}

// --- window created ---------------------------------------------------------------------

TEST_F(WindowStateTest, FirstRunRecordsTheLiveWindowThenShowsAndFocusesIt) {
    auto store = load();
    FakeWindow window;
    open = {&window};
    track_window(store, window, host());
    EXPECT_EQ(window.calls(), (Calls{"inner_size", "outer_position", "is_maximized", "is_visible", "is_decorated",
                                     "is_fullscreen", "show", "set_focus"}));
    EXPECT_EQ(records_of(*store),
              (WindowRecords{{"main", SavedWindowRecord{640, 480, 10, 20, 0, 0, false, false, true, false}}}));
    EXPECT_EQ(window.listener_count(), 1u);
}

TEST_F(WindowStateTest, DefaultRecordCountsAsNoRecordAndIsReplacedByLiveState) {
    write_state(serialize_state_file({{"main", SavedWindowRecord{}}}));
    auto store = load();
    FakeWindow window;
    window.visible = true;
    track_window(store, window, host());
    EXPECT_EQ(records_of(*store).at("main"), (SavedWindowRecord{640, 480, 10, 20, 0, 0, false, true, true, false}));
    EXPECT_EQ(window.calls().back(), "set_focus");
}

TEST_F(WindowStateTest, FailedQueryOnFirstRunStoresNothingButStillTracks) {
    auto store = load();
    FakeWindow window;
    window.failing = {"is_visible"};
    track_window(store, window, host());
    EXPECT_EQ(window.calls(), (Calls{"inner_size", "outer_position", "is_maximized", "is_visible"}));
    EXPECT_EQ(records_of(*store), (WindowRecords{{"main", SavedWindowRecord{}}}));
    EXPECT_EQ(window.listener_count(), 1u);
}

TEST_F(WindowStateTest, AppliesASavedRecordInOrder) {
    auto store = store_with({{"main", SAVED}});
    FakeWindow window;
    track_window(store, window, host());
    EXPECT_EQ(window.calls(), (Calls{"set_decorations(false)", "set_outer_position(100,50)", "set_inner_size(1000x700)",
                                     "set_fullscreen(true)", "show", "set_focus"}));
    EXPECT_EQ(records_of(*store).at("main"), SAVED);
}

TEST_F(WindowStateTest, MaximisedRecordIsPlacedAtItsPreviousPositionThenMaximised) {
    auto store = store_with({{"main", SavedWindowRecord{1000, 700, -8, -8, 300, 200, true, false, true, false}}});
    FakeWindow window;
    ASSERT_TRUE(apply_saved_state(*store, window, PROP_ALL, host()).has_value());
    EXPECT_EQ(window.calls(), (Calls{"set_decorations(true)", "set_outer_position(300,200)", "set_inner_size(1000x700)",
                                     "maximize", "set_fullscreen(false)"}));
}

TEST_F(WindowStateTest, MaskLimitsWhatIsApplied) {
    auto store = store_with({{"main", SAVED}});
    FakeWindow window;
    ASSERT_TRUE(apply_saved_state(*store, window, PROP_SIZE | PROP_VISIBLE, host()).has_value());
    EXPECT_EQ(window.calls(), (Calls{"set_inner_size(1000x700)", "show", "set_focus"}));
}

struct Placement {
    const char* name;
    std::int32_t x, y;
    std::uint32_t width, height;
    bool positioned;
};

class PlacementTest : public WindowStateTest, public testing::WithParamInterface<Placement> {};

TEST_P(PlacementTest, PositionIsSetOnlyWhenACornerLiesOnAMonitor) {
    monitors = {{"left", {0, 0}, {1920, 1080}, 1.0}, {"right", {1920, 0}, {1280, 1024}, 1.0}};
    const auto& p = GetParam();
    auto store =
        store_with({{"main", SavedWindowRecord{p.width, p.height, p.x, p.y, 0, 0, false, false, true, false}}});
    FakeWindow window;
    ASSERT_TRUE(apply_saved_state(*store, window, PROP_POSITION | PROP_SIZE, host()).has_value());
    Calls expected;
    if (p.positioned) expected.push_back("set_outer_position(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")");
    expected.push_back("set_inner_size(" + std::to_string(p.width) + "x" + std::to_string(p.height) + ")");
    EXPECT_EQ(window.calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    WindowState, PlacementTest,
    testing::Values(Placement{"inside", 100, 100, 800, 600, true},
                    Placement{"only_bottom_right_corner_on", -500, -500, 600, 600, true},
                    Placement{"on_second_monitor", 3000, 100, 100, 100, true},
                    Placement{"covers_every_monitor_all_corners_off", -100, -100, 3400, 1300, false},
                    Placement{"disconnected_monitor", 5000, 5000, 800, 600, false},
                    Placement{"right_and_bottom_edges_exclusive", 3200, 1080, 10, 10, false},
                    Placement{"below_second_monitor_only", 1920, 1024, 100, 100, false},
                    // Far off to the right, but so wide that its right edge wraps round to x = 100.
                    Placement{"right_edge_wraps_round_onto_the_first_monitor", 3'000'000, 100, 4'291'967'396, 100,
                              true},
                    Placement{"bottom_right_corner_wraps_round_onto_the_first_monitor", 3'000'000, 3'000'000,
                              4'291'967'396, 4'291'967'396, true}),
    [](const testing::TestParamInfo<Placement>& tested) { return std::string(tested.param.name); });

TEST_F(WindowStateTest, ApplyStopsAtTheFirstFailedRequest) {
    auto store = store_with({{"main", SavedWindowRecord{1000, 700, 0, 0, 100, 50, true, true, true, false}}});
    FakeWindow window;
    window.failing = {"set_inner_size"};
    const auto result = apply_saved_state(*store, window, PROP_ALL, host());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "set_inner_size failed");
    EXPECT_EQ(window.calls(),
              (Calls{"set_decorations(true)", "set_outer_position(100,50)", "set_inner_size(1000x700)"}));
}

TEST_F(WindowStateTest, FailureToListMonitorsIsAnError) {
    monitors_fail = true;
    auto store = store_with({{"main", SAVED}});
    FakeWindow window;
    EXPECT_FALSE(apply_saved_state(*store, window, PROP_ALL, host()).has_value());
    EXPECT_EQ(window.calls(), (Calls{"set_decorations(false)"}));
}

TEST_F(WindowStateTest, WindowCreatedDuringARestoreWaitsForItOnTheMainThread) {
    auto store = store_with({{"main", SAVED}});
    FakeWindow window;
    open = {&window};
    RestoreHeldElsewhere held(store->restore_lock());
    track_window(store, window, host());
    EXPECT_TRUE(window.calls().empty());
    EXPECT_EQ(window.listener_count(), 0u);
    held.release();
    EXPECT_EQ(main.run_all(), 1u);
    EXPECT_EQ(window.calls().back(), "set_focus");
    EXPECT_EQ(window.listener_count(), 1u);
}

TEST_F(WindowStateTest, DeferredTrackingSkipsAWindowClosedMeanwhile) {
    auto store = store_with({});
    FakeWindow window;
    RestoreHeldElsewhere held(store->restore_lock());
    track_window(store, window, host());
    held.release(); // `open` never listed the window: it is gone
    main.run_all();
    EXPECT_TRUE(window.calls().empty());
    EXPECT_TRUE(records_of(*store).empty());
}

// --- window events ----------------------------------------------------------------------

class TrackedWindowTest : public WindowStateTest {
protected:
    void SetUp() override {
        WindowStateTest::SetUp();
        store = store_with({{"main", SAVED}});
        open = {&window};
        track_window(store, window, host());
        window.clear_calls();
    }
    SavedWindowRecord record() { return records_of(*store).at("main"); }

    FakeWindow window;
    std::shared_ptr<WindowRecordStore> store;
};

TEST_F(TrackedWindowTest, MovesAndResizesAreRecorded) {
    window.emit(we::Moved{{300, 400}});
    window.emit(we::Moved{{-50, 60}});
    window.emit(we::Resized{{800, 600}});
    const auto r = record();
    EXPECT_EQ((std::array{r.x, r.y, r.prev_x, r.prev_y}), (std::array{-50, 60, 300, 400}));
    EXPECT_EQ(r.width, 800u);
    EXPECT_EQ(r.height, 600u);
}

TEST_F(TrackedWindowTest, MovesAndResizesAreIgnoredWhileARestoreRuns) {
    {
        RestoreHeldElsewhere held(store->restore_lock());
        window.emit(we::Moved{{300, 400}});
        window.emit(we::Resized{{800, 600}});
    }
    EXPECT_EQ(record(), SAVED);
    EXPECT_TRUE(window.calls().empty()) << "the lock is tested before the window is asked";
    window.emit(we::Moved{{300, 400}});
    EXPECT_EQ(record().x, 300) << "the lock was released after the test";
}

TEST_F(TrackedWindowTest, ResizesOfAMaximisedWindowAreIgnoredButMovesAreNot) {
    window.maximized = true;
    window.emit(we::Resized{{1920, 1050}});
    window.emit(we::Moved{{0, 0}});
    EXPECT_EQ(record().width, SAVED.width);
    EXPECT_EQ(record().x, 0);
    EXPECT_EQ(record().prev_x, SAVED.x);
}

TEST_F(TrackedWindowTest, MovesAndResizesOfAMinimisedWindowAreIgnored) {
    window.minimized = true;
    window.emit(we::Resized{{160, 28}});
    window.emit(we::Moved{{-32000, -32000}});
    EXPECT_EQ(record(), SAVED);
}

TEST_F(TrackedWindowTest, FailedStateQueriesCountAsNo) {
    window.failing = {"is_maximized", "is_minimized"};
    window.emit(we::Resized{{800, 600}});
    window.emit(we::Moved{{1, 2}});
    EXPECT_EQ(record().width, 800u);
    EXPECT_EQ(record().x, 1);
}

TEST_F(TrackedWindowTest, CloseRequestCapturesTheWindow) {
    window.size = {1111, 777};
    window.position = {5, 6};
    window.visible = true;
    window.decorated = false;
    window.fullscreen = false;
    window.emit(we::CloseRequested{});
    EXPECT_EQ(record(), (SavedWindowRecord{1111, 777, 5, 6, 7, 8, false, true, false, false}));
}

TEST_F(TrackedWindowTest, MinimisedAtCloseKeepsTheLastRecordedSizeAndPosition) {
    window.emit(we::Moved{{300, 400}});
    window.emit(we::Resized{{800, 600}});
    window.minimized = true;
    window.position = {-32000, -32000};
    window.size = {160, 28};
    window.emit(we::Moved{{-32000, -32000}});
    window.emit(we::CloseRequested{});
    const auto r = record();
    EXPECT_EQ((std::array{r.x, r.y, r.prev_x, r.prev_y}), (std::array{300, 400, 100, 50}));
    EXPECT_EQ(r.width, 800u);
    EXPECT_FALSE(r.maximized);
}

TEST_F(TrackedWindowTest, MaximisedAtCloseKeepsTheGeometryOfBeforeMaximising) {
    window.emit(we::Moved{{300, 400}});
    window.maximized = true;
    window.emit(we::Moved{{-8, -8}}); // maximising moved the window
    window.emit(we::Resized{{1936, 1056}});
    window.size = {1936, 1056};
    window.emit(we::CloseRequested{});
    const auto r = record();
    EXPECT_TRUE(r.maximized);
    EXPECT_EQ((std::array{r.x, r.y, r.prev_x, r.prev_y}), (std::array{-8, -8, 300, 400}));
    EXPECT_EQ(r.width, SAVED.width);
}

TEST_F(TrackedWindowTest, OtherEventsChangeNothing) {
    window.emit(we::Focused{true});
    window.emit(we::ThemeChanged{shell::Theme::Dark});
    window.emit(we::Destroyed{});
    EXPECT_EQ(record(), SAVED);
    EXPECT_TRUE(window.calls().empty());
}

// --- capture ----------------------------------------------------------------------------

TEST(CaptureWindowState, ReadsInOrderAndStopsAtTheFirstFailure) {
    const Calls all{"is_maximized", "is_minimized", "is_fullscreen", "is_decorated",
                    "is_visible",   "inner_size",   "outer_position"};
    for (std::size_t fail_at = 0; fail_at <= all.size(); ++fail_at) {
        FakeWindow window;
        window.size = {1, 2};
        window.position = {3, 4};
        window.visible = true;
        window.decorated = false;
        window.fullscreen = true;
        if (fail_at < all.size()) window.failing = {all[fail_at]};
        SavedWindowRecord record{100, 200, 30, 40, 5, 6, true, false, true, false};
        const auto result = capture_window_state(window, record, PROP_ALL);
        EXPECT_EQ(result.has_value(), fail_at == all.size());
        EXPECT_EQ(window.calls(),
                  Calls(all.begin(), all.begin() + static_cast<long>(std::min(fail_at + 1, all.size()))));
        // Fields read before the failure stay updated; prev_x/prev_y are never touched.
        SavedWindowRecord expected{100, 200, 30, 40, 5, 6, true, false, true, false};
        if (fail_at > 1) expected.maximized = false;
        if (fail_at > 2) expected.fullscreen = true;
        if (fail_at > 3) expected.decorated = false;
        if (fail_at > 4) expected.visible = true;
        if (fail_at > 5) expected.width = 1, expected.height = 2;
        if (fail_at > 6) expected.x = 3, expected.y = 4;
        EXPECT_EQ(record, expected) << "failing at " << fail_at;
    }
}

TEST(CaptureWindowState, ZeroInnerSizeDoesNotOverwrite) {
    for (const shell::PhysicalSize size :
         {shell::PhysicalSize{0, 0}, shell::PhysicalSize{0, 5}, shell::PhysicalSize{5, 0}}) {
        FakeWindow window;
        window.size = size;
        SavedWindowRecord record{800, 600, 0, 0, 0, 0, false, true, true, false};
        ASSERT_TRUE(capture_window_state(window, record, PROP_SIZE).has_value());
        EXPECT_EQ(record.width, 800u);
        EXPECT_EQ(record.height, 600u);
    }
}

TEST(CaptureWindowState, MaskDecidesWhatIsAsked) {
    FakeWindow window;
    SavedWindowRecord record;
    ASSERT_TRUE(capture_window_state(window, record, PROP_VISIBLE | PROP_FULLSCREEN).has_value());
    EXPECT_EQ(window.calls(), (Calls{"is_fullscreen", "is_visible"}));
    window.clear_calls();
    ASSERT_TRUE(capture_window_state(window, record, PROP_MAXIMIZED).has_value());
    EXPECT_EQ(window.calls(), (Calls{"is_maximized"}));
    window.clear_calls();
    ASSERT_TRUE(capture_window_state(window, record, 0).has_value());
    EXPECT_TRUE(window.calls().empty());
}

} // namespace
} // namespace tarnwick
