#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugin.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"
#include "src/session/state_file.hpp"

namespace tarnwick {

using PropertyMask = std::uint32_t;
inline constexpr PropertyMask PROP_SIZE = 1;
inline constexpr PropertyMask PROP_POSITION = 2;
inline constexpr PropertyMask PROP_MAXIMIZED = 4;
inline constexpr PropertyMask PROP_VISIBLE = 8;
inline constexpr PropertyMask PROP_DECORATIONS = 16;
inline constexpr PropertyMask PROP_FULLSCREEN = 32;
inline constexpr PropertyMask PROP_ALL = 63;

inline constexpr std::string_view WINDOW_STATE_PLUGIN = "window-state";
inline constexpr std::string_view STATE_FILE_NAME = ".window-state.json";
// The most a start reads and a save writes: room for some 80,000 records in the readable layout and
// 300,000 in the compact one. A larger file is none of our saves; it is neither read nor replaced.
inline constexpr std::size_t STATE_FILE_SIZE_LIMIT = 16 * 1024 * 1024;

struct StoreSettings {
    std::string filename{STATE_FILE_NAME};
    PropertyMask mask = PROP_ALL;
    std::size_t size_limit = STATE_FILE_SIZE_LIMIT;
};

using PostToMain = std::function<void(std::function<void()>)>;
// Told whether it runs later than asked for.
using DeferrableWork = std::function<void(bool deferred)>;

// Held for the whole application of a record to a window. Event handling only tests it.
// The main thread never waits for it: a worker holding it may itself be waiting for the
// main thread, so main-thread work that needs it is queued until the holder lets go.
class RestoreLock {
public:
    void lock();
    [[nodiscard]] bool try_lock();
    void unlock();
    // Runs `work` now with the lock held, or, if it is taken, hands it to `post` once released.
    void run_or_defer(DeferrableWork work, PostToMain post);

private:
    void run(DeferrableWork work, PostToMain post, bool deferred);

    std::mutex m_mutex;
    std::mutex m_deferred_mutex;
    std::vector<std::pair<DeferrableWork, PostToMain>> m_deferred;
};

// The records by label with the store lock, the restore lock and the settings. The store
// lock is never held while a window is asked anything: a window query from a worker waits
// for the main thread, which itself takes the store lock for moves, resizes and closes.
class WindowRecordStore {
public:
    explicit WindowRecordStore(WindowRecords records = {}, StoreSettings settings = {})
        : m_records(std::move(records)), m_settings(std::move(settings)) {}

    [[nodiscard]] const StoreSettings& settings() const { return m_settings; }
    // The start found a file too large to read, which may hold valid records: saves leave it alone.
    void keep_file_as_found() { m_keep_file = true; }
    [[nodiscard]] bool keeps_file_as_found() const { return m_keep_file; }
    [[nodiscard]] RestoreLock& restore_lock() { return m_restore_lock; }

    // Runs `fn` on the records under the store lock.
    template <class Fn>
    decltype(auto) with_records(Fn&& fn) {
        std::lock_guard guard(m_lock);
        return std::forward<Fn>(fn)(m_records);
    }

private:
    std::mutex m_lock;
    WindowRecords m_records;
    RestoreLock m_restore_lock;
    StoreSettings m_settings;
    bool m_keep_file = false;
};

// What the store asks of the application.
struct StoreHost {
    std::function<shell::Result<std::filesystem::path>()> config_dir;
    std::function<std::vector<shell::Window*>()> windows;
    std::function<shell::Result<std::vector<shell::Monitor>>()> monitors;
    PostToMain run_on_main;
};

// Reads the state file once; any problem with it leaves the store empty, and a file too large to
// read is also kept from being replaced.
[[nodiscard]] std::shared_ptr<WindowRecordStore> load_state_file(const shell::Result<std::filesystem::path>& config_dir,
                                                                 StoreSettings settings = {});

// The window-created hook: applies the saved record, makes sure one exists and follows the
// window's moves, resizes and close request. Main thread only.
void track_window(const std::shared_ptr<WindowRecordStore>& store, shell::Window& window, const StoreHost& host);

// Updates `record` from the live window; stops at the first failed query.
[[nodiscard]] shell::Result<void> capture_window_state(shell::Window& window, SavedWindowRecord& record,
                                                       PropertyMask mask);

// Applies the window's saved record, or records its live state if it has none.
[[nodiscard]] shell::Result<void> apply_saved_state(WindowRecordStore& store, shell::Window& window, PropertyMask mask,
                                                    const StoreHost& host);

// The file's text for the records: the readable layout, or the compact one where that would pass
// `size_limit`; a failure where even that would.
[[nodiscard]] shell::Result<std::string> state_file_text(const WindowRecords& records, std::size_t size_limit);

// Captures the open windows and writes every record to the file, unless the start kept the file.
[[nodiscard]] shell::Result<void> save_state_file(WindowRecordStore& store, const StoreHost& host, PropertyMask mask);

// The plug-in's commands, on any thread.
[[nodiscard]] shell::Result<nlohmann::json> save_window_state_command(WindowRecordStore& store, const StoreHost& host,
                                                                      const nlohmann::json& args);
[[nodiscard]] shell::Result<nlohmann::json> restore_state_command(WindowRecordStore& store, const StoreHost& host,
                                                                  const nlohmann::json& args);
[[nodiscard]] nlohmann::json filename_command(const WindowRecordStore& store);

// The "window-state" plug-in with its defaults.
[[nodiscard]] shell::Plugin make_window_state_plugin();

} // namespace tarnwick
