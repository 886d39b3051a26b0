// Stand-in until the Win32 window backend lands: the executable links and starts, and building the
// application fails with a clear error (fatal code 7) instead of showing a half-working window.
#include "common/backend.hpp"

namespace shell {

namespace {

constexpr const char* NOT_BUILT = "the Win32 window backend is not built yet";

class MissingBackend final : public Backend {
public:
    Result<std::filesystem::path> config_dir(const std::string&) override { return fail(NOT_BUILT); }
    Result<std::filesystem::path> runtime_dir() override { return fail(NOT_BUILT); }
    Result<void> init(const AppConfig&, const std::optional<Icon>&) override { return fail(NOT_BUILT); }
    Result<std::vector<Monitor>> monitors() override { return fail(NOT_BUILT); }
    Result<std::unique_ptr<NativeWindow>> create_window(const WindowBuilder::Spec&, WindowSink) override {
        return fail(NOT_BUILT);
    }
    void run(std::function<void()>) override {}
    void quit() override {}
    void post(std::function<void()>) override {}
    bool on_main_thread() const override { return true; }
};

} // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<MissingBackend>(); }

} // namespace shell
