/*
 * Checks that IsHeadless follows QOKARI_HEADLESS, DISPLAY and WAYLAND_DISPLAY as set by scoped
 * EnvOverride objects, and that ForceHeadless(true) overrides them until ForceHeadless(false)
 * returns to them.
 */
#include <gtest/gtest.h>

#include "env_override.h"
#include "platform/backend.h"

TEST(IsHeadless, FromTheEnvironmentUnlessForced) {
    struct Case {
        const char* headless;
        const char* display;
        const char* wayland;
        bool want;
    };
    // Only "1" forces headless here: "yes" with a display reads false, and empty display names
    // count as none.
    const Case cases[] = {
        {"1", ":0", nullptr, true},      {nullptr, ":0", nullptr, false}, {"0", nullptr, "wayland-0", false},
        {nullptr, nullptr, nullptr, true}, {nullptr, "", "", true},       {"yes", ":0", nullptr, false},
    };
    for (const Case& c : cases) {
        EnvOverride h("QOKARI_HEADLESS", c.headless), d("DISPLAY", c.display), w("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(IsHeadless(), c.want) << (c.headless ? c.headless : "-") << " " << (c.display ? c.display : "-");
        ForceHeadless(true);
        EXPECT_TRUE(IsHeadless());
        ForceHeadless(false);
        EXPECT_EQ(IsHeadless(), c.want);
    }
}
