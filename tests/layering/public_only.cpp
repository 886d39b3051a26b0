// Compiled as the program is compiled: its include paths, every public header of the shell and
// nothing else. The layering test builds a copy with one shell-private include added, and that
// copy must not compile.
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
#include "shell/window.hpp"

namespace {

[[maybe_unused]] shell::Result<shell::Url> release_page() { return shell::Url::parse("https://app.tarnwick.example/"); }

} // namespace
