// The demo game as the build makes it: started headless from its pack, it shows its background and
// its light as layers and raises no report.
#include <gtest/gtest.h>

#include <string>

#include "app/engine_startup.h"
#include "core/errors/error_report.h"
#include "demo/demo_assets.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"

namespace {
struct Bgra {
    int b, g, r, a;
};

Bgra Pixel(const HeadlessWindowRecord& w, int x, int y) {
    const uint8_t* p = &w.picture[(static_cast<size_t>(y) * w.pictureWidth + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}
}  // namespace

TEST(DemoGame, StartsFromItsPackAndShowsItsLayers) {
    ForceHeadless(true);
    ResetHeadlessWindows();
    ResetErrorReporting();
    UseTestClock(true);
    EnvOverride frames("QOKARI_MAX_FRAMES", "10");
    TempFolder locks;
    MainOptions o;
    o.programName = "qokari";
    o.args = {std::string(QOKARI_TEST_BINARY_DIR) + "/demo-game"};
    o.lockDir = locks.path();
    EXPECT_EQ(QokariMain(o), 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;

    std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
    ASSERT_FALSE(windows.empty());
    const HeadlessWindowRecord& w = windows.back();
    ASSERT_EQ(w.pictureWidth, 640);
    ASSERT_EQ(w.pictureHeight, 480);
    // A corner shows the background picture as generated (RGBA there, BGRA on screen).
    const std::vector<uint8_t> bg = DemoBackgroundRgba(640, 480);
    for (auto [x, y] : {std::pair{5, 5}, std::pair{600, 400}}) {
        const uint8_t* src = &bg[(static_cast<size_t>(y) * 640 + x) * 4];
        Bgra got = Pixel(w, x, y);
        EXPECT_EQ(got.r, src[0]);
        EXPECT_EQ(got.g, src[1]);
        EXPECT_EQ(got.b, src[2]);
    }
    // The light (96 x 96 at 272, 192) is opaque and near white-yellow in its middle: brighter than the sky.
    Bgra centre = Pixel(w, 320, 240);
    const uint8_t* middleSky = &bg[(240 * 640 + 320) * 4];
    EXPECT_GT(centre.r + centre.g + centre.b, middleSky[0] + middleSky[1] + middleSky[2] + 150);
    // The story text over the sky at the top: bright letters inside their dark outline.
    int bright = 0, dark = 0;  // dark: clearly darker than the sky behind
    for (int y = 24; y < 104; ++y) {
        for (int x = 32; x < 608; ++x) {
            const Bgra p = Pixel(w, x, y);
            bright += p.r + p.g + p.b > 600;
            const uint8_t* sky = &bg[(static_cast<size_t>(y) * 640 + x) * 4];
            dark += p.r + p.g + p.b + 60 < sky[0] + sky[1] + sky[2];
        }
    }
    EXPECT_GT(bright, 500);
    EXPECT_GT(dark, 500);
    UseTestClock(false);
    ForceHeadless(false);
}
