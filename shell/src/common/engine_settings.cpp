#include "common/engine_settings.hpp"

namespace shell {

BuildType this_build() {
#ifdef NDEBUG
    return BuildType::Release;
#else
    return BuildType::Debug;
#endif
}

EngineSettings resolve_engine_settings(const WindowConfig& config, BuildType build) {
    return EngineSettings{
        .script = !config.javascriptDisabled,
        .devtools = config.devtools.value_or(build == BuildType::Debug),
        .zoom = config.zoomHotkeysEnabled,
        .accelerator_keys = config.browserAcceleratorKeys,
        .general_autofill = config.generalAutofillEnabled,
    };
}

} // namespace shell
