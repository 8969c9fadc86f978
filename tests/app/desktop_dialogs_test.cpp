// The dialogs the desktop's dialog program (zenity) draws for the real program, on a real X display
// with a window manager (skipped without a display): the text-input box and the save-file dialog
// are modal dialogs of the main window, in a window and in full screen. A click on the game leaves
// them above it with the keys and does not reach the script, and the player's answer does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_program.h"

namespace {

using namespace std::chrono_literals;
using desktop::DesktopProgram;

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

// A mapped window of any program named name (the dialog program's windows are not the game's).
std::optional<unsigned long> WaitForDesktopWindow(const std::string& name, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (unsigned long w : desktop::Numbers(desktop::Output({"xdotool", "search", "--onlyvisible", "--name", "."})))
            if (desktop::WindowName(w) == name) return w;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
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

std::string Hex(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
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
    std::this_thread::sleep_for(500ms);
    const std::vector<unsigned long> order = Stacking();
    const auto d = std::find(order.begin(), order.end(), dialog);
    const auto m = std::find(order.begin(), order.end(), main);
    ASSERT_TRUE(d != order.end() && m != order.end()) << what << ": " << RootProperty("_NET_CLIENT_LIST_STACKING");
    EXPECT_GT(d - order.begin(), m - order.begin()) << what << ": the dialog went below the game after a click on it";
    EXPECT_NE(RootProperty("_NET_ACTIVE_WINDOW").find(Hex(dialog)), std::string::npos) << what;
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

}  // namespace
