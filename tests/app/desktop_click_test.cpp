// The real program on a real X display with a window manager (skipped without a display): the click
// that brings the game back from another window is the player's click too, counted once where it
// happened, as a player who answered another program and clicks "next" expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dialogs/message_box.h"
#include "platform/dialogs/message_box_backends.h"
#include "platform/fonts/desktop_font.h"
#include "platform/process/spawn_process.h"
#include "tests/support/desktop_program.h"

namespace {

using namespace std::chrono_literals;
using desktop::DesktopProgram;
using desktop::FocusedWindow;
using desktop::WaitUntil;

constexpr char kMainCaption[] = "Click";

// Notes in its debug log each mouse button press with the place of the mouse, each left button
// that starts to be held, and each key press.
constexpr char kGameSource[] = R"(.config width=320 height=240 caption="Click"
.var int b = 0
.var int k = 0
.var str line = ""
.script main.txt
*SYSTEM_START
  wait frames=2
  mouse_last = 0
  key_last = 0
  line = "ready"
  system code=52, s1=line
*poll
  wait frames=1
  b = mouse_last
  if b != 0
    mouse_last = 0
    line = "click " + str(b) + " at " + str(mouse_x) + "," + str(mouse_y)
    system code=52, s1=line
  end
  if input_hold[1] == 1
    line = "left held"
    system code=52, s1=line
  end
  k = key_last
  if k != 0
    key_last = 0
    line = "key " + str(k)
    system code=52, s1=line
  end
  goto poll
)";

// Asks "Go on?" in a box of its own, then notes the answer and the mouse buttons the game saw
// meanwhile.
constexpr char kBoxGameSource[] = R"(.config width=320 height=240 caption="Click"
.var int r = 0
.var int b = 0
.var str line = ""
.script main.txt
*SYSTEM_START
  wait frames=2
  mouse_last = 0
  msgbox caption="Box", text="Go on?", result=r
  b = mouse_last
  line = "box " + str(r) + " clicks " + str(b)
  system code=52, s1=line
*idle
  wait frames=10
  goto idle
)";

// Asks "Go on?" with OK and Cancel again and again, noting each answer and the mouse buttons the
// game saw meanwhile.
constexpr char kBoxRoundsGameSource[] = R"(.config width=320 height=240 caption="Click"
.var int r = 0
.var int b = 0
.var int n = 0
.var str line = ""
.script main.txt
*SYSTEM_START
  wait frames=2
*ask
  mouse_last = 0
  msgbox caption="Box", text="Go on?", okcancel=1, result=r
  b = mouse_last
  n = n + 1
  line = "round " + str(n) + ": box " + str(r) + " clicks " + str(b)
  system code=52, s1=line
  goto ask
)";

// The window with the focus, 0 for none.
unsigned long ActiveWindow() {
    const std::vector<unsigned long> n = desktop::Numbers(desktop::Output({"xdotool", "getactivewindow"}));
    return n.empty() ? 0 : n.front();
}


int CountLines(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Another program's window in the bottom right corner, away from the game: a terminal the player
// answered.
class OtherProgram {
public:
    OtherProgram() : pid_(SpawnProgram({"xmessage", "-name", kName, "-geometry", "+900+700", "another program"})) {}
    ~OtherProgram() {
        if (pid_) KillProcess(*pid_);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    std::optional<unsigned long> WaitForWindow(std::chrono::seconds limit) {
        std::optional<unsigned long> found;
        WaitUntil(
            [&] {
                // Found by its class name: xmessage does not say its process.
                const std::vector<unsigned long> w = desktop::Numbers(
                    desktop::Output({"xdotool", "search", "--onlyvisible", "--classname", std::string("^") + kName + "$"}));
                if (!w.empty()) found = w.front();
                return found.has_value();
            },
            limit);
        return found;
    }

private:
    static constexpr char kName[] = "qokari-other";
    std::optional<pid_t> pid_;
};

// What takes the focus from the game before the click on it.
enum class FocusTaker { OtherProgram, BareDesktop };

class DesktopClick : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        unsetenv("QOKARI_HEADLESS");
        ASSERT_TRUE(desktop::HaveXdotool()) << "xdotool clicks on the game";
    }
    void ClickTheGameBackFrom(FocusTaker taker);
};

// The game is made inactive; one click on it at (100, 80) makes it active and is the game's click
// there, once: a key pressed afterwards shows that nothing more came.
void DesktopClick::ClickTheGameBackFrom(FocusTaker taker) {
    desktop::Game game;
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(game, kGameSource));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();
    ASSERT_TRUE(program.WaitForLog("ready", 60s)) << program.Errors();
    desktop::Output({"xdotool", "windowactivate", "--sync", std::to_string(*main)});
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == *main; }, 10s));

    std::optional<OtherProgram> other;
    if (taker == FocusTaker::OtherProgram) {
        other.emplace();
        const std::optional<unsigned long> window = other->WaitForWindow(30s);
        ASSERT_TRUE(window.has_value()) << "xmessage shows a window";
        desktop::Output({"xdotool", "mousemove", "--window", std::to_string(*window), "10", "10", "click", "1"});
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == *window; }, 10s)) << ActiveWindow();
    } else {
        // The bottom left corner of the screen, where no window is.
        desktop::Output({"xdotool", "mousemove", "5", "1015", "click", "1"});
        // GNOME's and Xfce's managers leave the focus where it was.
        if (!WaitUntil([&] { return ActiveWindow() != *main; }, 10s))
            GTEST_SKIP() << "this window manager keeps the game active on a click on the bare desktop";
    }
    ASSERT_EQ(CountLines(program.LogLines(), "click"), 0) << testing::PrintToString(program.LogLines());

    desktop::Output({"xdotool", "mousemove", "--window", std::to_string(*main), "100", "80", "click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == *main; }, 10s)) << "the click activates the game";
    desktop::PressKeyOnFocus("Return");
    ASSERT_TRUE(program.WaitForLog("key 13", 10s)) << testing::PrintToString(program.LogLines());
    const std::vector<std::string> lines = program.LogLines();
    EXPECT_EQ(CountLines(lines, "click 1 at 100,80"), 1) << testing::PrintToString(lines);
    EXPECT_EQ(CountLines(lines, "click"), 1) << testing::PrintToString(lines);
    EXPECT_EQ(CountLines(lines, "left held"), 1) << testing::PrintToString(lines);
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

TEST_F(DesktopClick, TheClickThatBringsTheGameBackFromAnotherProgramReachesItOnce) {
    ClickTheGameBackFrom(FocusTaker::OtherProgram);
}

TEST_F(DesktopClick, TheClickThatBringsTheGameBackFromTheBareDesktopReachesItOnce) {
    ClickTheGameBackFrom(FocusTaker::BareDesktop);
}

// A box of the game's keeps its rule: with another program active, the first click on its button
// only brings it forward and a second one answers it; the game gets no click meanwhile.
TEST_F(DesktopClick, TheClickThatBringsABoxForwardDoesNotAnswerIt) {
    desktop::Game game;
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(game, kBoxGameSource));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForWindow(kMainCaption, 60s).has_value()) << program.Errors();
    const std::optional<unsigned long> box = program.WaitForWindow("Box", 60s);
    ASSERT_TRUE(box.has_value()) << program.Errors();
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == *box; }, 10s));

    std::optional<OtherProgram> other;
    other.emplace();
    const std::optional<unsigned long> window = other->WaitForWindow(30s);
    ASSERT_TRUE(window.has_value()) << "xmessage shows a window";
    desktop::Output({"xdotool", "mousemove", "--window", std::to_string(*window), "10", "10", "click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == *window; }, 10s)) << ActiveWindow();

    // The OK button's middle, laid out as the program lays the box out.
    const DialogBoxLayout layout = LayoutDialogBox(MessageBoxSpec("Box", "Go on?", kMbOk), 1280, 1024);
    ReleaseDesktopFont();
    ASSERT_EQ(layout.buttons.size(), 1u);
    const std::string x = std::to_string(layout.buttons[0].x + layout.buttons[0].width / 2);
    const std::string y = std::to_string(layout.buttons[0].y + layout.buttons[0].height / 2);
    desktop::Output({"xdotool", "mousemove", "--window", std::to_string(*box), x, y, "click", "1"});
    WaitUntil([&] { return ActiveWindow() == *box || program.LogHas("box "); }, 10s);
    // The box has had the click by now; a slow one still gets its time.
    std::this_thread::sleep_for(1s);
    ASSERT_FALSE(program.LogHas("box ")) << "the first click answered the box: "
                                         << testing::PrintToString(program.LogLines());
    EXPECT_EQ(ActiveWindow(), *box) << "the click brings the box forward";

    desktop::Output({"xdotool", "mousemove", "--window", std::to_string(*box), x, y, "click", "1"});
    EXPECT_TRUE(program.WaitForLog("box 1 clicks 0", 10s)) << testing::PrintToString(program.LogLines());
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

// How a round clicks the box's OK while another program is active.
enum class OkClick {
    Held,     // a player's click, held 100 ms: it brings the box forward
    Instant,  // xdotool's instant click: the same
    // the box takes the focus (given by another program) 5 ms before an instant click: it had the
    // focus when the button went down, so the click answers it
    AfterFocus,
};

// One rule, the same every time, whatever the frame timing: a click answers a box when the box had
// the focus as the button went down, and only then. In each round another program is active and
// the box's OK is clicked; a click that only brought the box forward leaves it open, and the next
// click, on Cancel, answers it. The game gets no click meanwhile.
TEST_F(DesktopClick, AClickAnswersABoxOnlyWhenTheBoxHadTheFocusAsTheButtonWentDown) {
    const OkClick rounds[] = {OkClick::Held, OkClick::Instant, OkClick::AfterFocus,
                              OkClick::Held, OkClick::Instant, OkClick::AfterFocus};
    desktop::Game game;
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(game, kBoxRoundsGameSource));
    // The other program's window is up before the game starts: the game opens its first box at once,
    // and a window that mapped after the box would take the box's focus.
    OtherProgram other;
    const std::optional<unsigned long> otherWindow = other.WaitForWindow(30s);
    ASSERT_TRUE(otherWindow.has_value()) << "xmessage shows a window";
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForWindow(kMainCaption, 60s).has_value()) << program.Errors();

    // The buttons' middles, laid out as the program lays the box out.
    const DialogBoxSpec spec = MessageBoxSpec("Box", "Go on?", kMbOkCancel);
    const DialogBoxLayout layout = LayoutDialogBox(spec, 1280, 1024);
    ReleaseDesktopFont();
    ASSERT_EQ(layout.buttons.size(), 2u);
    auto middle = [&](int id) {
        for (size_t i = 0; i < spec.buttons.size(); ++i)
            if (spec.buttons[i].id == id)
                return std::pair{std::to_string(layout.buttons[i].x + layout.buttons[i].width / 2),
                                 std::to_string(layout.buttons[i].y + layout.buttons[i].height / 2)};
        return std::pair{std::string("0"), std::string("0")};
    };
    const auto [okX, okY] = middle(kIdOk);
    const auto [cancelX, cancelY] = middle(kIdCancel);

    unsigned long previousBox = 0;
    for (size_t i = 0; i < std::size(rounds); ++i) {
        const int round = static_cast<int>(i) + 1;
        SCOPED_TRACE("round " + std::to_string(round));
        std::optional<unsigned long> box;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (unsigned long w : program.Windows())
                    if (w != previousBox && desktop::WindowName(w) == "Box") box = w;
                return box.has_value();
            },
            60s))
            << program.Errors();
        previousBox = *box;
        const std::string boxId = std::to_string(*box);
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == *box; }, 10s)) << "the box opens active";
        desktop::Output({"xdotool", "mousemove", "--window", std::to_string(*otherWindow), "10", "10", "click", "1"});
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == *otherWindow; }, 10s)) << ActiveWindow();

        const std::string answer = "round " + std::to_string(round) + ": box ";
        switch (rounds[i]) {
        case OkClick::Held:
            desktop::Output({"xdotool", "mousemove", "--window", boxId, okX, okY, "mousedown", "1"});
            std::this_thread::sleep_for(100ms);
            desktop::Output({"xdotool", "mouseup", "1"});
            break;
        case OkClick::Instant:
            desktop::Output({"xdotool", "mousemove", "--window", boxId, okX, okY, "click", "1"});
            break;
        case OkClick::AfterFocus:
            // --sync: the server has focused the box before the 5 ms begin. A loaded server that read
            // the focus and the press together would stamp both with one time, and a press at the
            // time of the focus counts as the one that brought the box forward.
            desktop::Output({"xdotool", "mousemove", "--window", boxId, okX, okY, "windowfocus", "--sync", boxId,
                             "sleep", "0.005", "click", "1"});
            ASSERT_TRUE(program.WaitForLog(answer, 10s)) << "a box with the focus takes the click";
            EXPECT_TRUE(program.LogHas(answer + "1 clicks 0")) << testing::PrintToString(program.LogLines());
            continue;
        }
        // On a loaded machine the window manager brings the box forward well after the click; a
        // Cancel click before that would only bring it forward too.
        ASSERT_TRUE(WaitUntil([&] { return FocusedWindow() == *box || program.LogHas(answer); }, 10s))
            << "the click brings the box forward";
        desktop::Output({"xdotool", "mousemove", "--window", boxId, cancelX, cancelY, "click", "1"});
        ASSERT_TRUE(program.WaitForLog(answer, 10s)) << testing::PrintToString(program.LogLines());
        EXPECT_TRUE(program.LogHas(answer + "2 clicks 0"))
            << "the click that brought the box forward answered it: " << testing::PrintToString(program.LogLines());
    }
}

}  // namespace
