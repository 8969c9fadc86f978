// Folder names whose last character ends in the byte of "\" (表 95 5C, 十 8F 5C, 能 94 5C, ソ 83 5C):
// the whole program runs in this process, headless, from a game folder of each name; the script makes
// a folder of that name with the file command, and the player drops a folder of that name on the
// window. Each folder the script sees ends in a "\" of its own, as a plain name's does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/threads/frame_state.h"
#include "core/windows/dropped_files.h"
#include "core/windows/screen_window.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/files/host_path.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_system.h"
#include "script/reserved_variables.h"
#include "script/task_scheduler.h"
#include "tools/lib/release_game_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 6;
constexpr uint64_t kDropFrame = 2;

struct Seen {
    std::string dropHost;  // the folder the player drops
    std::string program;   // dir_program
    std::string dropped;   // sys_drop[0]
};
Seen& Current() {
    static Seen seen;
    return seen;
}

// The player drops the folder on the main window; after each pass the test reads what the script reads.
int PassThatDropsAFolder() {
    ScreenWindow* main = g_ScreenWindows[0];
    if (g_FramePacing.frameCounter == kDropFrame && main) {
        WindowEvent drop = MakeWindowEvent(WindowEventKind::DropFiles, main->windowHandle);
        drop.files = {{Current().dropHost, true}};
        InjectWindowEvent(drop);
    }
    RunTaskTree(g_TaskTree.root);
    Current().program = ReadReservedString(103, 0);
    Current().dropped = DroppedFileCount() > 0 ? ReadReservedString(14, 0) : std::string();
    return 0;
}

}  // namespace

TEST(FolderNameSeparator, AFolderEndingInTheByteOfABackslashIsClosedLikeAnyOther) {
    ForceHeadless(true);
    UseTestClock(true);
    // 十 8F 5C, ソフト表 ends 95 5C, 機能 ends 94 5C; andré has no Shift-JIS form of its own.
    for (const char* name : {"plain", "十", "ソフト表", "機能", "andré"}) {
        SCOPED_TRACE(name);
        TempFolder work, locks;
        const std::string game = work / name;
        const std::string sjisName = GamePathOfHostPath(name);
        fs::create_directories(game);
        const std::string drop = (fs::path(work.path()) / "drops" / name).string();
        fs::create_directories(drop);
        std::string error;
        ASSERT_TRUE(WriteReleaseGameWithScript(game, "",
                                               "  file folder=\"made\\\\" + sjisName + "\", mkdir=1\n"
                                               "  wait frames=1000\n",
                                               &error))
            << error;
        ResetHeadlessWindows();
        ResetErrorReporting();
        Current() = Seen{drop, "", ""};
        EnvOverride limit("QOKARI_MAX_FRAMES", std::to_string(kFrames).c_str());
        FrameStepOverrides overrides;
        overrides.taskPass = PassThatDropsAFolder;
        SetFrameStepOverrides(overrides);
        MainOptions o;
        o.programName = "qokari";
        o.args = {game};
        o.lockDir = locks.path();
        EXPECT_EQ(QokariMain(o), 0);
        SetFrameStepOverrides({});
        EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;

        EXPECT_EQ(Current().program, GamePathOfHostPath(fs::canonical(game).string()) + "\\");
        EXPECT_TRUE(fs::is_directory(fs::path(game) / "made" / name)) << "the last folder of the path was not made";
        EXPECT_EQ(Current().dropped, GamePathOfHostPath(Current().dropHost) + "\\");
    }
    ClearDroppedFiles();
    UseTestClock(false);
    ForceHeadless(false);
}
