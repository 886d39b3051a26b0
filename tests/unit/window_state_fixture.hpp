#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "fake_window.hpp"
#include "record_printer.hpp"
#include "scratch_dir.hpp"
#include "src/session/window_state.hpp"

namespace tarnwick::test {

// Holds a store's restore lock on another thread, as a command restoring a window would.
class RestoreHeldElsewhere {
public:
    explicit RestoreHeldElsewhere(RestoreLock& lock) : m_lock(lock) {
        std::promise<void> held;
        m_thread = std::thread([this, &held] {
            m_lock.lock();
            held.set_value();
            m_release.get_future().wait();
            m_lock.unlock();
        });
        held.get_future().wait();
    }
    RestoreHeldElsewhere(const RestoreHeldElsewhere&) = delete;
    RestoreHeldElsewhere& operator=(const RestoreHeldElsewhere&) = delete;
    ~RestoreHeldElsewhere() { release(); }
    void release() {
        if (!m_thread.joinable()) return;
        m_release.set_value();
        m_thread.join();
    }

private:
    RestoreLock& m_lock;
    std::promise<void> m_release;
    std::thread m_thread;
};

// A configuration directory in a fresh temporary folder, monitors, open windows and a main queue.
class WindowStateTest : public testing::Test {
protected:
    [[nodiscard]] const std::filesystem::path& root() const { return m_scratch.path(); }

    StoreHost host() {
        StoreHost h;
        h.config_dir = [this]() -> shell::Result<std::filesystem::path> {
            if (config_dir_fails) return shell::fail("no configuration directory here");
            return dir;
        };
        h.windows = [this] { return open; };
        h.monitors = [this]() -> shell::Result<std::vector<shell::Monitor>> {
            if (monitors_fail) return shell::fail("monitors unavailable");
            return monitors;
        };
        h.run_on_main = [this](std::function<void()> fn) { main.post(std::move(fn)); };
        return h;
    }

    void write_state(const std::string& text) {
        std::filesystem::create_directories(dir);
        std::ofstream(state_path, std::ios::binary) << text;
    }
    [[nodiscard]] std::string read_state() const {
        std::ifstream in(state_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    [[nodiscard]] std::vector<std::string> directory_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<WindowRecordStore> load() { return load_state_file(host().config_dir()); }
    std::shared_ptr<WindowRecordStore> store_with(WindowRecords records) {
        return std::make_shared<WindowRecordStore>(std::move(records));
    }
    static WindowRecords records_of(WindowRecordStore& store) {
        return store.with_records([](WindowRecords& records) { return records; });
    }

private:
    ScratchDir m_scratch{"tarnwick-window-state-"};

protected:
    std::filesystem::path dir = root() / "config" / "com.tarnwick.desktop";
    std::filesystem::path state_path = dir / ".window-state.json";
    bool config_dir_fails = false;
    bool monitors_fail = false;
    std::vector<shell::Monitor> monitors{{"one", {0, 0}, {1920, 1080}, 1.0}};
    std::vector<shell::Window*> open;
    MainQueue main;
};

} // namespace tarnwick::test
