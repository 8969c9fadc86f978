// The renderer at start-up and shut-down: off without the E-mote runtime, made when the runtime
// (the recording stand-in here) switches Direct3D drawing on, the fall-back to the processor, and
// the quit when the renderer's targets cannot be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "media/emote/emote_characters.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "platform/env_override.h"
#include "platform/render_device/render_device.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "render/gpu/gpu_renderer.h"
#include "tools/lib/emote_recording_runtime.h"
#include "tools/lib/release_game_writer.h"

namespace {

// "GPU描画が出来ませんでした。CPU描画に移行します。"
const std::string kGpuFallBack =
    "GPU\x95`\x89\xe6\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""BCPU\x95`\x89\xe6\x82"
    "\xc9\x88\xda\x8ds\x82\xb5\x82\xdc\x82\xb7\x81""B";

// Resets the recording E-mote runtime so nothing from an earlier test is left recorded, then hands
// its entry table to the engine; TearDown takes the table away again by passing nullptr.
void UseRecordingRuntime() {
    emote_standin::Reset();
    UseEmoteRuntimeEntries(emote_standin::RecordingEmoteEntries());
}

// Gathers the Shift-JIS text of every message box the headless window system was asked to show, in
// request order, so tests can check both how many appeared and which came first.
std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const auto& r : HeadlessMessageBoxRequests()) out.push_back(r.textSjis);
    return out;
}

class GpuStartupTest : public ::testing::Test {
protected:
    // Before each test the headless windows, message box requests and answers and render device
    // faults are cleared, a release game is written into this test's own folder, and the test
    // clock starts at 0.
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessWindows();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        SetRenderDeviceFaults({});
        ASSERT_TRUE(WriteReleaseGame(game_.path()));
        UseTestClock(true);
        SetTestClock(0);
    }
    void TearDown() override {
        UseEmoteRuntimeEntries(nullptr);
        SetRenderDeviceFaults({});
        UseTestClock(false);
        ForceHeadless(false);
    }
    // Runs the whole program on that game for at most three frames, with its lock files in a
    // separate folder, and returns QokariMain's exit code.
    int Run() {
        EnvOverride frames("QOKARI_MAX_FRAMES", "3");
        MainOptions o;
        o.programName = "qokari";
        o.args = {game_.path()};
        o.lockDir = locks_.path();
        return QokariMain(o);
    }

    TempFolder game_;
    TempFolder locks_;
};

TEST_F(GpuStartupTest, WithoutTheEmoteRuntimeNoDeviceIsMade) {
    // The device counter is not reset between tests, so it is read before the run and compared
    // after it.
    const int64_t devices = RenderDevicesCreated();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(RenderDevicesCreated(), devices);
    EXPECT_EQ(g_GpuEnabled, 0);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(GpuStartupTest, TheEmoteRuntimeSwitchesTheRendererOnUntilShutDown) {
    UseRecordingRuntime();
    const int64_t devices = RenderDevicesCreated();
    // Each of two runs in a row makes exactly one new device, and each shut-down releases it and
    // turns drawing off, so the second start begins from the same state as the first.
    for (int run = 1; run <= 2; ++run) {
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(RenderDevicesCreated(), devices + run);
        EXPECT_EQ(g_D3D.device, nullptr) << "released at shut-down";
        EXPECT_EQ(g_GpuEnabled, 0);
    }
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(GpuStartupTest, AFailedDeviceFallsBackToTheProcessorWithItsMessage) {
    UseRecordingRuntime();
    RenderDeviceFaults f;
    // A failing effect still lets the run exit with 0, after two boxes: the shader error first,
    // then the fall-back message, which has an empty caption.
    f.failEffect = true;
    SetRenderDeviceFaults(f);
    EXPECT_EQ(Run(), 0);
    const std::vector<std::string> texts = BoxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "[\x83G\x83\x89\x81[] Shader Init Error.");
    EXPECT_EQ(texts[1], kGpuFallBack);
    EXPECT_EQ(HeadlessMessageBoxRequests()[1].captionSjis, "");
}

TEST_F(GpuStartupTest, RenderTargetsThatCannotBeMadeEndTheStart) {
    UseRecordingRuntime();
    RenderDeviceFaults f;
    // With failRenderTargetAfter set to 0 the start ends with exit code 1 and shows only one box.
    f.failRenderTargetAfter = 0;
    SetRenderDeviceFaults(f);
    EXPECT_EQ(Run(), 1);
    const std::vector<std::string> texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);  // the texture's own message; no fall-back message
    EXPECT_EQ(texts[0].rfind("Render ", 0), 0u);
}

}  // namespace
