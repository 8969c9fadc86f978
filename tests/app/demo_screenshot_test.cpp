// The demo game saves the screen through the file command when the player presses P.
#include <gtest/gtest.h>

#include "app/demo_run.h"

#include <atomic>
#include <filesystem>
#include <string>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "core/errors/error_report.h"
#include "core/windows/input.h"
#include "demo/demo_assets.h"
#include "layers/pictures/picture_decoders.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/files/host_path.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "script/task_scheduler.h"

namespace {

std::atomic<int> g_Pass{0};

// The demo's own pass, with one more press of P counted once the script runs its loop (the input
// path from key events to the counters is tested with the input).
int PassWithKeyP() {
    if (++g_Pass == 5) SetKeyPressCounter('P', GetKeyPressCounter('P') + 1);
    RunTaskTree(g_TaskTree.root);
    return 0;
}

}  // namespace

TEST(DemoGame, PKeySavesTheScreenAsAPng) {
    // A copy of the game, so the screenshot lands in a folder of this test's own.
    DemoRun run(12, PassWithKeyP, [] { g_Pass = 0; });
    EXPECT_EQ(run.status, 0);
    const std::string shot = run.GameFolder() + "/screenshot.png";
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;

    const auto bytes = ReadWholeFile(shot);
    ASSERT_TRUE(bytes.has_value());
    DecodedPicture picture;
    DecodeReport report;
    ASSERT_EQ(DecodePicture(*bytes, kFormatPng, "screenshot", DecodeOptions{}, picture, report), 0);
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    // A corner shows the background as generated.
    const std::vector<uint8_t> bg = DemoBackgroundRgba(640, 480);
    const uint32_t p = picture.Pixels()[5 * 640 + 5];
    EXPECT_EQ(p >> 16 & 0xFF, bg[(5 * 640 + 5) * 4 + 0]);
    EXPECT_EQ(p >> 8 & 0xFF, bg[(5 * 640 + 5) * 4 + 1]);
    EXPECT_EQ(p & 0xFF, bg[(5 * 640 + 5) * 4 + 2]);
}
