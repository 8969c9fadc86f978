// E-mote characters in the running program: a game that shows an E-mote picture and drives it with
// command 12. Without a runtime the picture is the placeholder and nothing is said; with the
// recording runtime (in process, or as library files beside the game) the character is made, set up,
// asked whether it moves, driven, and released with its driver at shut-down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "core/errors/error_report.h"
#include "media/emote/emote_characters.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "platform/env_override.h"
#include "platform/library/shared_library.h"
#include "platform/render_device/render_device.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "render/gpu/gpu_renderer.h"
#include "tools/lib/emote_recording_runtime.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/qkasm.h"

namespace {

using emote_standin::CallsOf;
using emote_standin::GetState;

const std::string kStandIn = std::string(QOKARI_TEST_BINARY_DIR) + "/tools/emote_stand_in.so";
// The trailing NUL of the literal is dropped by "sizeof kPsb - 1" wherever it is used, so the file
// is these 13 bytes with the inner NUL kept; the 13 in the expected call 119 and the recorded
// lastFile are checked against this same length and content.
constexpr char kPsb[] = "PSB\0character";

// A released game whose script shows chara.psb (a loose file) and sets one of its values.
void WriteEmoteGame(const TempFolder& game) {
    // A settings file must exist, since a missing qkcfg.dat ends the start with a message.
    game.WriteFile("qkcfg.dat", std::string(128, '\0'));
    game.WriteFile("chara.psb", std::string(kPsb, sizeof kPsb - 1));
    const std::string text =
        ".config width=320 height=240 caption=\"E-mote\"\n.script main.txt\n*SYSTEM_START\n"
        "  lay name=\"chara\", file=\"chara.psb\", priority=1\n"
        "  emote name=\"chara\", param1=5000\n"
        "*idle\n  wait frames=60\n  goto idle\n";
    // The script is assembled from text here, and any assembly failure stops the test with the
    // assembler's message before a game is written.
    qkasm::AssembledGame assembled;
    std::string error;
    ASSERT_TRUE(qkasm::AssembleText(text, assembled, &error)) << error;
    std::vector<PackInputEntry> entries;
    // Every assembled file goes into the pack under the "qkbin\" folder, with a backslash as the
    // separator.
    for (const auto& [name, bytes] : assembled.files) {
        PackInputEntry entry;
        entry.name = "qkbin\\" + name;
        entry.data = bytes;
        entries.push_back(std::move(entry));
    }
    std::optional<BuiltPack> pack = BuildPack(entries, {}, &error);
    ASSERT_TRUE(pack) << error;
    game.WriteFile("data.qkp", std::string(pack->bytes.begin(), pack->bytes.end()));
}

class EmoteRunTest : public ::testing::Test {
protected:
    // Each test starts headless from empty window, message-box and render-fault records, with a
    // freshly written game and the test clock at 0.
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessWindows();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        SetRenderDeviceFaults({});
        WriteEmoteGame(game_);
        UseTestClock(true);
        SetTestClock(0);
    }
    void TearDown() override {
        // Drops any in-process runtime so that the next test starts without one.
        UseEmoteRuntimeEntries(nullptr);
        UseTestClock(false);
        ForceHeadless(false);
    }
    int Run() {
        // Three frames are enough to create, drive and release the character; the override ends
        // with this function.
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

TEST_F(EmoteRunTest, WithoutARuntimeThePictureIsThePlaceholderAndNothingIsSaid) {
    // Render devices made before the run; an unchanged count after it means no device was created.
    const int64_t devices = RenderDevicesCreated();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_EQ(RenderDevicesCreated(), devices) << "Direct3D drawing stays off";
}

TEST_F(EmoteRunTest, TheRecordingRuntimeMakesDrivesAndReleasesTheCharacter) {
    // Reset clears the recorded calls and takes this configuration, and the entries then point the
    // program at the recording runtime in this process.
    emote_standin::Config config;
    config.animating = 1;
    emote_standin::Reset(config);
    UseEmoteRuntimeEntries(emote_standin::RecordingEmoteEntries());
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());

    const std::vector<std::string>& calls = GetState().calls;
    ASSERT_GE(calls.size(), 4u);
    // The first two recorded calls are the driver's start and the making of the character, in that
    // order.
    EXPECT_EQ(calls[0], "2(device, 0, 0)");
    EXPECT_EQ(calls[1], "110(256, 0)");
    EXPECT_EQ(CallsOf(119), (std::vector<std::string>{"119(256, 13)"}));
    EXPECT_EQ(GetState().lastFile, std::vector<uint8_t>(kPsb, kPsb + sizeof kPsb - 1));
    EXPECT_EQ(CallsOf(205), (std::vector<std::string>{"205(512)"}));
    // Two equal calls: one from the character's set-up, one from the script's emote command.
    EXPECT_EQ(CallsOf(214), (std::vector<std::string>{"214(512, 0.5)", "214(512, 0.5)"}))
        << "set up at creation, then the script's 5000";
    EXPECT_FALSE(CallsOf(255).empty()) << "the frame asks whether it moves";
    // Shut-down: the player, then the driver.
    ASSERT_GE(calls.size(), 2u);
    // The player is released before the driver, and these are the last two calls of the run.
    EXPECT_EQ(calls[calls.size() - 2], "202(512)");
    EXPECT_EQ(calls.back(), "102(256)");
    // After shut-down the runtime is marked unavailable again.
    EXPECT_EQ(g_EmoteAvailable, 0);
}

TEST_F(EmoteRunTest, TheRuntimeLibraryFilesBesideTheGameAreLoaded) {
    namespace fs = std::filesystem;
    fs::copy_file(kStandIn, game_ / "emotedriver.dll");
    fs::copy_file(kStandIn, game_ / "zediriz.DLL");  // found whatever its letter case
    // Held open here as well, so that its journal outlives the program's unloading.
    std::unique_ptr<SharedLibrary> runtime = SharedLibrary::Open(game_ / "zediriz.DLL");
    ASSERT_NE(runtime, nullptr);
    // The journal symbol is read as a function that returns the runtime's text log.
    const auto journal = reinterpret_cast<const char* (*)()>(runtime->Symbol("QkEmoteStandInJournal"));
    ASSERT_NE(journal, nullptr);

    const int64_t devices = RenderDevicesCreated();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(RenderDevicesCreated(), devices + 1) << "the runtime switched Direct3D drawing on";
    const std::string log = journal();
    // rfind from position 0 returns 0 only when the log begins with these three calls.
    EXPECT_EQ(log.rfind("2(device, 0, 0)\n110(256, 0)\n119(256, 13)\n", 0), 0u) << log;
    EXPECT_NE(log.find("214(512, 0.5)"), std::string::npos);
    EXPECT_NE(log.find("202(512)\n102(256)\n"), std::string::npos) << log;
}

// Only the runtime file is present, with no driver library beside it: no render device is made and
// no message box is shown.
TEST_F(EmoteRunTest, ARuntimeWithoutItsDriverLibraryIsNotLoaded) {
    std::filesystem::copy_file(kStandIn, game_ / "ZEDiriz.dll");
    const int64_t devices = RenderDevicesCreated();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(RenderDevicesCreated(), devices);
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
}

}  // namespace
