// The engine's own settings as resolved from a window's definition, once, for every engine.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/engine_settings.hpp"

namespace {

using shell::BuildType;
using shell::EngineSettings;
using shell::WindowConfig;

bool operator==(const EngineSettings& a, const EngineSettings& b) {
    return a.script == b.script && a.devtools == b.devtools && a.zoom == b.zoom &&
           a.accelerator_keys == b.accelerator_keys && a.general_autofill == b.general_autofill;
}

std::string text(const EngineSettings& s) {
    return "script=" + std::to_string(s.script) + " devtools=" + std::to_string(s.devtools) +
           " zoom=" + std::to_string(s.zoom) + " accelerator_keys=" + std::to_string(s.accelerator_keys) +
           " general_autofill=" + std::to_string(s.general_autofill);
}

TEST(EngineSettings, EachFieldOfTheDefinitionInEachBuild) {
    struct Case {
        const char* what;
        std::function<void(WindowConfig&)> definition;
        BuildType build;
        EngineSettings expected;
    };
    const auto none = [](WindowConfig&) {};
    const std::vector<Case> cases = {
        {"defaults, Debug", none, BuildType::Debug, {true, true, false, true, true}},
        {"defaults, Release", none, BuildType::Release, {true, false, false, true, true}},
        {"dev tools asked for, Release",
         [](WindowConfig& c) { c.devtools = true; },
         BuildType::Release,
         {true, true, false, true, true}},
        {"dev tools refused, Debug",
         [](WindowConfig& c) { c.devtools = false; },
         BuildType::Debug,
         {true, false, false, true, true}},
        {"script disabled",
         [](WindowConfig& c) { c.javascriptDisabled = true; },
         BuildType::Release,
         {false, false, false, true, true}},
        {"zoom hot keys",
         [](WindowConfig& c) { c.zoomHotkeysEnabled = true; },
         BuildType::Release,
         {true, false, true, true, true}},
        {"no accelerator keys",
         [](WindowConfig& c) { c.browserAcceleratorKeys = false; },
         BuildType::Release,
         {true, false, false, false, true}},
        {"no autofill",
         [](WindowConfig& c) { c.generalAutofillEnabled = false; },
         BuildType::Release,
         {true, false, false, true, false}},
    };
    for (const auto& c : cases) {
        WindowConfig config;
        c.definition(config);
        const EngineSettings got = shell::resolve_engine_settings(config, c.build);
        EXPECT_TRUE(got == c.expected) << c.what << ": " << text(got) << ", expected " << text(c.expected);
    }
}

TEST(EngineSettings, DevToolsFollowThisBuildUnlessTheDefinitionSays) {
#ifdef NDEBUG
    EXPECT_EQ(shell::this_build(), BuildType::Release);
#else
    EXPECT_EQ(shell::this_build(), BuildType::Debug);
#endif
    EXPECT_EQ(shell::resolve_engine_settings(WindowConfig{}).devtools, shell::this_build() == BuildType::Debug);
}

} // namespace
