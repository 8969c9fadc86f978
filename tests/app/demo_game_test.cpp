// The demo game as the build makes it: started headless from its pack, it shows its background and
// its light as layers, cross-fades its sky with the layer operation command, and raises no report.
#include <gtest/gtest.h>

#include "app/demo_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/engine_startup.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/threads/engine_locks.h"
#include "core/windows/screen_window.h"
#include "demo/demo_assets.h"
#include "media/sound_channel.h"
#include "media/wav_codecs.h"
#include "media/wav_file.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/temp_folder.h"
#include "platform/input/input_source.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_system.h"
#include "script/task_scheduler.h"

namespace {
struct Bgra {
    int b, g, r, a;
};

Bgra Pixel(const HeadlessWindowRecord& w, int x, int y) {
    const uint8_t* p = &w.picture[(static_cast<size_t>(y) * w.pictureWidth + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The click effect's channel as the pass that started it left it.
int g_ClickPass = 0;
bool g_ClickSeen = false;
int32_t g_ClickLoopLimit = -1, g_ClickLoopsLeft = -1;

int PressEnterPass() {
    const int n = ++g_ClickPass;
    if (n == 1) InjectWindowEvent(MakeWindowEvent(WindowEventKind::FocusGained, g_ScreenWindows[0]->windowHandle));
    if (n == 5) SetHeadlessKeyDown(13, true);
    if (n == 8) SetHeadlessKeyDown(13, false);
    RunTaskTree(g_TaskTree.root);
    EngineLockGuard lock(kGlobalLock);
    const SoundChannel* ch = ChannelOf(FindNode(g_SoundTree.root, "S0/se", kFindLeaf));
    if (!g_ClickSeen && ch && ch->state >= kSoundFadingIn) {
        g_ClickSeen = true;
        g_ClickLoopLimit = ch->loopLimit;
        g_ClickLoopsLeft = ch->loopsLeft;
    }
    return 0;
}

// Every file under a folder with its size and time of last change.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> FolderState(const std::string& folder) {
    std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> state;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) state[e.path().string()] = {e.file_size(), e.last_write_time()};
    return state;
}
}  // namespace

// The game writes its log (debug=1) into its folder. Tests run side by side and each copies the
// build's game, so no run may write into the build's folder while another copies it.
TEST(DemoGame, EachRunPlaysItsOwnCopyAndLeavesTheBuildsGameAlone) {
    const auto before = FolderState(DemoRun::BuildFolder());
    DemoRun run(10, nullptr);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.GameFolder(), DemoRun::BuildFolder());
    EXPECT_TRUE(std::filesystem::exists(run.GameFolder() + "/debuglog.txt"));
    EXPECT_TRUE(FolderState(DemoRun::BuildFolder()) == before) << "the run wrote into " << DemoRun::BuildFolder();
}

TEST(DemoGame, StartsFromItsPackAndShowsItsLayers) {
    DemoRun run(10, nullptr);
    EXPECT_EQ(run.status, 0);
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
}

TEST(DemoGame, SkyCrossFadesTowardNight) {
    DemoRun run(150, nullptr);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;

    std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
    ASSERT_FALSE(windows.empty());
    const HeadlessWindowRecord& w = windows.back();
    ASSERT_EQ(w.pictureWidth, 640);
    // Half way through the fade every channel lies between dusk and night, well away from both.
    const std::vector<uint8_t> dusk = DemoBackgroundRgba(640, 480);
    const std::vector<uint8_t> night = DemoNightRgba(640, 480);
    for (auto [x, y] : {std::pair{5, 5}, std::pair{600, 400}}) {
        const size_t i = (static_cast<size_t>(y) * 640 + x) * 4;
        const Bgra got = Pixel(w, x, y);
        const int channels[3] = {got.r, got.g, got.b};
        for (int c = 0; c < 3; ++c) {
            const int lo = std::min(dusk[i + c], night[i + c]), hi = std::max(dusk[i + c], night[i + c]);
            EXPECT_GT(channels[c], lo + (hi - lo) / 5) << x << "," << y << " channel " << c;
            EXPECT_LT(channels[c], hi - (hi - lo) / 5) << x << "," << y << " channel " << c;
        }
    }
}

// The music is 24-bit, as editors write it: the channel converts it at load to the 16-bit chord.
TEST(DemoGame, MusicIsA24BitWavThatPlaysAsTheChord) {
    const std::vector<uint8_t> wide = DemoToneWav24(0.5, {220.0, 277.18, 329.63}, 22050);
    const std::vector<uint8_t> narrow = DemoToneWav(0.5, {220.0, 277.18, 329.63}, 22050);
    WavImage wav, plain;
    ASSERT_EQ(OpenWavImage(wide, wav), kWavOk);
    ASSERT_EQ(OpenWavImage(narrow, plain), kWavOk);
    EXPECT_EQ(wav.format.formatTag, kWaveFormatExtensible);
    EXPECT_EQ(wav.format.bitsPerSample, 24);
    std::vector<uint8_t> pcm;
    WavFormat format;
    ASSERT_EQ(ConvertWavToPcm16(wav, pcm, format), kWavOk);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.channels, 2);
    ASSERT_EQ(pcm.size(), plain.data.size());
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const int got = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8);
        const int want = static_cast<int16_t>(plain.data[i] | plain.data[i + 1] << 8);
        ASSERT_LE(std::abs(got - want), 1) << i;
    }
}

TEST(DemoGame, TelevisionPlaysItsTheoraMovieIntoALayer) {
    DemoRun run(40, nullptr);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;
    std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
    ASSERT_FALSE(windows.empty());
    const HeadlessWindowRecord& w = windows.back();
    // The television (160 x 120 at 16, 344) starts black; once the movie plays it shows the movie's
    // colour bars (or its ball) instead.
    std::vector<uint32_t> palette;
    for (int bar = 0; bar < 6; ++bar) {
        const int r = bar == 0 || bar == 1 || bar == 5 ? 200 : 40;
        const int g = bar >= 1 && bar <= 3 ? 190 : 40;
        const int b = bar >= 3 ? 210 : 50;
        palette.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
    }
    palette.push_back(0xF8F0E0u);
    int matches = 0;
    for (auto [x, y] : {std::pair{10, 10}, std::pair{50, 30}, std::pair{90, 20}, std::pair{130, 40}, std::pair{150, 10}}) {
        const Bgra got = Pixel(w, 16 + x, 344 + y);
        for (uint32_t c : palette) {
            if (std::abs(got.r - int(c >> 16 & 0xFF)) < 30 && std::abs(got.g - int(c >> 8 & 0xFF)) < 30 &&
                std::abs(got.b - int(c & 0xFF)) < 30) {
                ++matches;
                break;
            }
        }
    }
    EXPECT_GE(matches, 4);
}

// Enter moves the light with the click effect, played once: it ends by itself instead of ringing on.
TEST(DemoGame, ClickEffectPlaysOnce) {
    DemoRun run(12, PressEnterPass, [] {
        g_ClickPass = 0;
        g_ClickSeen = false;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;
    ASSERT_TRUE(g_ClickSeen);
    EXPECT_EQ(g_ClickLoopLimit, 1);
    EXPECT_EQ(g_ClickLoopsLeft, 1);
}
