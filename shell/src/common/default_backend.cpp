#include "common/backend.hpp"
#include "shell/builder.hpp"

namespace shell {

Result<App> Builder::build(Context context) { return build(std::move(context), make_backend()); }

} // namespace shell
