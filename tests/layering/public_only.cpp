// Compiled as the program is compiled: its include paths, every public header of the shell (the
// system's own kit in public_only_<system>.cpp) and nothing else. The layering test builds a copy
// with one shell-private include added, and that copy must not compile.
#include "shell/acl.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/plugin.hpp"
#include "shell/resources.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/url.hpp"
#include "shell/utf.hpp"
#include "shell/window.hpp"

#include <memory>
#include <type_traits>

namespace {

// What exists only for tests is out of the program's reach.
template <class A>
concept exposes_its_core = requires(const A& app) {
    app.core();
};
static_assert(!exposes_its_core<shell::App>, "App::core() is for tests, through shell/testing.hpp");
static_assert(!std::is_constructible_v<shell::App, std::shared_ptr<shell::AppCore>>,
              "an App is made by Builder::build, never from its core");
template <class B>
concept builds_on_any_backend = requires(B& builder, shell::Context context, std::unique_ptr<shell::Backend> backend) {
    builder.build(std::move(context), std::move(backend));
};
static_assert(!builds_on_any_backend<shell::Builder>, "building on another backend is for tests");

[[maybe_unused]] shell::Result<shell::Url> release_page() { return shell::Url::parse("https://app.tarnwick.example/"); }

} // namespace
