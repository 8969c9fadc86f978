// The dialogs the desktop's dialog program (zenity) draws for the real program, on a real X display
// with a window manager (skipped without a display): the text-input box and the save-file dialog
// are modal dialogs of the main window, in a window, in full screen and while the game is
// minimised. A click on the game leaves them above it with the keys and does not reach the script,
// and the player's answer does; a button let go over a dialog does not stay held. They open and
// answer under a locale that is not UTF-8 too, and a file or folder chosen in a folder of any name
// is where the script's writes land.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_program.h"

namespace {

using namespace std::chrono_literals;
using desktop::DesktopProgram;
using desktop::WaitForDesktopWindow;
using desktop::WaitUntil;

constexpr char kMainCaption[] = "Dialogs";
constexpr char kNameCaption[] = "Name";
// 保存する場所を指定してください。, the save-file dialog's title
constexpr char kSaveCaption[] = "\xe4\xbf\x9d\xe5\xad\x98\xe3\x81\x99\xe3\x82\x8b\xe5\xa0\xb4\xe6\x89\x80\xe3\x82\x92"
                                "\xe6\x8c\x87\xe5\xae\x9a\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95"
                                "\xe3\x81\x84\xe3\x80\x82";

// Asks for a name, then for a file to save to, noting each answer in its debug log; then ticks.
std::string GameSource(bool fullScreen) {
    std::string s = std::string(".config width=320 height=240 caption=\"") + kMainCaption +
                    "\"\n.var int r = 0\n.var int n = 0\n.var str name = \"\"\n.var str line = \"\"\n"
                    ".var str file = \"shot.png\"\n.script main.txt\n*SYSTEM_START\n";
    if (fullScreen) s += "  window window=0, fullscreen=1\n";
    // The main window shows after the first frame: the dialogs come once it is there.
    s += "  wait frames=10\n"
         "  msgbox caption=\"Name\", text=\"Your name?\", input=1, default=\"Anon\", result=r, textresult=name\n"
         "  line = \"name \" + name\n  system code=52, s1=line\n"
         "  system code=26, result=file, s1=file\n"
         "  line = \"file \" + file\n  system code=52, s1=line\n"
         // The clicks on the game while a dialog was open are not the game's.
         "  wait frames=3\n  line = \"clicks \" + str(key_press1)\n  system code=52, s1=line\n"
         "*tick\n  wait frames=10\n  n += 1\n  line = \"tick \" + str(n)\n  system code=52, s1=line\n  goto tick\n";
    return s;
}

// A property of the root window as xprop prints it.
std::string RootProperty(const std::string& name) { return desktop::Output({"xprop", "-root", name}); }

// The window manager's stacking order, bottom first.
std::vector<unsigned long> Stacking() {
    const std::string text = RootProperty("_NET_CLIENT_LIST_STACKING");
    std::vector<unsigned long> ids;
    for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
        ids.push_back(std::strtoul(text.c_str() + at, nullptr, 16));
    return ids;
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Holds(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

Rect Geometry(unsigned long window) {
    const std::string text = desktop::Output({"xdotool", "getwindowgeometry", std::to_string(window)});
    Rect r;
    const size_t at = text.find("Position:"), size = text.find("Geometry:");
    if (at != std::string::npos) std::sscanf(text.c_str() + at, "Position: %d,%d", &r.x, &r.y);
    if (size != std::string::npos) std::sscanf(text.c_str() + size, "Geometry: %dx%d", &r.width, &r.height);
    return r;
}

// The point desktop::ClickOn clicks: when the dialog covers it (a large file chooser over a small
// game), the player first drags the dialog aside.
void UncoverTheClickPoint(unsigned long dialog, unsigned long main) {
    const Rect game = Geometry(main), box = Geometry(dialog);
    if (!box.Holds(game.x + 20, game.y + 20)) return;
    desktop::Output({"xdotool", "windowmove", std::to_string(dialog), std::to_string(game.x + 60), std::to_string(box.y)});
    std::this_thread::sleep_for(500ms);
}

// Whether upper lies above lower in the window manager's stacking order.
bool StackedAbove(unsigned long upper, unsigned long lower) {
    const std::vector<unsigned long> order = Stacking();
    const auto u = std::find(order.begin(), order.end(), upper);
    const auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

std::string Hex(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// Whether the window has the focus (after limit at the latest).
bool WaitUntilActive(unsigned long window, std::chrono::seconds limit) {
    return WaitUntil([&] { return RootProperty("_NET_ACTIVE_WINDOW").find(Hex(window)) != std::string::npos; }, limit);
}

// The dialog is the main window's modal dialog and stays above it, with the keys, after a click on
// the game.
void ExpectModalDialogOf(unsigned long dialog, unsigned long main, const char* what) {
    EXPECT_NE(desktop::Property(dialog, "WM_TRANSIENT_FOR").find("# " + Hex(main)), std::string::npos)
        << what << ": " << desktop::Property(dialog, "WM_TRANSIENT_FOR");
    EXPECT_NE(desktop::Property(dialog, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos)
        << what << ": " << desktop::Property(dialog, "_NET_WM_STATE");
    UncoverTheClickPoint(dialog, main);
    desktop::ClickOn(main);
    std::this_thread::sleep_for(500ms);
    desktop::ClickOn(main);
    // The window manager has had the click by now; a slow one still gets its time.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(WaitUntil([&] { return StackedAbove(dialog, main); }, 10s))
        << what << ": the dialog went below the game after a click on it: " << RootProperty("_NET_CLIENT_LIST_STACKING");
    EXPECT_TRUE(WaitUntilActive(dialog, 10s)) << what << ": " << RootProperty("_NET_ACTIVE_WINDOW");
}

class DesktopDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        unsetenv("QOKARI_HEADLESS");
        ASSERT_TRUE(desktop::HaveXdotool()) << "xdotool is needed to answer the dialogs";
        ASSERT_NE(desktop::Output({"zenity", "--version"}), "") << "zenity draws the dialogs";
    }

    // The game asks for a name, then for a file to save to; the player clicks on the game while
    // each dialog is open, then answers it with the keys.
    void PlayTheDialogs(bool fullScreen) {
        desktop::Game game;
        ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(game, GameSource(fullScreen)));
        DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(program.Started());
        const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
        ASSERT_TRUE(main.has_value()) << program.Errors();

        const std::optional<unsigned long> name = WaitForDesktopWindow(kNameCaption, 60s);
        ASSERT_TRUE(name.has_value()) << "no name dialog; stderr:\n" << program.Errors();
        ExpectModalDialogOf(*name, *main, "the name dialog");
        // The default text is selected: the player's typing replaces it.
        desktop::Output({"xdotool", "type", "--delay", "50", "Mio"});
        desktop::PressKeyOnFocus("Return");
        EXPECT_TRUE(program.WaitForLog("name Mio", 60s)) << program.Errors();

        const std::optional<unsigned long> save = WaitForDesktopWindow(kSaveCaption, 60s);
        ASSERT_TRUE(save.has_value()) << "no save-file dialog; stderr:\n" << program.Errors();
        ExpectModalDialogOf(*save, *main, "the save-file dialog");
        desktop::PressKeyOnFocus("Return");
        EXPECT_TRUE(program.WaitForLog("shot.png", 60s)) << program.Errors();
        ASSERT_TRUE(program.WaitForLog("clicks ", 60s)) << program.Errors();
        EXPECT_TRUE(program.LogHas("clicks 0")) << "a click on the game while a dialog was open reached the script";
        EXPECT_TRUE(program.WaitForLog("tick 2", 60s)) << "the game goes on after the dialogs";
        EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
    }
};

TEST_F(DesktopDialogs, InAWindowTheNameAndSaveFileDialogsStayAboveTheGameAndAnswerTheScript) {
    PlayTheDialogs(false);
}

TEST_F(DesktopDialogs, InFullScreenTheNameAndSaveFileDialogsStayAboveTheGameAndAnswerTheScript) {
    PlayTheDialogs(true);
}

// The program's windows on screen: viewable, and not minimised.
bool Viewable(unsigned long window) {
    return desktop::Output({"xwininfo", "-id", std::to_string(window)}).find("IsViewable") != std::string::npos;
}
bool Iconic(unsigned long window) {
    return desktop::Property(window, "WM_STATE").find("Iconic") != std::string::npos;
}


// The integer at index of the game's engine settings (qkcfg.dat, little-endian integers).
void SetEngineSetting(const desktop::Game& game, int index, int32_t value) {
    std::fstream file(game.folder + "/qkcfg.dat", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    file.seekp(index * 4);
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    file.write(bytes, 4);
    ASSERT_TRUE(file.good());
}

constexpr int kFullScreenResolutionSetting = 6;

// The first line of the game's debug log that starts with prefix, without it.
std::optional<std::string> LogValue(const DesktopProgram& program, const std::string& prefix) {
    for (const std::string& line : program.LogLines())
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::nullopt;
}

// In full screen on a changed display mode (the full-screen resolution setting), the program's own
// question and the desktop's name box take the focus over the game: the game stays on screen under
// each of them, they are in sight with the keys, and Return answers them.
TEST_F(DesktopDialogs, InExclusiveFullScreenTheGameStaysOnScreenUnderItsBoxAndDialogAndReturnAnswersThem) {
    desktop::Game game;
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(
        game, std::string(".config width=320 height=240 caption=\"") + kMainCaption +
                  "\"\n.var int r = 0\n.var str name = \"\"\n.var str line = \"\"\n.script main.txt\n*SYSTEM_START\n"
                  "  window window=0, fullscreen=1\n  wait frames=10\n"
                  "  msgbox caption=\"Question\", text=\"Go on?\", yesno=1, result=r\n"
                  "  line = \"box \" + str(r)\n  system code=52, s1=line\n"
                  "  msgbox caption=\"Name\", text=\"Your name?\", input=1, default=\"Anon\", result=r, textresult=name\n"
                  "  line = \"name \" + name\n  system code=52, s1=line\n"
                  "*idle\n  wait frames=10\n  goto idle\n"));
    ASSERT_NO_FATAL_FAILURE(SetEngineSetting(game, kFullScreenResolutionSetting, 1));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();

    for (const char* caption : {"Question", kNameCaption}) {
        SCOPED_TRACE(caption);
        const std::optional<unsigned long> box = WaitForDesktopWindow(caption, 60s);
        ASSERT_TRUE(box.has_value()) << "no box in sight; stderr:\n" << program.Errors();
        // The window manager has dealt with the change of focus by now.
        std::this_thread::sleep_for(2s);
        EXPECT_NE(desktop::Property(*main, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
        EXPECT_FALSE(Iconic(*main)) << "the game was minimised when the box took the focus";
        EXPECT_TRUE(Viewable(*main));
        EXPECT_FALSE(Iconic(*box));
        EXPECT_TRUE(Viewable(*box)) << "the box went out of sight";
        EXPECT_TRUE(WaitUntilActive(*box, 10s)) << RootProperty("_NET_ACTIVE_WINDOW");
        desktop::PressKeyOnFocus("Return");
    }
    EXPECT_TRUE(program.WaitForLog("box 1", 60s)) << program.Errors();
    EXPECT_TRUE(program.WaitForLog("name Anon", 60s)) << program.Errors();
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

// The player minimises the game before it asks a question (the program's own box, then the desktop's
// name box): each still belongs to the game, and when the player comes back to the game and clicks
// on it, the box is above it with the keys.
TEST_F(DesktopDialogs, ABoxOrDialogAskedWhileTheGameIsMinimisedIsItsModalDialogAndAboveItWhenThePlayerComesBack) {
    desktop::Game game;
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(
        game, std::string(".config width=320 height=240 caption=\"") + kMainCaption +
                  "\"\n.var int r = 0\n.var str name = \"\"\n.var str line = \"\"\n.script main.txt\n*SYSTEM_START\n"
                  "  line = \"ready\"\n  system code=52, s1=line\n  wait frames=240\n"
                  "  msgbox caption=\"Question\", text=\"Go on?\", yesno=1, result=r\n"
                  "  line = \"box \" + str(r)\n  system code=52, s1=line\n  wait frames=240\n"
                  "  msgbox caption=\"Name\", text=\"Your name?\", input=1, default=\"Anon\", result=r, textresult=name\n"
                  "  line = \"name \" + name\n  system code=52, s1=line\n"
                  "*idle\n  wait frames=10\n  goto idle\n"));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();
    ASSERT_TRUE(program.WaitForLog("ready", 60s)) << program.Errors();

    const struct {
        const char* caption;
        const char* answer;
    } boxes[] = {{"Question", "box 1"}, {kNameCaption, "name Anon"}};
    for (const auto& asked : boxes) {
        SCOPED_TRACE(asked.caption);
        if (!Iconic(*main)) desktop::Output({"xdotool", "windowminimize", "--sync", std::to_string(*main)});
        ASSERT_TRUE(Iconic(*main));
        const std::optional<unsigned long> box = WaitForDesktopWindow(asked.caption, 60s);
        ASSERT_TRUE(box.has_value()) << "no box in sight; stderr:\n" << program.Errors();
        ASSERT_TRUE(Iconic(*main)) << "the game came back by itself";
        EXPECT_NE(desktop::Property(*box, "WM_TRANSIENT_FOR").find("# " + Hex(*main)), std::string::npos)
            << desktop::Property(*box, "WM_TRANSIENT_FOR");

        // The player's way back to the game: the task list activates it. The window manager may give
        // the focus to the game's modal box instead of restoring the game; a game on screen is clicked.
        desktop::Output({"xdotool", "windowactivate", std::to_string(*main)});
        std::this_thread::sleep_for(1s);
        if (Viewable(*main)) {
            desktop::ClickOn(*main);
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(WaitUntil([&] { return StackedAbove(*box, *main); }, 10s))
                << "the box lies under the game: " << RootProperty("_NET_CLIENT_LIST_STACKING");
        }
        EXPECT_TRUE(Viewable(*box)) << "the box is out of sight";
        EXPECT_TRUE(WaitUntilActive(*box, 10s)) << RootProperty("_NET_ACTIVE_WINDOW");
        desktop::PressKeyOnFocus("Return");
        EXPECT_TRUE(program.WaitForLog(asked.answer, 60s)) << program.Errors();
    }
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

// A picture saved over a file that is there: the save-file dialog asks first; No goes back to the
// chooser, and only a yes gives the script the path.
TEST_F(DesktopDialogs, TheSaveFileDialogAsksBeforeItGivesTheScriptAFileThatIsThere) {
    desktop::Game game;
    game.work.WriteFile("keep.png", "a picture the player keeps");
    const std::string keep = game.work / "keep.png";
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(
        game, std::string(".config width=320 height=240 caption=\"") + kMainCaption +
                  "\"\n.var str file = \"" + keep + "\"\n.var str line = \"\"\n.script main.txt\n*SYSTEM_START\n"
                  "  wait frames=10\n  system code=26, result=file, s1=file\n"
                  "  line = \"chosen \" + file\n  system code=52, s1=line\n*idle\n  wait frames=10\n  goto idle\n"));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForWindow(kMainCaption, 60s)) << program.Errors();
    const std::optional<unsigned long> chooser = WaitForDesktopWindow(kSaveCaption, 60s);
    ASSERT_TRUE(chooser.has_value()) << "no save-file dialog; stderr:\n" << program.Errors();
    ASSERT_TRUE(WaitUntilActive(*chooser, 30s)) << RootProperty("_NET_ACTIVE_WINDOW");
    std::this_thread::sleep_for(500ms);

    auto questions = [&] {
        std::vector<unsigned long> out;
        for (unsigned long w : Stacking())
            if (w != *chooser && Viewable(w) &&
                desktop::Property(w, "WM_TRANSIENT_FOR").find("# " + Hex(*chooser)) != std::string::npos)
                out.push_back(w);
        return out;
    };
    auto waitForQuestion = [&] {
        for (int i = 0; i < 100 && questions().empty(); ++i) std::this_thread::sleep_for(100ms);
        return !questions().empty();
    };
    desktop::PressKeyOnFocus("Return");
    ASSERT_TRUE(waitForQuestion()) << "no question before the file is replaced; log: " << program.LogHas("chosen");
    EXPECT_FALSE(program.LogHas("chosen")) << "the script got the file before the player agreed";
    // No: back to the chooser.
    desktop::PressKeyOnFocus("Escape");
    EXPECT_TRUE(WaitUntil([&] { return questions().empty(); }, 10s));
    EXPECT_TRUE(Viewable(*chooser)) << "No closed the chooser";
    EXPECT_FALSE(program.LogHas("chosen"));
    // Yes this time.
    ASSERT_TRUE(WaitUntilActive(*chooser, 30s)) << RootProperty("_NET_ACTIVE_WINDOW");
    desktop::PressKeyOnFocus("Return");
    ASSERT_TRUE(waitForQuestion());
    desktop::PressKeyOnFocus("alt+r");
    ASSERT_TRUE(program.WaitForLog("chosen ", 60s)) << program.Errors();
    EXPECT_TRUE(program.LogHas("keep.png"));
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

// The player presses on the game, which opens the name box at once, and lets go over the box. Once
// the box is answered the button reads up, and the next click on the game counts.
TEST_F(DesktopDialogs, AButtonLetGoOverADialogDoesNotStayHeldAndTheNextClickCounts) {
    desktop::Game game;
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(
        game, std::string(".config width=320 height=240 caption=\"") + kMainCaption +
                  "\"\n.var int r = 0\n.var int n = 0\n.var str name = \"\"\n.var str line = \"\"\n.script main.txt\n"
                  "*SYSTEM_START\n  line = \"ready\"\n  system code=52, s1=line\n"
                  "*waitclick\n  wait frames=1\n  if key_press1 > 0\n    goto ask\n  end\n  goto waitclick\n"
                  "*ask\n  msgbox caption=\"Name\", text=\"Your name?\", input=1, default=\"Anon\", result=r, textresult=name\n"
                  "  wait frames=30\n  line = \"after hold \" + str(key_hold1)\n  system code=52, s1=line\n"
                  "*tick\n  wait frames=1\n  if key_press1 > 1\n    line = \"second click\"\n    system code=52, s1=line\n"
                  "    goto idle\n  end\n  goto tick\n*idle\n  wait frames=10\n  goto idle\n"));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();
    ASSERT_TRUE(program.WaitForLog("ready", 60s)) << program.Errors();
    std::this_thread::sleep_for(500ms);

    desktop::Output({"xdotool", "mousemove", "--window", std::to_string(*main), "20", "20", "mousedown", "1"});
    const std::optional<unsigned long> name = WaitForDesktopWindow(kNameCaption, 60s);
    ASSERT_TRUE(name.has_value()) << "no name dialog; stderr:\n" << program.Errors();
    std::this_thread::sleep_for(500ms);
    desktop::Output({"xdotool", "mousemove", "--window", std::to_string(*name), "30", "30", "mouseup", "1"});
    std::this_thread::sleep_for(500ms);
    desktop::PressKeyOnFocus("Return");

    ASSERT_TRUE(program.WaitForLog("after hold ", 60s)) << program.Errors();
    const std::optional<std::string> hold = LogValue(program, "after hold ");
    ASSERT_TRUE(hold.has_value());
    EXPECT_LT(std::stoll(*hold), 0) << "the button reads held after the dialog: " << *hold;
    desktop::ClickOn(*main);
    EXPECT_TRUE(program.WaitForLog("second click", 20s)) << "the click after the dialog did not count";
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

// The player types text with a character Shift-JIS lacks, in the name box and in the edit dialog
// (system code 10201): the rest of the text reaches the script, with "?" in its place, confirmed.
TEST_F(DesktopDialogs, TypedTextKeepsWhatShiftJisHoldsWithAQuestionMarkForTheRest) {
    desktop::Game game;
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(
        game, std::string(".config width=320 height=240 caption=\"") + kMainCaption +
                  "\"\n.var int r = 0\n.var str name = \"\"\n.var str typed = \"\"\n.var str line = \"\"\n"
                  ".script main.txt\n*SYSTEM_START\n  wait frames=10\n"
                  "  msgbox caption=\"Name\", text=\"Your name?\", input=1, default=\"Anon\", result=r, textresult=name\n"
                  "  line = \"name \" + name + \" result \" + str(r)\n  system code=52, s1=line\n"
                  "  typed = \"x\"\n  system code=10201, result=r, s1=typed\n  system code=10205, result=typed\n"
                  "  line = \"edit \" + typed + \" result \" + str(r)\n  system code=52, s1=line\n"
                  "*idle\n  wait frames=10\n  goto idle\n"));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();
    // The edit dialog has no title: it is found as the game's dialog.
    auto dialogOfTheGame = [&]() -> std::optional<unsigned long> {
        for (int i = 0; i < 600; ++i) {
            for (unsigned long w : Stacking())
                if (w != *main && Viewable(w) &&
                    desktop::Property(w, "WM_TRANSIENT_FOR").find("# " + Hex(*main)) != std::string::npos)
                    return w;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    };
    const struct {
        const char* prefix;
        const char* logged;  // Shift-JIS: 名前 is 96 BC 91 4F
    } dialogs[] = {{"name ", "\x96\xbc\x91\x4f? result 1"}, {"edit ", "\x96\xbc\x91\x4f? result 1"}};
    const std::string typed = "\xe5\x90\x8d\xe5\x89\x8d\xed\x95\x9c";  // 名前한
    const desktop::KeymapWith keymap(typed);
    ASSERT_TRUE(keymap.Holds());
    for (const auto& asked : dialogs) {
        SCOPED_TRACE(asked.prefix);
        const std::optional<unsigned long> dialog = dialogOfTheGame();
        ASSERT_TRUE(dialog.has_value()) << program.Errors();
        ASSERT_TRUE(WaitUntilActive(*dialog, 30s)) << RootProperty("_NET_ACTIVE_WINDOW");
        std::this_thread::sleep_for(500ms);
        // The default text is selected: the typing replaces it.
        desktop::Output({"xdotool", "type", "--delay", "80", typed});
        std::this_thread::sleep_for(500ms);
        desktop::PressKeyOnFocus("Return");
        ASSERT_TRUE(program.WaitForLog(asked.prefix, 60s)) << program.Errors();
        EXPECT_EQ(LogValue(program, asked.prefix).value_or("(none)"), std::string(asked.logged));
    }
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

// Under a locale that is not UTF-8, as a game started from a shell with LC_ALL=C or on an EUC-JP
// desktop has, the name box of a Japanese game and the save-file dialog (its title is always
// Japanese) open, and the player's Japanese answer reaches the script whole.
TEST_F(DesktopDialogs, UnderALocaleThatIsNotUtf8TheNameBoxAndTheSaveFileDialogOpenAndAnswer) {
    std::string locales = desktop::Output({"locale", "-a"});
    for (char& c : locales) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(locales.find("ja_jp.eucjp"), std::string::npos) << "scripts/install-deps.sh makes the ja_JP.eucJP locale";
    // 名前, the box's caption and what the player types
    const std::string name = "\xe5\x90\x8d\xe5\x89\x8d";
    for (const char* locale : {"LC_ALL=C", "LC_ALL=ja_JP.eucJP"}) {
        SCOPED_TRACE(locale);
        desktop::Game game;
        // お名前は？ asks with 名前です as the default.
        ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(
            game, std::string(".config width=320 height=240 caption=\"") + kMainCaption +
                      "\"\n.var int r = 0\n.var str name = \"\"\n.var str file = \"shot.png\"\n.var str line = \"\"\n"
                      ".script main.txt\n*SYSTEM_START\n  wait frames=10\n"
                      "  msgbox caption=\"" + name + "\", text=\"\xe3\x81\x8a\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xaf"
                      "\xef\xbc\x9f\", input=1, default=\"\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xa7\xe3\x81\x99\", "
                      "result=r, textresult=name\n"
                      "  line = \"name \" + name + \" result \" + str(r)\n  system code=52, s1=line\n"
                      "  system code=26, result=file, s1=file\n  line = \"file \" + file\n  system code=52, s1=line\n"
                      "*idle\n  wait frames=10\n  goto idle\n"));
        DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy", locale});
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitForWindow(kMainCaption, 60s)) << program.Errors();

        const desktop::KeymapWith keymap(name);
        ASSERT_TRUE(keymap.Holds());
        const std::optional<unsigned long> box = WaitForDesktopWindow(name, 60s);
        ASSERT_TRUE(box.has_value()) << "no name box; stderr:\n" << program.Errors();
        ASSERT_TRUE(WaitUntilActive(*box, 30s)) << RootProperty("_NET_ACTIVE_WINDOW");
        std::this_thread::sleep_for(500ms);
        // The default text is selected: the typing replaces it.
        desktop::Output({"xdotool", "type", "--delay", "80", name});
        std::this_thread::sleep_for(500ms);
        desktop::PressKeyOnFocus("Return");
        ASSERT_TRUE(program.WaitForLog("name ", 60s)) << program.Errors();
        // Shift-JIS: 名前 is 96 BC 91 4F
        EXPECT_EQ(LogValue(program, "name ").value_or("(none)"), "\x96\xbc\x91\x4f result 1");

        const std::optional<unsigned long> save = WaitForDesktopWindow(kSaveCaption, 60s);
        ASSERT_TRUE(save.has_value()) << "no save-file dialog; stderr:\n" << program.Errors();
        ASSERT_TRUE(WaitUntilActive(*save, 30s)) << RootProperty("_NET_ACTIVE_WINDOW");
        std::this_thread::sleep_for(500ms);
        desktop::PressKeyOnFocus("Return");
        ASSERT_TRUE(program.WaitForLog("file ", 60s)) << program.Errors();
        const std::string file = LogValue(program, "file ").value_or("");
        EXPECT_TRUE(file.size() > 9 && file.front() == '\\' && file.ends_with("\\shot.png"))
            << "the save-file dialog gave no path: " << file;
        EXPECT_EQ(program.Errors().find("qokari: the dialog program"), std::string::npos) << program.Errors();
        EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
    }
}

// A game in a folder whose name Shift-JIS lacks asks where to save a picture (code 26) and for a
// folder (code 21000, offering its own). The player types the picture's whole path into the
// save-file dialog's name field and takes the folder as offered: each answer reaches the script, and
// the picture and a note written into the chosen folder land there.
TEST_F(DesktopDialogs, AFileOrFolderChosenInAFolderOfAnyNameIsWhereTheScriptWrites) {
    constexpr char kSource[] =
        ".config width=320 height=240 caption=\"Dialogs\"\n.var int r = -1\n.var str file = \"\"\n"
        ".var str folder = \"\"\n.var str title = \"Folder\"\n.var str p = \"\"\n.var str t = \"chosen\"\n"
        ".var str line = \"\"\n.script main.txt\n*SYSTEM_START\n  wait frames=10\n"
        "  file = \"shot.png\"\n  system code=26, result=file, s1=file\n"
        "  file path=file, layer=\":W0/\", png=1\n  line = \"picture \" + file\n  system code=52, s1=line\n"
        "  folder = dir_program\n  system code=21000, result=folder, s1=folder, s2=title\n"
        // A cancelled folder dialog answers "": nothing is written then.
        "  if folder != \"\"\n    p = folder + \"\\\\note.txt\"\n    system code=15, result=r, s1=p, s2=t\n  end\n"
        "  line = \"note \" + str(r)\n  system code=52, s1=line\n*idle\n  wait frames=10\n  goto idle\n";
    for (const char* name : {"andr\xc3\xa9", "\xed\x95\x9c\xea\xb8\x80 \xed\x8f\xb4\xeb\x8d\x94"}) {
        SCOPED_TRACE(name);
        desktop::Game game;
        ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(game, kSource));
        const std::string folder = game.work / (std::string(name) + "/game");
        std::filesystem::create_directories(game.work / name);
        std::filesystem::rename(game.folder, folder);
        DesktopProgram program(folder, {"SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitForWindow(kMainCaption, 60s)) << program.Errors();

        const std::optional<unsigned long> save = WaitForDesktopWindow(kSaveCaption, 60s);
        ASSERT_TRUE(save.has_value()) << "no save-file dialog; stderr:\n" << program.Errors();
        ASSERT_TRUE(WaitUntilActive(*save, 30s)) << RootProperty("_NET_ACTIVE_WINDOW");
        std::this_thread::sleep_for(500ms);
        // The name field has the focus with the offered name selected.
        desktop::PressKeyOnFocus("ctrl+a");
        desktop::Output({"xdotool", "type", "--delay", "50", folder + "/mine.png"});
        std::this_thread::sleep_for(500ms);
        desktop::PressKeyOnFocus("Return");
        ASSERT_TRUE(program.WaitForLog("picture ", 60s)) << program.Errors();

        const std::optional<unsigned long> chooser = WaitForDesktopWindow("Folder", 60s);
        ASSERT_TRUE(chooser.has_value()) << "no folder dialog; stderr:\n" << program.Errors();
        ASSERT_TRUE(WaitUntilActive(*chooser, 30s)) << RootProperty("_NET_ACTIVE_WINDOW");
        std::this_thread::sleep_for(500ms);
        desktop::PressKeyOnFocus("Return");
        ASSERT_TRUE(program.WaitForLog("note ", 60s)) << program.Errors();
        EXPECT_EQ(LogValue(program, "note ").value_or("(none)"), "0") << "the note was not written";

        const std::string picture = ReadText(folder + "/mine.png");
        EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n") << "the picture is not where the player saved it";
        EXPECT_EQ(ReadText(folder + "/note.txt"), "chosen\r\n");
        EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
    }
}

}  // namespace
