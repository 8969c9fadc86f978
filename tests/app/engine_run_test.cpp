// The whole program run in this process, headless: start, frames, shut-down, start again; failed
// starts; the switches; a second start; thread mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "app/startup_steps.h"
#include "core/errors/error_dialog.h"
#include "core/files/appended_archive.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "core/threads/thread_state.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "platform/env_override.h"
#include "platform/files/host_path.h"
#include "platform/instance/instance_lock.h"
#include "platform/process/spawn_process.h"
#include "platform/temp_folder.h"
#include "platform/window/modal_end.h"
#include "platform/window/preview_window.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_system.h"
#include "script/command_slots.h"
#include "tools/lib/release_game_writer.h"

namespace {

// "ウィンドウが生成できませんでした。"
const std::string kWindowFailed =
    "\x83""E\x83""B\x83\x93\x83h\x83""E\x82\xaa\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd\x81""B";
// "エラー"
const std::string kErrorCaption = "\x83G\x83\x89\x81[";

bool HasCall(const std::string& prefix) {
    for (const std::string& c : HeadlessWindowCalls())
        if (c.rfind(prefix, 0) == 0) return true;
    return false;
}

int CountCalls(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : HeadlessWindowCalls())
        if (c.rfind(prefix, 0) == 0) ++n;
    return n;
}

class EngineRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessWindows();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        ASSERT_TRUE(WriteReleaseGame(game_.path()));
    }
    void TearDown() override {
        UseTestClock(false);
        SetFrameStepOverrides({});
        ForceHeadless(false);
    }

    MainOptions Options(std::vector<std::string> extraArgs = {}) const {
        MainOptions o;
        o.programName = "qokari";
        o.args = {game_.path()};
        o.args.insert(o.args.end(), extraArgs.begin(), extraArgs.end());
        o.lockDir = locks_.path();
        return o;
    }

    TempFolder game_;
    TempFolder locks_;  // private to this test, so parallel tests never share a start-up lock
};

TEST_F(EngineRunTest, StartsRunsShutsDownAndStartsAgain) {
    EnvOverride frames("QOKARI_MAX_FRAMES", "5");
    UseTestClock(true);
    for (int run = 1; run <= 2; ++run) {
        SetTestClock(0);
        EXPECT_EQ(QokariMain(Options()), 0) << "run " << run;
        std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
        ASSERT_EQ(windows.size(), static_cast<size_t>(run));
        const HeadlessWindowRecord& w = windows.back();
        EXPECT_FALSE(w.exists) << "the window is gone after shut-down";
        EXPECT_EQ(w.client.width, 640);
        EXPECT_EQ(w.client.height, 480);
        EXPECT_TRUE(w.style.framed);
        EXPECT_EQ(w.captionUtf8, "Qokari test");
        // Shown after the first frame; the black 640 x 480 picture is presented when it changed (the
        // first frame) and on repaints, not on every frame.
        EXPECT_TRUE(HasCall("show " + std::to_string(w.id) + " 1"));
        EXPECT_GE(w.presentCount, 1);
        EXPECT_LT(w.presentCount, 5);
        EXPECT_EQ(w.pictureWidth, 640);
        EXPECT_EQ(w.pictureHeight, 480);
        EXPECT_EQ(w.presentDest, (ScreenRect{0, 0, 640, 480}));
        EXPECT_TRUE(std::all_of(w.picture.begin(), w.picture.end(), [](uint8_t b) { return b == 0; }));
        // Five frames of 16 or 17 ms on the test clock, plus a few 1 ms polls of the start-up while
        // the sound thread comes up (how many depends on how busy the machine is).
        EXPECT_GE(TimeMs(), 80u);
        EXPECT_LE(TimeMs(), 85u + 100u);
    }
    EXPECT_FALSE(EngineLocksReady());
    EXPECT_EQ(g_ScreenWindows[0], nullptr);
    EXPECT_EQ(LiveCgLayerCount(), 0) << "the layer records and screen pictures are freed";
    EXPECT_EQ(CountCalls("stop"), 2);
    // Every lock is free again.
    InstanceLock probe;
    EXPECT_EQ(probe.TryAcquire(locks_.path(), g_ProgramPaths.folderMutexName), InstanceLock::Acquired);
    probe.Release();
    EXPECT_EQ(probe.TryAcquire(locks_.path(), kStartupMutexName), InstanceLock::Acquired);
}

TEST_F(EngineRunTest, FailedWindowCreationEndsTheStartAndTheNextStartWorks) {
    EnvOverride frames("QOKARI_MAX_FRAMES", "2");
    UseTestClock(true);
    SetHeadlessWindowCreationFails(true);
    EXPECT_EQ(QokariMain(Options()), 1);
    std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].captionSjis, kErrorCaption);
    EXPECT_EQ(boxes[0].textSjis, kWindowFailed);
    EXPECT_FALSE(HasCall("present"));

    SetHeadlessWindowCreationFails(false);
    EXPECT_EQ(QokariMain(Options()), 0);
    EXPECT_TRUE(HasCall("present"));
}

TEST_F(EngineRunTest, MissingSettingsFileEndsTheStartWithItsMessage) {
    std::remove((game_ / "qkcfg.dat").c_str());
    EXPECT_EQ(QokariMain(Options()), 1);
    std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].textSjis.find("qkcfg.dat"), std::string::npos);
    EXPECT_FALSE(HasCall("create"));
}

TEST_F(EngineRunTest, WithoutReleaseDataOrScriptCompilerTheStartEndsWithTheNoticeAndAReason) {
    // No pack, an empty pack, a pack of something else: none holds the game's tables.
    const struct {
        const char* name;
        std::string pack;  // "-" for no pack at all
    } cases[] = {{"none", "-"}, {"empty", ""}, {"foreign", std::string("PK\x03\x04", 4) + " not a game pack"}};
    for (const auto& c : cases) {
        ResetHeadlessWindows();
        std::remove((game_ / "data.qkp").c_str());
        if (c.pack != "-") game_.WriteFile("data.qkp", c.pack);
        testing::internal::CaptureStderr();
        EXPECT_EQ(QokariMain(Options()), 1) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(game_.path()), std::string::npos) << c.name << ": " << err << HeadlessMessageBoxRequests().size();
        EXPECT_NE(err.find("no game data"), std::string::npos) << c.name;
        std::vector<ErrorReport> reports = GetErrorReports();
        ASSERT_FALSE(reports.empty()) << c.name;
        EXPECT_EQ(reports.back().code, 100000) << c.name;
        std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
        ASSERT_FALSE(boxes.empty()) << c.name;
        EXPECT_EQ(boxes.back().captionSjis, "License Information") << c.name;
        ClearHeadlessMessageBoxRequests();
        EXPECT_FALSE(HasCall("create"));
    }
}

TEST_F(EngineRunTest, MissingGameFolderIsRefused) {
    MainOptions o = Options();
    o.args = {game_ / "no-such-game"};
    EXPECT_EQ(QokariMain(o), 1);
    EXPECT_FALSE(HasCall("create"));
}

TEST_F(EngineRunTest, InfoSwitchInAnyCaseShowsTheLicenceNoticeAndEnds) {
    for (const char* sw : {"/info", "/INFO", "/Info"}) {
        EXPECT_EQ(QokariMain(Options({sw})), 0) << sw;
        std::vector<ErrorReport> reports = GetErrorReports();
        ASSERT_EQ(reports.size(), 1u) << sw;
        EXPECT_EQ(reports[0].code, 100000);
        EXPECT_TRUE(reports[0].fatal);
        EXPECT_EQ(g_CommandLine.slots[1], sw) << "the slots see only the switches";
        EXPECT_EQ(g_CommandLine.count, 1);
    }
    EXPECT_FALSE(HasCall("create"));
}

TEST_F(EngineRunTest, ConfigurationSwitchInAnyCaseEndsWithoutAWindow) {
    for (const char* sw : {"/qkcfg", "/QKCFG", "/QkCfg"}) EXPECT_EQ(QokariMain(Options({sw})), 0) << sw;
    EXPECT_FALSE(HasCall("create"));
    EXPECT_TRUE(GetErrorReports().empty());
}

// Another game starting at the same moment holds the start-up lock: this start waits for it and runs.
TEST_F(EngineRunTest, StartWhileTheStartupLockIsHeldWaitsAndRunsOnceItIsFree) {
    EnvOverride frames("QOKARI_MAX_FRAMES", "2");
    InstanceLock other;
    ASSERT_EQ(other.TryAcquire(locks_.path(), kStartupMutexName), InstanceLock::Acquired);
    bool createdWhileHeld = true;
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        createdWhileHeld = HasCall("create");
        other.Release();
    });
    const int result = QokariMain(Options());
    holder.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(createdWhileHeld) << "the start did not wait for the lock";
    EXPECT_TRUE(HasCall("present"));
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
}

// A holder that never lets go (a start that hangs) delays a start by the wait, then it runs.
TEST_F(EngineRunTest, StartWhileTheStartupLockStaysHeldRunsAfterTheWait) {
    EnvOverride frames("QOKARI_MAX_FRAMES", "2");
    UseTestClock(true);
    InstanceLock other;
    ASSERT_EQ(other.TryAcquire(locks_.path(), kStartupMutexName), InstanceLock::Acquired);
    EXPECT_EQ(QokariMain(Options()), 0);
    EXPECT_TRUE(HasCall("present"));
    EXPECT_GE(TimeMs(), kStartupLockWaitMs);
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
}

TEST_F(EngineRunTest, HeadlessRunEndsWhenTheScriptEndsIt) {
    // No frame limit: only the script's end command can end this run.
    EnvOverride frames("QOKARI_MAX_FRAMES", nullptr);
    ASSERT_TRUE(WriteReleaseGameWithScript(game_.path(), "",
                                           ".var str line = \"\"\n"
                                           "  int n = 0\n"
                                           "  loop 3\n"
                                           "    n += 1\n"
                                           "    line = \"frame \" + str(n)\n"
                                           "    system code=52, s1=line\n"
                                           "    wait frames=1\n"
                                           "  next\n"
                                           "  cmd end\n"));
    UseTestClock(true);
    EXPECT_EQ(QokariMain(Options()), 0);
    EXPECT_TRUE(HasCall("present"));
    EXPECT_TRUE(HasCall("destroy"));
    std::ifstream log(game_.path() + "/debuglog.txt", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);  // the three header lines, then the script's
    EXPECT_EQ(lines[3], "frame 1");
    EXPECT_EQ(lines[5], "frame 3");
}

TEST_F(EngineRunTest, LogicalSizeGrowsAndShrinksBetweenPresentedFrames) {
    EnvOverride frames("QOKARI_MAX_FRAMES", nullptr);
    // Each size change is followed by frames that present the 640 x 480 picture into the new
    // presentation size (under AddressSanitizer in the test build).
    ASSERT_TRUE(WriteReleaseGameWithScript(game_.path(), "",
                                           "  lay name=\"bg\", file=\"\", priority=1\n"
                                           "  settings width=1280, height=960\n"
                                           "  wait frames=2\n"
                                           "  lay name=\"bg\", x=1\n"
                                           "  wait frames=2\n"
                                           "  settings width=320, height=200\n"
                                           "  lay name=\"bg\", x=2\n"
                                           "  wait frames=2\n"
                                           "  cmd end\n"));
    UseTestClock(true);
    EXPECT_EQ(QokariMain(Options()), 0);
    const HeadlessWindowRecord w = HeadlessWindows().back();
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_GE(w.presentCount, 3);
    EXPECT_EQ(w.presentDest, (ScreenRect{0, 0, 320, 200}));
    EXPECT_EQ(g_Display.presentWidth, 0);  // freed at shut-down
}

TEST_F(EngineRunTest, CommandLineSlotsHoldAtMostEightSwitches) {
    CopyCommandLineArgs("prog", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    EXPECT_EQ(g_CommandLine.count, 8);
    EXPECT_EQ(g_CommandLine.slots[0], "prog");
    EXPECT_EQ(g_CommandLine.slots[8], "h");
    CopyCommandLineArgs("prog", {"/s"});
    EXPECT_EQ(g_CommandLine.count, 1);
    EXPECT_EQ(g_CommandLine.slots[2], "");
}

TEST_F(EngineRunTest, FirstArgumentIsTheGameFolderUnlessItLooksLikeASwitch) {
    struct Case {
        std::vector<std::string> args;
        std::string folder;
        std::vector<std::string> switches;
    };
    const Case cases[] = {
        {{}, "", {}},
        {{game_.path()}, game_.path(), {}},
        {{game_.path(), "/info"}, game_.path(), {"/info"}},
        {{"/qkcfg"}, "", {"/qkcfg"}},
        {{"-p", "123"}, "", {"-p", "123"}},
        {{"some/relative/game"}, "some/relative/game", {}},
        {{"/no/such/folder", "/s"}, "/no/such/folder", {"/s"}},
        {{"/tmp"}, "/tmp", {}},  // a switch-like name that is a folder
    };
    for (const Case& c : cases) {
        ProgramArguments a = SplitProgramArguments(c.args);
        EXPECT_EQ(a.gameFolder, c.folder);
        EXPECT_EQ(a.switches, c.switches);
    }
}

TEST_F(EngineRunTest, InstanceNamesFollowTheProgramInItsFolder) {
    ASSERT_EQ(InitPaths(game_.path(), "/usr/local/bin/Qokari", locks_.path()), 0);
    std::string folder = GamePathOfHostPath(game_.path());  // dir_program keeps the folder's case
    EXPECT_EQ(g_ProgramPaths.programFolder, folder + "\\");
    EXPECT_EQ(g_ProgramPaths.modulePath, folder + "\\qokari");
    // The locks are named after the host paths as they are, the program's own case kept.
    EXPECT_EQ(g_ProgramPaths.folderMutexName, g_ProgramFolder + "/");
    EXPECT_EQ(g_ProgramPaths.instanceName, g_ProgramFolder + "/Qokari");
    // "\" as the second byte of a two-byte character is not a separator.
    EXPECT_EQ(EngineFormPath("/G/\xe8\xa1\xa8"), "\\g\\\x95\\");  // "表" is 0x95 0x5C in CP932
}

TEST(ScreenSaverPreview, ShowsThePictureOfTheAppendedBlockInTheHostWindow) {
    ForceHeadless(true);
    ClearHeadlessPreviewRequests();
    TempFolder folder;
    // A 152 x 112 bitmap of 24-bit rows after 100 bytes of program, in the block's layout.
    const uint32_t rowBytes = 152 * 3, pictureSize = 54 + rowBytes * 112;
    std::string picture = "BM" + std::string(12, '\0');
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    };
    put32(picture, 40);
    put32(picture, 152);
    put32(picture, 112);
    picture += std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0') + std::string(rowBytes * 112, '\x40');
    std::string block = "QKER" + std::string(4, '\0');
    put32(block, pictureSize);
    block += std::string(4, '\0') + picture;
    folder.WriteFile("program", std::string(100, 'p') + block);
    ResetAppendedArchive();
    g_AppendedArchive.appended = true;
    g_AppendedArchive.resOffset = 100;
    g_AppendedArchive.screenSaverFlag = pictureSize;
    g_AppendedArchive.programFile = folder / "program";
    EXPECT_EQ(HandleScreenSaverArgs({"/p", "4242"}), 1);
    g_AppendedArchive.programFile = folder / "missing";
    EXPECT_EQ(HandleScreenSaverArgs({"-P", "77"}), 1);
    const std::vector<PreviewRequest> previews = HeadlessPreviewRequests();
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0].parent, 4242u);
    EXPECT_EQ(previews[0].width, 152);
    EXPECT_EQ(previews[0].height, 112);
    EXPECT_EQ(previews[1].parent, 77u);
    EXPECT_EQ(previews[1].width, 0);  // no picture: a black preview
    ResetAppendedArchive();
    ClearHeadlessPreviewRequests();
    ForceHeadless(false);
}

TEST(ScreenSaverArgs, SwitchesChooseWhatHappens) {
    const struct {
        std::vector<std::string> args;
        ScreenSaverAction action;
        int64_t parent;
    } cases[] = {
        {{"/p", "4242"}, ScreenSaverAction::Preview, 4242},
        {{"-P", "7"}, ScreenSaverAction::Preview, 7},
        {{"/a", "x"}, ScreenSaverAction::EndAtOnce, 0},
        {{"-A", "x"}, ScreenSaverAction::EndAtOnce, 0},
        {{"/c"}, ScreenSaverAction::ShowVersionBox, 0},
        {{"-C:1234"}, ScreenSaverAction::ShowVersionBox, 0},
        {{}, ScreenSaverAction::ShowVersionBox, 0},
        {{"/s"}, ScreenSaverAction::StartNormally, 0},
        {{"/p"}, ScreenSaverAction::StartNormally, 0},
        {{"/"}, ScreenSaverAction::StartNormally, 0},
    };
    for (const auto& c : cases) {
        int64_t parent = 0;
        EXPECT_EQ(ClassifyScreenSaverArgs(c.args, &parent), c.action) << (c.args.empty() ? "none" : c.args[0]);
        EXPECT_EQ(parent, c.parent);
    }
}

TEST_F(EngineRunTest, FatalReportDuringStartUpEndsTheStartBeforeAnyWindowExists) {
    // A screen saver takes the desktop's size; a desktop wider than 8192 cannot be presented.
    EnvOverride frames("QOKARI_MAX_FRAMES", "3");
    SetHeadlessMonitors({{0, 0, 10000, 2000}}, ScreenRect{0, 0, 10000, 2000});
    g_ScreenSaverBuild = true;
    EXPECT_EQ(QokariMain(Options({"/s"})), 1);
    g_ScreenSaverBuild = false;
    bool reported = false;
    for (const ErrorReport& r : GetErrorReports()) reported |= r.code == 100010 && r.fatal;
    EXPECT_TRUE(reported);
    std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].textSjis.find("X=10000, Y=2000"), std::string::npos);
    EXPECT_FALSE(HasCall("create")) << "no window is left behind that would never run";
}

TEST_F(EngineRunTest, ScreenSaverWithoutSwitchesShowsItsVersionAndEnds) {
    g_ScreenSaverBuild = true;
    EXPECT_EQ(QokariMain(Options()), 0);
    g_ScreenSaverBuild = false;
    std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].captionSjis, "\x8f\xee\x95\xf1");  // "情報"
    EXPECT_NE(boxes[0].textSjis.find("Version 1.00"), std::string::npos);
    EXPECT_FALSE(HasCall("create"));
}

int RequestRestartPass() {
    g_RestartRequest = true;
    return 0;
}

TEST_F(EngineRunTest, RestartRequestStartsTheProgramAgainOnItsGameFolder) {
    // The "program" is a script that writes down how it was started.
    const std::string marker = game_ / "started.txt";
    game_.WriteFile("fake-qokari", "#!/bin/sh\necho \"$@\" > \"" + marker + "\"\n");
    ASSERT_EQ(chmod((game_ / "fake-qokari").c_str(), 0755), 0);
    EnvOverride frames("QOKARI_MAX_FRAMES", "2");
    UseTestClock(true);
    FrameStepOverrides overrides;
    overrides.taskPass = RequestRestartPass;
    SetFrameStepOverrides(overrides);
    MainOptions o = Options();
    o.executablePath = game_ / "fake-qokari";
    EXPECT_EQ(QokariMain(o), 0);
    for (int i = 0; i < 400 && ReadText(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ReadText(marker), g_ProgramFolder + "\n");
}

int FatalErrorPass() {
    ShowError(100010, 1);  // what a picture too large for the screen reports while the game runs
    return 0;
}

TEST_F(EngineRunTest, FatalErrorWhileRunningEndsWithAFailureStatus) {
    EnvOverride frames("QOKARI_MAX_FRAMES", "5");
    UseTestClock(true);
    FrameStepOverrides overrides;
    overrides.taskPass = FatalErrorPass;
    SetFrameStepOverrides(overrides);
    EXPECT_EQ(QokariMain(Options()), kFatalExitStatus);
    EXPECT_TRUE(HasCall("create")) << "the start itself went well";
    ASSERT_FALSE(GetErrorReports().empty());
    EXPECT_EQ(GetErrorReports()[0].code, 100010);

    // The next run in this process starts clean and ends well.
    SetFrameStepOverrides({});
    EXPECT_EQ(QokariMain(Options()), 0);
}

std::array<CommandHandler, kCommandSlotCount> g_HandlersWhileRunning{};

int SnapshotHandlersPass() {
    g_HandlersWhileRunning = g_CommandHandlers;
    return RunTaskTreeStep();
}

// Every command slot that a game may use has a handler once the engine runs; only the slots that
// no command uses stay with the unbound handler (which stops the game with 900050).
TEST_F(EngineRunTest, EveryCommandSlotButTheEmptyOnesHasAHandlerWhileTheGameRuns) {
    constexpr std::array<int, 26> kEmptySlots = {16, 17, 18, 19, 29, 30,  31,  32,  33,  34,  35,  36,  37,
                                                 38, 39, 40, 41, 59, 85, 113, 114, 115, 117, 118, 119, 120};
    EnvOverride frames("QOKARI_MAX_FRAMES", "2");
    UseTestClock(true);
    g_HandlersWhileRunning.fill(nullptr);
    FrameStepOverrides overrides;
    overrides.taskPass = SnapshotHandlersPass;
    SetFrameStepOverrides(overrides);
    ASSERT_EQ(QokariMain(Options()), 0);
    for (int slot = 0; slot < kCommandSlotCount; ++slot) {
        const bool empty = std::find(kEmptySlots.begin(), kEmptySlots.end(), slot) != kEmptySlots.end();
        ASSERT_NE(g_HandlersWhileRunning[slot], nullptr) << "slot " << slot;
        if (empty)
            EXPECT_EQ(g_HandlersWhileRunning[slot], &CmdUnbound) << "slot " << slot << " stays empty";
        else
            EXPECT_NE(g_HandlersWhileRunning[slot], &CmdUnbound) << "slot " << slot << " has no handler";
    }
}

// A second copy started on the same game folder raises the running window and ends.
TEST_F(EngineRunTest, SecondStartRaisesTheRunningWindowAndEnds) {
    const std::string program = std::string(QOKARI_TEST_BINARY_DIR) + "/qokari";
    EnvOverride frames("QOKARI_MAX_FRAMES", "1000000");
    MainOptions first = Options();
    first.executablePath = program;  // the same program file as the second copy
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
    ASSERT_TRUE(waitFor([&] { return mainWindow() && mainWindow()->presentCount > 0; }));

    int childStatus = -1;
    {
        EnvOverride runtime("XDG_RUNTIME_DIR", locks_.path().c_str());
        EnvOverride headless("QOKARI_HEADLESS", "1");
        std::optional<pid_t> child = SpawnProgram({program, game_.path()});
        ASSERT_TRUE(child.has_value());
        childStatus = WaitProcess(*child);
    }
    EXPECT_EQ(childStatus, 0);
    EXPECT_TRUE(waitFor([&] { return mainWindow() && mainWindow()->raiseCount == 1; }));

    NoteTerminateSignal();  // as Ctrl-C would
    engine.join();
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(CountCalls("create"), 1) << "the second copy made no window here";
}

// A polite kill while a box is open: the box's own loop sees the request (the frame loop that
// serves it is held by the box) and closes; a box opened before the frame loop serves it closes too.
TEST_F(EngineRunTest, TerminateSignalReachesOpenBoxesUntilTheNextRun) {
    ResetEngineRunState();
    EXPECT_FALSE(ModalLoopsEndRequested());
    NoteTerminateSignal();
    EXPECT_TRUE(ModalLoopsEndRequested());
    ServeProgramSignals();
    EXPECT_TRUE(ModalLoopsEndRequested());
    ResetEngineRunState();
    EXPECT_FALSE(ModalLoopsEndRequested());
}

// Thread mode (the game configuration's switch): frames on the game thread, window work on this
// (the main) thread.
class ThreadModeTest : public EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        ASSERT_TRUE(WriteReleaseGame(game_.path(), "thread=1"));
    }
    void RunInThreadMode() { EXPECT_EQ(QokariMain(Options()), 0); }
};

std::atomic<int> g_Passes{0};
std::atomic<int> g_KeysSeenInOrder{0};
int g_LastKeySeen = 0;

// Each pass posts a key for the main thread to dispatch and reads what the dispatches wrote.
int KeyEchoPass() {
    int n = ++g_Passes;
    int key = g_WindowEvents.lastKeyCode;
    if (key > g_LastKeySeen) {
        g_KeysSeenInOrder.fetch_add(1);
        g_LastKeySeen = key;
    }
    PlatformWindow main = g_ScreenWindows[0]->windowHandle;
    InjectWindowEvent(MakeWindowEvent(WindowEventKind::KeyDown, main, 1000 + n));
    InjectWindowEvent(MakeWindowEvent(WindowEventKind::MouseMove, main, n, n));
    return 0;
}

TEST_F(ThreadModeTest, FramesRunOnTheGameThreadAndWindowEventsReachThem) {
    EnvOverride frames("QOKARI_MAX_FRAMES", "40");
    UseTestClock(true);
    g_Passes = 0;
    g_KeysSeenInOrder = 0;
    g_LastKeySeen = 0;
    FrameStepOverrides overrides;
    overrides.taskPass = KeyEchoPass;
    SetFrameStepOverrides(overrides);
    RunInThreadMode();
    EXPECT_EQ(g_Passes.load(), 40);
    EXPECT_GE(g_KeysSeenInOrder.load(), 1) << "keys dispatched by the main thread reach the frames";
    std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_GE(windows[0].presentCount, 1);  // the first frame's picture; unchanged frames present nothing
    EXPECT_FALSE(windows[0].exists);
    EXPECT_EQ(GetThreadState(kGameThreadState), kGameThreadFinished);
}

TEST_F(ThreadModeTest, PlayerClosingTheWindowAndAnsweringYesEndsTheGameThread) {
    EnvOverride frames("QOKARI_MAX_FRAMES", "100000");
    UseTestClock(true);
    g_Passes = 0;
    PushHeadlessMessageBoxAnswer(kIdNo);   // the first close is refused
    PushHeadlessMessageBoxAnswer(kIdYes);  // the second is confirmed
    FrameStepOverrides overrides;
    overrides.taskPass = [] {
        int n = ++g_Passes;
        if (n == 5 || n == 10) InjectWindowEvent(MakeWindowEvent(WindowEventKind::Close, g_ScreenWindows[0]->windowHandle));
        return 0;
    };
    SetFrameStepOverrides(overrides);
    RunInThreadMode();
    std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].answer, kIdNo);
    EXPECT_EQ(boxes[1].answer, kIdYes);
    EXPECT_GE(g_Passes.load(), 10);
    EXPECT_FALSE(HeadlessWindows()[0].exists);
}

}  // namespace
