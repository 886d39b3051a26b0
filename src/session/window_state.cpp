#include "src/session/window_state.hpp"

#include <optional>
#include <variant>

#include "src/session/atomic_file.hpp"

namespace tarnwick {
namespace {

// What a capture read from the live window, field by field; unread fields stay empty.
struct LiveState {
    std::optional<bool> maximized, fullscreen, decorated, visible;
    std::optional<shell::PhysicalSize> size;
    std::optional<shell::PhysicalPosition> position;

    void merge_into(SavedWindowRecord& record) const {
        if (maximized) record.maximized = *maximized;
        if (fullscreen) record.fullscreen = *fullscreen;
        if (decorated) record.decorated = *decorated;
        if (visible) record.visible = *visible;
        if (size) record.width = size->width, record.height = size->height;
        if (position) record.x = position->x, record.y = position->y;
    }
};

// Reads the window in capture order into `live`, stopping at the first failed query.
shell::Result<void> read_live_state(shell::Window& window, PropertyMask mask, LiveState& live) {
    bool maximized = false;
    bool minimized = false;
    if (mask & (PROP_SIZE | PROP_POSITION | PROP_MAXIMIZED)) {
        auto m = window.is_maximized();
        if (!m) return shell::error_of(m);
        maximized = *m;
    }
    if (mask & (PROP_SIZE | PROP_POSITION)) {
        auto n = window.is_minimized();
        if (!n) return shell::error_of(n);
        minimized = *n;
    }
    if (mask & PROP_MAXIMIZED) live.maximized = maximized;
    if (mask & PROP_FULLSCREEN) {
        auto f = window.is_fullscreen();
        if (!f) return shell::error_of(f);
        live.fullscreen = *f;
    }
    if (mask & PROP_DECORATIONS) {
        auto d = window.is_decorated();
        if (!d) return shell::error_of(d);
        live.decorated = *d;
    }
    if (mask & PROP_VISIBLE) {
        auto v = window.is_visible();
        if (!v) return shell::error_of(v);
        live.visible = *v;
    }
    // A maximised or minimised window's geometry is not the one to come back to.
    if ((mask & PROP_SIZE) && !maximized && !minimized) {
        auto s = window.inner_size();
        if (!s) return shell::error_of(s);
        if (s->width > 0 && s->height > 0) live.size = *s;
    }
    if ((mask & PROP_POSITION) && !maximized && !minimized) {
        auto p = window.outer_position();
        if (!p) return shell::error_of(p);
        live.position = *p;
    }
    return {};
}

// Wrapping 32-bit addition, as the corner arithmetic is defined.
std::int32_t offset(std::int32_t base, std::uint32_t length) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + length);
}

bool lies_on(const shell::Monitor& monitor, std::int32_t x, std::int32_t y) {
    const std::int64_t left = monitor.position.x, top = monitor.position.y;
    return left <= x && x < left + monitor.size.width && top <= y && y < top + monitor.size.height;
}

bool touches_a_monitor(shell::PhysicalPosition p, std::uint32_t width, std::uint32_t height,
                       const std::vector<shell::Monitor>& monitors) {
    const std::int32_t right = offset(p.x, width), bottom = offset(p.y, height);
    for (const auto& monitor : monitors) {
        if (lies_on(monitor, p.x, p.y) || lies_on(monitor, right, p.y) || lies_on(monitor, p.x, bottom) ||
            lies_on(monitor, right, bottom))
            return true;
    }
    return false;
}

shell::Result<void> show_and_focus(shell::Window& window) {
    if (auto shown = window.show(); !shown) return shown;
    return window.set_focus();
}

shell::Result<void> apply_record(shell::Window& window, const SavedWindowRecord& record, PropertyMask mask,
                                 const StoreHost& host) {
    if (mask & PROP_DECORATIONS) {
        if (auto r = window.set_decorations(record.decorated); !r) return r;
    }
    if (mask & PROP_POSITION) {
        const shell::PhysicalPosition target = record.maximized ? shell::PhysicalPosition{record.prev_x, record.prev_y}
                                                                : shell::PhysicalPosition{record.x, record.y};
        auto monitors = host.monitors ? host.monitors() : shell::fail("the monitors cannot be listed");
        if (!monitors) return shell::error_of(monitors);
        if (touches_a_monitor(target, record.width, record.height, *monitors)) {
            if (auto r = window.set_outer_position(target); !r) return r;
        }
    }
    if (mask & PROP_SIZE) {
        if (auto r = window.set_inner_size({record.width, record.height}); !r) return r;
    }
    if ((mask & PROP_MAXIMIZED) && record.maximized) {
        if (auto r = window.maximize(); !r) return r;
    }
    if (mask & PROP_FULLSCREEN) {
        if (auto r = window.set_fullscreen(record.fullscreen); !r) return r;
    }
    if ((mask & PROP_VISIBLE) && record.visible) return show_and_focus(window);
    return {};
}

shell::Result<SavedWindowRecord> read_fresh_record(shell::Window& window, PropertyMask mask) {
    SavedWindowRecord record;
    if (mask & PROP_SIZE) {
        auto s = window.inner_size();
        if (!s) return shell::error_of(s);
        record.width = s->width;
        record.height = s->height;
    }
    if (mask & PROP_POSITION) {
        auto p = window.outer_position();
        if (!p) return shell::error_of(p);
        record.x = p->x;
        record.y = p->y;
    }
    const std::pair<PropertyMask, std::pair<bool*, shell::Result<bool> (shell::Window::*)()>> flags[] = {
        {PROP_MAXIMIZED, {&record.maximized, &shell::Window::is_maximized}},
        {PROP_VISIBLE, {&record.visible, &shell::Window::is_visible}},
        {PROP_DECORATIONS, {&record.decorated, &shell::Window::is_decorated}},
        {PROP_FULLSCREEN, {&record.fullscreen, &shell::Window::is_fullscreen}},
    };
    for (const auto& [bit, field] : flags) {
        if (!(mask & bit)) continue;
        auto value = (window.*field.second)();
        if (!value) return shell::error_of(value);
        *field.first = *value;
    }
    return record;
}

// The body of `apply_saved_state`, with `restore_lock` already held. Window requests are
// made without the store lock; see WindowRecordStore.
shell::Result<void> apply_with_restore_lock(WindowRecordStore& store, shell::Window& window, PropertyMask mask,
                                            const StoreHost& host) {
    const std::string& label = window.label();
    const auto saved = store.with_records([&](WindowRecords& records) -> std::optional<SavedWindowRecord> {
        const auto it = records.find(label);
        if (it == records.end() || it->second.is_default()) return std::nullopt;
        return it->second;
    });
    if (saved) return apply_record(window, *saved, mask, host);

    auto fresh = read_fresh_record(window, mask);
    if (!fresh) return shell::error_of(fresh);
    store.with_records([&](WindowRecords& records) {
        // A close request handled meanwhile may have captured the window already; that is
        // the newer state, so it stays.
        const auto it = records.find(label);
        if (it == records.end() || it->second.is_default()) records.insert_or_assign(label, *fresh);
    });
    if (mask & PROP_VISIBLE) return show_and_focus(window);
    return {};
}

bool has_record(WindowRecordStore& store, const std::string& label) {
    return store.with_records([&](WindowRecords& records) { return records.contains(label); });
}

// Captures without the store lock, then merges what was read, even up to a failure.
shell::Result<void> capture_into_store(WindowRecordStore& store, shell::Window& window, const std::string& label,
                                       PropertyMask mask) {
    LiveState live;
    auto result = read_live_state(window, mask, live);
    store.with_records([&](WindowRecords& records) {
        if (const auto it = records.find(label); it != records.end()) live.merge_into(it->second);
    });
    return result;
}

// Movement and resizing caused by applying a record must not be recorded as the user's.
bool restore_in_progress(WindowRecordStore& store) {
    if (!store.restore_lock().try_lock()) return true;
    store.restore_lock().unlock();
    return false;
}

void handle_window_event(WindowRecordStore& store, shell::Window& window, const std::string& key, PropertyMask mask,
                         const shell::WindowEvent& event) {
    namespace we = shell::window_event;
    if (const auto* resized = std::get_if<we::Resized>(&event)) {
        if (!(mask & PROP_SIZE) || restore_in_progress(store)) return;
        if (window.is_maximized().value_or(false) || window.is_minimized().value_or(false)) return;
        store.with_records([&](WindowRecords& records) {
            if (const auto it = records.find(key); it != records.end()) {
                it->second.width = resized->size.width;
                it->second.height = resized->size.height;
            }
        });
    } else if (const auto* moved = std::get_if<we::Moved>(&event)) {
        if (!(mask & PROP_POSITION) || restore_in_progress(store)) return;
        if (window.is_minimized().value_or(false)) return;
        store.with_records([&](WindowRecords& records) {
            if (const auto it = records.find(key); it != records.end()) {
                it->second.prev_x = it->second.x;
                it->second.prev_y = it->second.y;
                it->second.x = moved->position.x;
                it->second.y = moved->position.y;
            }
        });
    } else if (std::holds_alternative<we::CloseRequested>(event)) {
        if (has_record(store, key)) (void)capture_into_store(store, window, key, mask);
    }
}

bool is_open(const StoreHost& host, const shell::Window* window) {
    if (!host.windows) return false;
    for (const auto* open : host.windows()) {
        if (open == window) return true;
    }
    return false;
}

} // namespace

void RestoreLock::lock() { m_mutex.lock(); }

bool RestoreLock::try_lock() { return m_mutex.try_lock(); }

void RestoreLock::unlock() {
    decltype(m_deferred) deferred;
    {
        std::lock_guard guard(m_deferred_mutex);
        m_mutex.unlock();
        deferred.swap(m_deferred);
    }
    for (auto& [work, post] : deferred) {
        post([this, task = std::move(work), post]() mutable { run(std::move(task), std::move(post), true); });
    }
}

void RestoreLock::run_or_defer(DeferrableWork work, PostToMain post) { run(std::move(work), std::move(post), false); }

void RestoreLock::run(DeferrableWork work, PostToMain post, bool deferred) {
    bool locked = false;
    {
        std::lock_guard guard(m_deferred_mutex);
        locked = m_mutex.try_lock();
        if (!locked && post) {
            m_deferred.emplace_back(std::move(work), std::move(post));
            return;
        }
    }
    if (!locked) m_mutex.lock(); // nowhere to defer to: wait after all
    work(deferred);
    unlock();
}

std::shared_ptr<WindowRecordStore> load_state_file(const shell::Result<std::filesystem::path>& config_dir,
                                                   StoreSettings settings) {
    WindowRecords records;
    bool too_large = false;
    if (config_dir) {
        if (const auto text = read_regular_file(*config_dir / settings.filename, settings.size_limit)) {
            if (auto parsed = parse_state_file(*text)) records = std::move(*parsed);
        } else {
            too_large = text.error() == ReadRefusal::TooLarge;
        }
    }
    auto store = std::make_shared<WindowRecordStore>(std::move(records), std::move(settings));
    if (too_large) store->keep_file_as_found();
    return store;
}

shell::Result<void> capture_window_state(shell::Window& window, SavedWindowRecord& record, PropertyMask mask) {
    LiveState live;
    auto result = read_live_state(window, mask, live);
    live.merge_into(record);
    return result;
}

shell::Result<void> apply_saved_state(WindowRecordStore& store, shell::Window& window, PropertyMask mask,
                                      const StoreHost& host) {
    std::lock_guard guard(store.restore_lock());
    return apply_with_restore_lock(store, window, mask, host);
}

void track_window(const std::shared_ptr<WindowRecordStore>& store, shell::Window& window, const StoreHost& host) {
    // Runs now, or later on the main thread if a command is restoring a window meanwhile;
    // by then this window may be gone.
    store->restore_lock().run_or_defer(
        [store, &window, host](bool deferred) {
            if (deferred && !is_open(host, &window)) return;
            (void)apply_with_restore_lock(*store, window, PROP_ALL, host);
            const std::string key = window.label();
            store->with_records([&](WindowRecords& records) { records.try_emplace(key); });
            window.listen([store, &window, key](const shell::WindowEvent& event) {
                handle_window_event(*store, window, key, PROP_ALL, event);
            });
        },
        host.run_on_main);
}

shell::Result<void> save_state_file(WindowRecordStore& store, const StoreHost& host, PropertyMask mask) {
    auto directory = host.config_dir ? host.config_dir() : shell::fail("no configuration directory");
    if (!directory) return shell::error_of(directory);
    const auto target = *directory / store.settings().filename;

    std::map<std::string, shell::Window*> open;
    if (host.windows) {
        for (auto* window : host.windows()) open.try_emplace(window->label(), window);
    }
    const auto to_capture = store.with_records([&](WindowRecords& records) {
        std::vector<std::pair<std::string, shell::Window*>> found;
        for (const auto& [label, window] : open) {
            if (records.contains(label)) found.emplace_back(label, window);
        }
        return found;
    });
    for (const auto& [label, window] : to_capture) {
        if (auto captured = capture_into_store(store, *window, label, mask); !captured) return captured;
    }
    if (store.keeps_file_as_found())
        return shell::fail("the state file was too large to read at the start and is left as it is");
    return store.with_records([&](WindowRecords& records) -> shell::Result<void> {
        auto text = state_file_text(records, store.settings().size_limit);
        if (!text) return shell::error_of(text);
        return write_file_atomically(target, *text);
    });
}

shell::Result<std::string> state_file_text(const WindowRecords& records, std::size_t size_limit) {
    // What a save writes, the next start must read: a file it refused would lose every record.
    if (auto text = serialize_state_file(records); text.size() <= size_limit) return text;
    if (auto text = serialize_state_file(records, StateLayout::Compact); text.size() <= size_limit) return text;
    return shell::fail("the window records exceed the state file's size limit of " + std::to_string(size_limit) +
                       " bytes");
}

} // namespace tarnwick
