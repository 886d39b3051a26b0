#include "window_state_fixture.hpp"

namespace tarnwick {
namespace {

using test::FakeWindow;
using test::WindowStateTest;
using Calls = std::vector<std::string>;
using nlohmann::json;
namespace we = shell::window_event;

const SavedWindowRecord SAVED{1000, 700, 100, 50, 7, 8, false, true, false, true};
const SavedWindowRecord ELSEWHERE{300, 200, 1, 2, 3, 4, false, true, true, false};

// --- saving -----------------------------------------------------------------------------

TEST_F(WindowStateTest, SaveCapturesOpenWindowsAndKeepsTheOthers) {
    auto store = store_with({{"main", SAVED}, {"closed", ELSEWHERE}});
    FakeWindow window;
    window.visible = true;
    open = {&window};
    ASSERT_TRUE(save_state_file(*store, host(), PROP_ALL).has_value());
    const WindowRecords expected{{"main", SavedWindowRecord{640, 480, 10, 20, 7, 8, false, true, true, false}},
                                 {"closed", ELSEWHERE}};
    EXPECT_EQ(read_state(), serialize_state_file(expected));
    EXPECT_EQ(records_of(*store), expected);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{".window-state.json"}));
}

TEST_F(WindowStateTest, SaveWritesAnEmptyStoreAsBraces) {
    ASSERT_TRUE(save_state_file(*store_with({}), host(), PROP_ALL).has_value());
    EXPECT_EQ(read_state(), "{}");
}

TEST_F(WindowStateTest, FailedCaptureLeavesTheFileUntouched) {
    write_state("old");
    auto store = store_with({{"main", SAVED}});
    FakeWindow window;
    window.failing = {"is_visible"};
    window.fullscreen = false;
    open = {&window};
    const auto result = save_state_file(*store, host(), PROP_ALL);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "is_visible failed");
    EXPECT_EQ(read_state(), "old");
    EXPECT_FALSE(records_of(*store).at("main").fullscreen) << "fields read before the failure stay updated";
}

TEST_F(WindowStateTest, FailedReplaceLeavesTheTargetAndNoTemporaryFile) {
    std::filesystem::create_directories(state_path / "keep");
    const auto result = save_state_file(*store_with({{"main", SAVED}}), host(), PROP_ALL);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(std::filesystem::is_directory(state_path / "keep"));
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{".window-state.json"}));
}

TEST_F(WindowStateTest, SaveFailsWhenTheDirectoryCannotBeCreated) {
    std::ofstream(root() / "config") << "a file where the folder should be";
    EXPECT_FALSE(save_state_file(*store_with({}), host(), PROP_ALL).has_value());
    config_dir_fails = true;
    EXPECT_FALSE(save_state_file(*store_with({}), host(), PROP_ALL).has_value());
}

TEST_F(WindowStateTest, SaveReplacesAnExistingFile) {
    write_state(std::string(5000, 'x'));
    ASSERT_TRUE(save_state_file(*store_with({{"main", SAVED}}), host(), PROP_ALL).has_value());
    EXPECT_EQ(read_state(), serialize_state_file({{"main", SAVED}}));
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{".window-state.json"}));
}

// --- commands ---------------------------------------------------------------------------

TEST_F(WindowStateTest, InvalidFlagsAreRefusedBeforeTheLabelIsLookedUp) {
    auto store = store_with({{"main", SAVED}});
    FakeWindow window;
    open = {&window};
    for (const char* label : {"main", "nope"}) {
        const auto result = restore_state_command(*store, host(), json{{"label", label}, {"flags", 64}});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "Invalid state flags bits: 64");
    }
    const auto parsed = restore_state_command(*store, host(), json::parse(R"({"label": "main", "flags": 4294967295})"));
    EXPECT_EQ(parsed.error().message, "Invalid state flags bits: 4294967295");
    const auto save = save_window_state_command(*store, host(), json{{"flags", 100}});
    EXPECT_EQ(save.error().message, "Invalid state flags bits: 100");
    EXPECT_TRUE(window.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(state_path));
}

TEST_F(WindowStateTest, MalformedArgumentsAreRefused) {
    auto store = store_with({});
    EXPECT_FALSE(save_window_state_command(*store, host(), json{{"flags", -1}}).has_value());
    EXPECT_FALSE(save_window_state_command(*store, host(), json{{"flags", "63"}}).has_value());
    EXPECT_FALSE(save_window_state_command(*store, host(), json{{"flags", 1.5}}).has_value());
    EXPECT_FALSE(restore_state_command(*store, host(), json::object()).has_value());
    EXPECT_FALSE(std::filesystem::exists(state_path));
}

TEST_F(WindowStateTest, RestoreOfAnUnknownLabelFails) {
    FakeWindow window;
    open = {&window};
    const auto result = restore_state_command(*store_with({}), host(), json{{"label", "settings"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Couldn't find window with label: settings");
}

TEST_F(WindowStateTest, RestoreAppliesWithTheGivenMask) {
    auto store = store_with({{"main", SAVED}});
    FakeWindow window;
    open = {&window};
    const auto result = restore_state_command(*store, host(), json{{"label", "main"}, {"flags", PROP_SIZE}});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(window.calls(), (Calls{"set_inner_size(1000x700)"}));

    window.failing = {"set_decorations"};
    const auto failed = restore_state_command(*store, host(), json{{"label", "main"}});
    EXPECT_EQ(failed.error().message, "set_decorations failed");
}

TEST_F(WindowStateTest, SaveWithNoFlagsRewritesTheFileWithoutCapturing) {
    write_state("{}");
    auto store = store_with({{"main", SAVED}});
    FakeWindow window;
    open = {&window};
    const auto result = save_window_state_command(*store, host(), json{{"flags", 0}});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->is_null());
    EXPECT_TRUE(window.calls().empty());
    EXPECT_EQ(read_state(), serialize_state_file({{"main", SAVED}}));
}

TEST_F(WindowStateTest, SaveCommandDefaultsToEveryPropertyAndReportsFailures) {
    auto store = store_with({{"main", SAVED}});
    FakeWindow window;
    open = {&window};
    ASSERT_TRUE(save_window_state_command(*store, host(), json::object()).has_value());
    EXPECT_EQ(window.calls().size(), 7u);
    config_dir_fails = true;
    EXPECT_EQ(save_window_state_command(*store, host(), json{{"flags", nullptr}}).error().message,
              "no configuration directory here");
}

TEST_F(WindowStateTest, FilenameCommand) { EXPECT_EQ(filename_command(*store_with({})), ".window-state.json"); }

// --- commands on a worker while the main thread handles events --------------------------

class WorkerTest : public WindowStateTest {
protected:
    void SetUp() override {
        WindowStateTest::SetUp();
        window.main = &main;
        open = {&window};
        store = store_with({{"main", SAVED}});
    }
    // Runs `command` on a worker; returns once it waits for the main thread.
    void start(std::function<shell::Result<json>()> command) {
        worker = std::thread([this, command = std::move(command)] {
            result = command();
            done = true;
            main.post([] {}); // wake the pump
        });
        ASSERT_TRUE(main.wait_for_pending());
    }
    void finish() {
        EXPECT_TRUE(main.pump_until([this] { return done.load(); }));
        worker.join();
    }

    FakeWindow window;
    std::shared_ptr<WindowRecordStore> store;
    std::thread worker;
    std::atomic<bool> done = false;
    shell::Result<json> result;
};

TEST_F(WorkerTest, RestoreDoesNotBlockEventsAndItsOwnMovesAreNotRecorded) {
    track_window(store, window, host()); // main thread: applies directly
    window.clear_calls();
    start([this] { return restore_state_command(*store, host(), json{{"label", "main"}}); });
    window.emit(we::Moved{{999, 999}}); // caused by the restore: ignored
    window.emit(we::CloseRequested{}); // takes the store lock while the worker waits
    finish();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(records_of(*store).at("main").prev_x, SAVED.prev_x);
    EXPECT_EQ(window.calls().back(), "set_focus");
}

TEST_F(WorkerTest, SaveDoesNotBlockEvents) {
    track_window(store, window, host());
    start([this] { return save_window_state_command(*store, host(), json::object()); });
    window.emit(we::Moved{{640, 360}});
    finish();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(records_of(*store).at("main").prev_x, SAVED.x) << "the move was recorded";
    EXPECT_TRUE(std::filesystem::exists(state_path));
}

TEST_F(WorkerTest, WindowCreatedWhileAWorkerRestoresIsTrackedAfterIt) {
    start([this] { return restore_state_command(*store, host(), json{{"label", "main"}}); });
    FakeWindow second("second");
    open = {&window, &second};
    track_window(store, second, host());
    EXPECT_TRUE(second.calls().empty());
    finish();
    main.run_all();
    EXPECT_EQ(second.calls().back(), "set_focus");
    EXPECT_TRUE(records_of(*store).contains("second"));
}

} // namespace
} // namespace tarnwick
