// The program's backend: GTK and WebKit live in a module loaded by init(), so that everything
// before it, the plug-ins' initialisation and with it a later launch's hand-off, runs without
// loading them. Nor does anything before init() load GLib: the module brings it.
#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/backend.hpp"
#include "gtk/directories.hpp"
#include "gtk/module.hpp"

namespace shell {
namespace gtk {
namespace {

std::vector<std::filesystem::path> module_candidates() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path dir = program.parent_path();
    return {dir / MODULE_FILE, dir.parent_path() / MODULE_INSTALL_DIR / MODULE_FILE};
}

// The module stays loaded until the process ends: GTK's types cannot be unloaded.
Result<std::unique_ptr<Backend>> load_module() {
    std::string errors;
    for (const auto& candidate : module_candidates()) {
        if (!std::filesystem::exists(candidate)) continue;
        void* handle = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            errors += std::string("; ") + (why ? why : candidate.string());
            continue;
        }
        auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle, MODULE_ENTRY));
        Backend* backend = entry ? entry() : nullptr;
        if (!backend) return fail("The window system module " + candidate.string() + " has no backend");
        return std::unique_ptr<Backend>(backend);
    }
    return fail(std::string("Cannot load the window system module ") + MODULE_FILE + errors);
}

class ModuleBackend final : public Backend {
public:
    ModuleBackend() : m_main_thread(std::this_thread::get_id()) {}

    Result<std::filesystem::path> config_dir(const std::string& identifier) override {
        return user_config_dir(identifier);
    }

    Result<std::filesystem::path> runtime_dir() override { return user_runtime_dir(); }

    Result<void> init(const AppConfig& config, const std::optional<Icon>& default_icon) override {
        if (!m_backend) {
            auto loaded = load_module();
            if (!loaded) return error_of(loaded);
            m_backend = std::move(*loaded);
            // Work queued so far goes first, in order, to the loop the module runs.
            std::lock_guard lock(m_posting);
            for (auto& fn : m_queued) m_backend->post(std::move(fn));
            m_queued.clear();
            m_module_posts = true;
        }
        return m_backend->init(config, default_icon);
    }

    Result<std::vector<Monitor>> monitors() override {
        if (!m_backend) return fail("The window system is not initialised");
        return m_backend->monitors();
    }

    Result<std::unique_ptr<NativeWindow>> create_window(const WindowBuilder::Description& description,
                                                        WindowSink sink) override {
        if (!m_backend) return fail("The window system is not initialised");
        return m_backend->create_window(description, std::move(sink));
    }

    void run(std::function<void()> on_ready) override {
        if (m_backend) m_backend->run(std::move(on_ready));
    }

    void quit() override {
        if (m_backend) m_backend->quit();
    }

    void watch_end_requests(std::function<void()> request) override {
        if (m_backend) m_backend->watch_end_requests(std::move(request));
    }

    // From any thread: until the module is loaded, work waits here for its loop.
    void post(std::function<void()> fn) override {
        if (!fn) return;
        std::lock_guard lock(m_posting);
        if (m_module_posts) m_backend->post(std::move(fn));
        else m_queued.push_back(std::move(fn));
    }

    // Main thread only, and only once the module runs the loop: nothing is timed before windows.
    DelayedTask post_delayed(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return m_backend ? m_backend->post_delayed(delay, std::move(fn)) : 0;
    }
    void cancel_delayed(DelayedTask task) override {
        if (m_backend) m_backend->cancel_delayed(task);
    }

    bool on_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

private:
    std::thread::id m_main_thread;
    std::unique_ptr<Backend> m_backend;
    std::mutex m_posting;
    bool m_module_posts = false;
    std::vector<std::function<void()>> m_queued;
};

} // namespace
} // namespace gtk

std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk::ModuleBackend>(); }

} // namespace shell
