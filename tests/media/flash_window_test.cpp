// The Flash commands from assembled scripts against a recording host, and the default host that
// behaves as a desktop without the Flash control.
#include "media/flash/flash_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_steps.h"
#include "media/movies/system_movie.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"
#include "tests/script/script_test_support.h"

namespace {

// Each test assembles a script, loads it and runs task passes against a RecordingHost, which
// appends one string per host call to a shared HostLog and answers from that log's flags and
// values. The fixture sets up a 640 x 480 main window with handle 3 and a display with a 1000 x
// 720 client and a 960 x 720 presented picture. It also writes anim.swf into the game root. Tests
// then compare script variables at index 1000, the ordered call list and g_Flash with expected
// values, and one test runs with no host installed.
constexpr int kSlotWait = 104;
constexpr PlatformWindow kMainHandle = 3;
constexpr PlatformWindow kChildHandle = 99;

// Handler bound to slot 104 for the scripts' "wait frames=N" lines: it stores the first argument
// as the current task's frame wait, and returns -1 whether or not the argument fetch succeeded.
int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

// Owned by the fixture and read by the host through a reference. The three bools pick whether
// loading the library, creating the child window and creating the control succeed. frames, current
// and playing are returned unchanged by the matching queries, and variables answers GetVariable.
struct HostLog {
    std::vector<std::string> calls;
    bool control = true;
    bool window = true;
    bool library = true;
    int32_t frames = 120, current = 17;
    bool playing = true;
    std::map<std::string, int64_t> variables;
};

// Only the calls that change host state, plus GetVariable, are logged. Frame, position and playing
// queries leave no trace, so expected call lists hold only these.
class RecordingHost final : public FlashHost {
public:
    explicit RecordingHost(HostLog& log) : log_(log) {}
    // The comma operator records the call first, then returns the configured flag.
    bool LoadHostLibrary() override { return Note("library"), log_.library; }
    // Logs "window <parent> x,y wxh" and returns child handle 99, or 0 when log_.window is false,
    // which the "no window" case uses.
    PlatformWindow CreateChildWindow(PlatformWindow parent, int32_t x, int32_t y, int32_t w, int32_t h) override {
        Note("window " + std::to_string(parent) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
             std::to_string(w) + "x" + std::to_string(h));
        return log_.window ? kChildHandle : 0;
    }
    void DestroyChildWindow(PlatformWindow child) override { Note("destroy " + std::to_string(child)); }
    void MoveChildWindow(PlatformWindow child, int32_t x, int32_t y, int32_t w, int32_t h) override {
        Note("move " + std::to_string(child) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
             std::to_string(w) + "x" + std::to_string(h));
    }
    bool CreateControl(PlatformWindow child) override { return Note("control " + std::to_string(child)), log_.control; }
    // Only the file name is logged, so the temporary game root never shows up. The first test's
    // "Anim.SWF" shows up here as "anim.swf".
    void PutMovie(std::string_view path) override { Note("movie " + std::filesystem::path(path).filename().string()); }
    int32_t TotalFrames() override { return log_.frames; }
    void Play() override { Note("play"); }
    void ReleaseControl() override { Note("release"); }
    int32_t CurrentFrame() override { return log_.current; }
    bool IsPlaying() override { return log_.playing; }
    // Logs the name even when it is missing; an absent name gives nullopt, and the script then
    // reads 0.
    std::optional<int64_t> GetVariable(std::string_view name) override {
        Note("get " + std::string(name));
        auto it = log_.variables.find(std::string(name));
        return it == log_.variables.end() ? std::nullopt : std::optional<int64_t>(it->second);
    }

private:
    void Note(std::string s) { log_.calls.push_back(std::move(s)); }
    HostLog& log_;
};

class FlashWindowTest : public script_test::ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        ForceHeadless(true);
        ClearHeadlessMessageBoxRequests();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        RegisterFlashCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
        SetFlashHost(std::make_unique<RecordingHost>(log_));
        main_.logicalWidth = 640;
        main_.logicalHeight = 480;
        main_.windowHandle = kMainHandle;
        g_ScreenWindows[0] = &main_;
        // The four display fields are saved before being overwritten, and TearDown restores them
        // in the same order.
        saved_ = {g_Display.clientWidth, g_Display.clientHeight, g_Display.presentWidth, g_Display.presentHeight};
        g_Display.clientWidth = 1000;
        g_Display.clientHeight = 720;
        g_Display.presentWidth = 960;
        g_Display.presentHeight = 720;
        // The movie file only needs to exist; the last Failures case shows that a missing file is
        // fatal error 104060.
        std::ofstream(game_.root() / "anim.swf") << "FWS";
    }
    void TearDown() override {
        // The Flash window is closed while the host and main window are still installed; only
        // after that is the window slot cleared.
        CloseFlashWindow();
        g_ScreenWindows[0] = nullptr;
        g_Display.clientWidth = saved_[0];
        g_Display.clientHeight = saved_[1];
        g_Display.presentWidth = saved_[2];
        g_Display.presentHeight = saved_[3];
        InitInterpreter();
        ForceHeadless(false);
        ScriptStateTest::TearDown();
        ClearHeadlessMessageBoxRequests();
    }
    // The vars lines go before the .script line. After the body, an idle loop keeps the system
    // task waiting one frame at a time instead of running off the end.
    void Run(const std::string& vars, const std::string& body) {
        game_.Assemble(vars + ".script main.txt\n*SYSTEM_START\n" + body + "*idle\n  wait frames=1\n  goto idle\n");
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        RunTaskPasses();
    }

    HostLog log_;
    ScreenWindow main_;
    std::array<int32_t, 4> saved_{};
    script_test::TempGame game_;
};

TEST_F(FlashWindowTest, PathAloneShowsNothingAndALaterPlayOpensIt) {
    log_.variables["qookar"] = 42;
    Run(".var int r[10]\n",
        "  flash path=\"Anim.SWF\"\n"
        "  flashinfo frames=1, result=r[0]\n"
        "  flashinfo width=1, result=r[1]\n"
        "  flash play=1, x=10, y=20, width+=-320, value=5\n"
        "  flashinfo playing=1, result=r[2]\n"
        "  flashinfo variable=1, result=r[3]\n"
        "  flashinfo x=1, result=r[4]\n"
        "  flashinfo width=1, result=r[5]\n"
        "  flashinfo frame=1, result=r[6]\n"
        "  flashinfo value=1, result=r[7]\n"
        "  flashinfo frames=1, result=r[8]\n"
        "  flashstop\n"
        "  flashinfo frames=1, result=r[9]\n"
        "  wait frames=1\n");
    // Traced: frames read 0 and width reads the main window's 640 before play. After play, x is 10
    // and width is 640 + (-320) = 320. The frame is the host's 17, value is the 5 given, and
    // frames is the host's 120. After flashstop, frames reads 0 again.
    const std::vector<int64_t> want = {0, 640, 1, 42, 10, 320, 17, 5, 120, 0};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(VarGetInt(1000, static_cast<int64_t>(i)), want[i]) << i;
    // Placed at the letterbox offset plus the unscaled position, sized by the presented picture.
    const std::vector<std::string> calls = {"window 3 30,20 480x720", "library", "control 99", "movie anim.swf",
                                            "play", "get qookar", "release", "destroy 99"};
    // Setting the path alone makes no host call; play creates the window before loading the
    // library. On the 1000 x 720 client, x is (1000 - 960) / 2 + 10 = 30. The size is 320 x 480
    // scaled by 960/640 and 720/480, which gives 480 x 720. flashstop releases the control before
    // destroying child 99.
    EXPECT_EQ(log_.calls, calls);
    EXPECT_TRUE(g_Flash.path.empty());
    EXPECT_EQ(g_Flash.window, 0u);
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
}

TEST_F(FlashWindowTest, TheWindowFollowsTheMainWindowsPicture) {
    // InstallMovieWindowHook replaces the window procedure hooks, so they are saved here and put
    // back at the end.
    const WindowProcedureHooks saved = GetWindowProcedureHooks();
    InstallMovieWindowHook();
    Run("", "  flash path=\"anim.swf\", play=1, x=64, y=48, width=320, height=240\n  wait frames=1\n");
    // Clearing the log means the expected list holds only what the rescale step does.
    log_.calls.clear();
    // Full screen on a wider monitor: 1280 x 800 client, a 1066 x 800 picture centred.
    g_Display.clientWidth = 1280;
    g_Display.clientHeight = 800;
    g_Display.presentWidth = 1066;
    g_Display.presentHeight = 800;
    // A single move of child 99, and no destroy or recreate, is the only expected result of the
    // new display sizes.
    RescaleChildWindowsStep();
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"move 99 235,80 533x400"}));
    SetWindowProcedureHooks(saved);
}

TEST_F(FlashWindowTest, StopWithoutAMovieDestroysNothing) {
    // r starts at -1, so reading 0 proves flashinfo wrote the frame count even with no movie. The
    // empty call list shows flashstop reached no host method.
    Run(".var int r = -1\n", "  flashstop\n  flashinfo frames=1, result=r\n  wait frames=1\n");
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_EQ(VarGetInt(1000, 0), 0);
    EXPECT_EQ(g_Flash.playing, 0);
}

// Each row gives a host failure, the frame count that the script then reads, and how many message
// boxes appear. A refused control gives no box. A missing library or window gives one box. With
// everything working, the missing variable gives one box while frames still reads 120.
TEST_F(FlashWindowTest, Failures) {
    struct Case {
        const char* name;
        void (*setup)(HostLog&);
        int32_t frames;
        size_t boxes;
    };
    const Case cases[] = {
        {"no control", [](HostLog& l) { l.control = false; }, 0, 0},
        {"no library", [](HostLog& l) { l.library = false; }, 0, 1},
        {"no window", [](HostLog& l) { l.window = false; }, 0, 1},
        {"missing variable", [](HostLog&) {}, 120, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a fresh HostLog keeps the same object, so the new host's reference and log_
        // stay the same storage.
        log_ = HostLog{};
        c.setup(log_);
        SetFlashHost(std::make_unique<RecordingHost>(log_));
        ClearHeadlessMessageBoxRequests();
        // The interpreter and task payloads are rebuilt for every case so that each Run starts a
        // new system task.
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        Run(".var int r[2]\n", "  flash path=\"anim.swf\", play=1\n  flashinfo frames=1, result=r[0]\n"
                               "  flashinfo variable=1, result=r[1]\n  wait frames=1\n");
        EXPECT_EQ(VarGetInt(1000, 0), c.frames);
        // The variable result is 0 in every case, including when the host reports no such
        // variable.
        EXPECT_EQ(VarGetInt(1000, 1), 0);
        EXPECT_EQ(HeadlessMessageBoxRequests().size(), c.boxes);
    }
    // A movie file that does not open is fatal 104060.
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    Run("", "  flash path=\"none.swf\", play=1\n  wait frames=1\n");
    EXPECT_EQ(script_test::LastErrorCode(), 104060);
    EXPECT_TRUE(script_test::LastErrorFatal());
}

TEST_F(FlashWindowTest, WithoutTheControlInstalledTheMovieHasNoFramesAndNoMessage) {
    // With no host, the script state still records a playing movie and a nonzero window, but
    // frames, playing and variable all read 0. The stored value, 9, reads back, and no box or
    // error report appears.
    SetFlashHost(nullptr);
    Run(".var int r[4]\n", "  flash path=\"anim.swf\", play=1, value=9\n  flashinfo frames=1, result=r[0]\n"
                           "  flashinfo playing=1, result=r[1]\n  flashinfo variable=1, result=r[2]\n"
                           "  flashinfo value=1, result=r[3]\n  wait frames=1\n");
    EXPECT_EQ(VarGetInt(1000, 0), 0);
    EXPECT_EQ(VarGetInt(1000, 1), 0);
    EXPECT_EQ(VarGetInt(1000, 2), 0);
    EXPECT_EQ(VarGetInt(1000, 3), 9);
    EXPECT_EQ(g_Flash.playing, 1);
    EXPECT_NE(g_Flash.window, 0u);
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
    EXPECT_TRUE(GetErrorReports().empty());
}

}  // namespace
