// The locks that keep a game from running twice, met as a player meets them: two game folders whose
// names differ only in case are two games.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/engine_startup.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"
#include "platform/env_override.h"
#include "platform/process/spawn_process.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "tools/lib/release_game_writer.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class InstanceLockRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessWindows();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
    }
    void TearDown() override { ForceHeadless(false); }
};

// One game folder ".../Case/game" runs; its twin ".../case/game", another game that only a
// lower-cased name would confuse with it, starts beside it, runs its script and leaves the first
// game's window alone.
TEST_F(InstanceLockRunTest, GameFoldersWhoseNamesDifferOnlyInCaseRunTogether) {
    const std::string program = std::string(QOKARI_TEST_BINARY_DIR) + "/qokari";
    TempFolder root, locks;
    const std::string upper = root / "Case/game", lower = root / "case/game";
    std::filesystem::create_directories(upper);
    std::filesystem::create_directories(lower);
    std::string error;
    ASSERT_TRUE(WriteReleaseGame(upper, "", &error)) << error;
    ASSERT_TRUE(WriteReleaseGameWithScript(lower, "",
                                           ".var str line = \"\"\n"
                                           "  line = \"twin ran\"\n"
                                           "  system code=52, s1=line\n"
                                           "  cmd end\n",
                                           &error))
        << error;

    EnvOverride frames("QOKARI_MAX_FRAMES", "1000000");
    MainOptions first;
    first.programName = "qokari";
    first.args = {upper};
    first.lockDir = locks.path();
    first.executablePath = program;  // the same program file as the twin's copy
    int firstResult = -1;
    std::thread engine([&] { firstResult = QokariMain(first); });

    auto mainWindow = [] {
        for (const HeadlessWindowRecord& w : HeadlessWindows())
            if (w.exists) return std::optional<HeadlessWindowRecord>(w);
        return std::optional<HeadlessWindowRecord>();
    };
    auto waitFor = [](auto condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    };
    const bool firstRuns = waitFor([&] { return mainWindow() && mainWindow()->presentCount > 0; });

    int twinStatus = -1;
    if (firstRuns) {
        EnvOverride runtime("XDG_RUNTIME_DIR", locks.path().c_str());
        EnvOverride headless("QOKARI_HEADLESS", "1");
        EnvOverride twinFrames("QOKARI_MAX_FRAMES", "600");  // a bound, should the script not end it
        std::optional<pid_t> twin = SpawnProgram({program, lower});
        if (twin) twinStatus = WaitProcess(*twin);
    }
    const int raisesSeen = mainWindow() ? mainWindow()->raiseCount : -1;
    NoteTerminateSignal();  // as Ctrl-C would
    engine.join();

    ASSERT_TRUE(firstRuns);
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(twinStatus, 0);
    EXPECT_NE(ReadFile(lower + "/debuglog.txt").find("twin ran"), std::string::npos)
        << "the twin ended without running its script";
    EXPECT_FALSE(std::filesystem::exists(upper + "/debuglog.txt"));
    EXPECT_EQ(raisesSeen, 0) << "the twin raised the other game's window";
}

}  // namespace
