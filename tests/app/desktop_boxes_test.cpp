// The real program on a real X display with a window manager (skipped without a display): a box that
// a service thread raises while the window thread waits for that thread is shown and answered, and
// the game goes on as a player expects. The boxes are found and answered with xdotool, as a player's
// keys would answer them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/temp_folder.h"
#include "tests/support/desktop_program.h"
#include "tests/support/unprivileged_child.h"

namespace {

using namespace std::chrono_literals;
using desktop::DesktopProgram;
using desktop::Game;
using desktop::MakeGame;
using desktop::WaitUntil;

constexpr char kMainCaption[] = "Boxes";
// サウンド初期化エラー
constexpr char kSoundCaption[] = "\xe3\x82\xb5\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89\xe5\x88\x9d\xe6\x9c\x9f\xe5\x8c\x96"
                                 "\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc";

// A game that loads the picture cg/pic.png in play when picture is set, then notes "going on" in
// its debug log and waits.
std::string GameSource(bool picture) {
    std::string s = std::string(".config width=320 height=240 caption=\"") + kMainCaption +
                    "\"\n.var str line = \"\"\n.script main.txt\n*SYSTEM_START\n  wait frames=2\n";
    if (picture) s += "  lay name=\"bg\", file=\"cg/pic.png\", x=0, y=0, priority=1\n";
    s += "  line = \"going on\"\n  system code=52, s1=line\n*idle\n  wait frames=10\n  goto idle\n";
    return s;
}

// Bytes that do not compress, so a damage at a small offset lands inside the entry.
std::string NoiseBytes(size_t n) {
    std::mt19937 random(7);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

class DesktopBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        unsetenv("QOKARI_HEADLESS");
        ASSERT_TRUE(desktop::HaveXdotool()) << "xdotool is needed to answer the boxes";
    }
};

TEST_F(DesktopBoxes, NoSoundDeviceShowsTheNoticeOnceThenTheGameRunsSilent) {
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, GameSource(false), {}));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=qokari-no-such-device"});
    ASSERT_TRUE(program.Started());

    const std::optional<unsigned long> box = program.WaitForWindow(kSoundCaption, 60s);
    ASSERT_TRUE(box.has_value()) << "no sound notice; stderr:\n" << program.Errors();
    EXPECT_FALSE(program.WaitForWindow(kMainCaption, 0s)) << "the window maps once the notice is answered";
    desktop::PressKey(*box, "Return");

    EXPECT_TRUE(program.WaitForWindow(kMainCaption, 60s)) << program.Errors();
    EXPECT_TRUE(program.WaitForLog("going on", 60s)) << program.Errors();
    EXPECT_FALSE(program.WaitForWindow(kSoundCaption, 0s)) << "the notice shows once";
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

TEST_F(DesktopBoxes, AnUnreadableLoosePictureShowsTheReadersBoxThenTheLoadFails) {
    if (!unprivileged::ChildUser()) GTEST_SKIP() << "root and no ordinary user to run the game as";
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, GameSource(true), {}));
    game.work.WriteFile("out/cg/pic.png", NoiseBytes(256));
    // Readable by the player's user except the picture itself.
    unprivileged::HandOver(game.work.path());
    ASSERT_EQ(chmod((game.work / "out/cg/pic.png").c_str(), 0), 0);
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"}, /*asOrdinaryUser=*/true);
    ASSERT_TRUE(program.Started());

    const std::optional<unsigned long> box = program.WaitForBox(kMainCaption, 60s);
    ASSERT_TRUE(box.has_value()) << "no box for the unreadable picture; stderr:\n" << program.Errors();
    desktop::PressKey(*box, "Return");
    // A picture that cannot load ends the game in order, as any failed picture load does.
    const std::optional<int> status = program.WaitForEnd(60s);
    ASSERT_TRUE(status.has_value()) << "still running after the failed load; stderr:\n" << program.Errors();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(program.LogHas("going on"));
}

TEST_F(DesktopBoxes, ADamagedPackEntryShowsTheFatalErrorDialogAndTheProgramEnds) {
    Game game;
    game.work.WriteFile("game/cg/pic.png", NoiseBytes(4096));
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, GameSource(true), {"--zlib", "--no-repair", "--damage", "cg\\pic.png@100"}));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());

    const std::optional<unsigned long> box = program.WaitForBox(kMainCaption, 60s);
    ASSERT_TRUE(box.has_value()) << "no error dialog; stderr:\n" << program.Errors();
    EXPECT_NE(program.Errors().find("104100"), std::string::npos) << program.Errors();
    desktop::PressKey(*box, "Return");
    const std::optional<int> status = program.WaitForEnd(60s);
    ASSERT_TRUE(status.has_value()) << "still running after the fatal error; stderr:\n" << program.Errors();
    EXPECT_EQ(*status, 1);
    EXPECT_FALSE(program.LogHas("going on"));
}

// A game that notes "tick N" in its debug log every ten frames: frames stop while a box is open.
constexpr char kTickingSource[] =
    ".config width=320 height=240 caption=\"Boxes\"\n.var int n = 0\n.var str line = \"\"\n.script main.txt\n"
    "*SYSTEM_START\n  wait frames=10\n  n += 1\n  line = \"tick \" + str(n)\n  system code=52, s1=line\n"
    "  goto SYSTEM_START\n";

size_t Ticks(const DesktopProgram& program) {
    size_t n = 0;
    for (const std::string& line : program.LogLines())
        if (line.rfind("tick ", 0) == 0) ++n;
    return n;
}

TEST_F(DesktopBoxes, TheQuitQuestionIsTheMainWindowsModalDialogAndFurtherCloseRequestsFoldIntoIt) {
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, kTickingSource, {}));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();
    ASSERT_TRUE(program.WaitForLog("tick 1", 60s)) << program.Errors();

    // The player's close button opens the question.
    ASSERT_TRUE(desktop::SendCloseRequest(*main));
    const std::optional<unsigned long> box = program.WaitForWindowOtherThan(*main, 60s);
    ASSERT_TRUE(box.has_value()) << program.Errors();
    char owner[32];
    std::snprintf(owner, sizeof owner, "# 0x%lx", *main);
    EXPECT_NE(desktop::Property(*box, "WM_TRANSIENT_FOR").find(owner), std::string::npos)
        << desktop::Property(*box, "WM_TRANSIENT_FOR");
    EXPECT_NE(desktop::Property(*box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
    EXPECT_NE(desktop::Property(*box, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);

    // A click on the game leaves the keys with the question; more close requests ask nothing more.
    desktop::ClickOn(*main);
    ASSERT_TRUE(desktop::SendCloseRequest(*main));
    ASSERT_TRUE(desktop::SendCloseRequest(*main));
    const size_t ticks = Ticks(program);
    desktop::PressKeyOnFocus("n");
    // Frames run again only while no question is open: two more ticks mean none was asked again.
    EXPECT_TRUE(program.WaitForLog("tick " + std::to_string(ticks + 2), 60s))
        << "the game stands still after No; windows: " << program.Windows().size();
    EXPECT_EQ(program.Windows().size(), 1u);
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

// Asks "Go on?" with Yes, No and Cancel six times, then the player's name in the desktop's dialog
// again and again. After each answer it watches the keys that
// answer a box (Return 13, Escape 27, Space 32, N 78, Y 89) for 150 frames (2.5 s at least) and notes
// the answer, their presses and the frames any of them read held, and the last key pressed; then it
// waits for Return pressed afresh, and let go (a tap stretched by a loaded machine into the key
// repeat would answer the next box), before it asks again.
constexpr char kHeldKeysSource[] = R"(.config width=320 height=240 caption="Boxes"
.var int r = 0
.var int n = 0
.var int f = 0
.var int h = 0
.var int i = 0
.var int p = 0
.var int watch[5] = 0
.var str line = ""
.var str name = ""
.script main.txt
*SYSTEM_START
  watch[0] = 13
  watch[1] = 27
  watch[2] = 32
  watch[3] = 78
  watch[4] = 89
  wait frames=2
*ask
  n += 1
  line = "ask " + str(n)
  system code=52, s1=line
  if n < 7
    msgbox caption="Question", text="Go on?", yesnocancel=1, result=r
  end
  if n >= 7
    msgbox caption="Name", text="Your name?", input=1, default="Anon", result=r, textresult=name
  end
  key_last = 0
  key_press13 = 0
  key_press27 = 0
  key_press32 = 0
  key_press78 = 0
  key_press89 = 0
  h = 0
  f = 0
*watch
  wait frames=1
  i = 0
  loop 5
    if input_hold[watch[i]] > 0
      h += 1
    end
    i += 1
  next
  f += 1
  if f < 150
    goto watch
  end
  p = key_press13 + key_press27 + key_press32 + key_press78 + key_press89
  line = "round " + str(n) + ": answer " + str(r) + " presses " + str(p) + " held " + str(h) + " last " + str(key_last)
  system code=52, s1=line
  key_press13 = 0
*again
  wait frames=1
  if key_press13 == 0
    goto again
  end
  line = "again " + str(n)
  system code=52, s1=line
*released
  wait frames=1
  if input_hold[13] > 0
    goto released
  end
  goto ask
)";

// Holds the key down for the time given, as a player leaning on it does.
void HoldKey(const std::string& key, std::chrono::milliseconds time) {
    desktop::Output({"xdotool", "keydown", key});
    std::this_thread::sleep_for(time);
    desktop::Output({"xdotool", "keyup", key});
}

// The X server's key repeat on, as a desktop has it: a key held past its delay repeats.
bool KeyRepeatOn() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11) return false;
    using OpenFn = void* (*)(const char*);
    using DisplayFn = int (*)(void*);
    auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
    auto repeatOn = reinterpret_cast<DisplayFn>(dlsym(x11, "XAutoRepeatOn"));
    auto close = reinterpret_cast<DisplayFn>(dlsym(x11, "XCloseDisplay"));
    void* display = open && repeatOn && close ? open(nullptr) : nullptr;
    if (!display) return false;
    repeatOn(display);
    close(display);  // flushes the request
    return true;
}

// Whether the window has the keys (after a minute at the latest): given by the window manager, or
// else asked for as the player's click on it would.
bool HasKeys(unsigned long window) {
    if (WaitUntil([&] { return desktop::FocusedWindow() == window; }, 5s)) return true;
    desktop::Output({"xdotool", "windowactivate", std::to_string(window)});
    return WaitUntil([&] { return desktop::FocusedWindow() == window; }, 60s);
}

// A key that answers a box is the box's until it is released, however long it is held past the
// key repeat's delay: the game counts no press of it, reads it up all the while, and counts it
// again once it is pressed afresh.
TEST_F(DesktopBoxes, AKeyHeldToAnswerABoxNeverCountsForTheGame) {
    ASSERT_TRUE(KeyRepeatOn());
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, kHeldKeysSource, {}));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();

    const struct {
        const char* key;
        std::chrono::milliseconds hold;
        int answer;  // Yes (or OK) 1, No 2, Cancel 3
    } rounds[] = {
        {"Return", 1200ms, 1}, {"Return", 1500ms, 1}, {"Return", 2000ms, 1}, {"Escape", 1500ms, 3},
        {"space", 1500ms, 1},  {"n", 1500ms, 2},
        {"Return", 1500ms, 1},  // the desktop's dialog program asks the name
    };
    const bool dialogProgram = !desktop::Output({"sh", "-c", "command -v zenity"}).empty();
    int n = 0;
    for (const auto& round : rounds) {
        if (++n >= 7 && !dialogProgram) break;
        SCOPED_TRACE(std::string(round.key) + " held " + std::to_string(round.hold.count()) + " ms");
        ASSERT_TRUE(program.WaitForLog("ask " + std::to_string(n), 60s)) << program.Errors();
        const std::optional<unsigned long> box =
            n < 7 ? program.WaitForWindow("Question", 60s) : desktop::WaitForDesktopWindow("Name", 60s);
        ASSERT_TRUE(box.has_value()) << testing::PrintToString(program.LogLines()) << program.Errors();
        ASSERT_TRUE(HasKeys(*box)) << "the box never had the keys";
        HoldKey(round.key, round.hold);

        const std::string result = "round " + std::to_string(n) + ": ";
        ASSERT_TRUE(program.WaitForLog(result, 60s)) << testing::PrintToString(program.LogLines());
        EXPECT_TRUE(program.LogHas(result + "answer " + std::to_string(round.answer) + " presses 0 held 0 last 0"))
            << testing::PrintToString(program.LogLines());

        // Released, the key is the game's again: Return pressed afresh counts.
        ASSERT_TRUE(HasKeys(*main)) << "the game never had the keys";
        HoldKey("Return", 100ms);
        ASSERT_TRUE(program.WaitForLog("again " + std::to_string(n), 60s)) << testing::PrintToString(program.LogLines());
    }
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

}  // namespace
