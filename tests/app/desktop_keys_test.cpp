// The real program on a real X display with a window manager (skipped without a display), on the
// player's keyboard layout: a key gives the code of what it types there, pressed and held alike.
// The keys are sent as the keyboard sends them, by their X key numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_program.h"

namespace {

using namespace std::chrono_literals;
using desktop::DesktopProgram;

constexpr char kMainCaption[] = "Keys";

// Notes in its debug log the code of each key press and each key that starts to be held among
// 188 (",") and 77 ("M").
constexpr char kGameSource[] = R"(.config width=320 height=240 caption="Keys"
.var int k = 0
.var str line = ""
.script main.txt
*SYSTEM_START
  wait frames=2
  key_last = 0
  line = "ready"
  system code=52, s1=line
*poll
  wait frames=1
  k = key_last
  if k != 0
    key_last = 0
    line = "key " + str(k)
    system code=52, s1=line
  end
  if input_hold[188] == 1
    line = "held 188"
    system code=52, s1=line
  end
  if input_hold[77] == 1
    line = "held 77"
    system code=52, s1=line
  end
  goto poll
)";

// Sets the X server's keyboard layout for the test and gives the one it had back.
class KeyboardLayout {
public:
    explicit KeyboardLayout(const std::string& layout) {
        const std::string query = desktop::Output({"setxkbmap", "-query"});
        layout_ = Field(query, "layout:");
        variant_ = Field(query, "variant:");
        desktop::Output({"setxkbmap", layout});
        set_ = Field(desktop::Output({"setxkbmap", "-query"}), "layout:") == layout;
    }
    ~KeyboardLayout() {
        std::vector<std::string> restore = {"setxkbmap", layout_.empty() ? "us" : layout_};
        if (!variant_.empty()) restore.insert(restore.end(), {"-variant", variant_});
        desktop::Output(restore);
    }
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;
    bool Set() const { return set_; }

private:
    static std::string Field(const std::string& text, const std::string& name) {
        const size_t at = text.find(name);
        if (at == std::string::npos) return {};
        const size_t start = text.find_first_not_of(' ', at + name.size());
        const size_t end = text.find('\n', start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    std::string layout_, variant_;
    bool set_ = false;
};

// Presses the key with this X key number and holds it a few frames, as a player's finger does.
void PressKeyNumber(int keyNumber) {
    desktop::Output({"xdotool", "keydown", std::to_string(keyNumber)});
    std::this_thread::sleep_for(300ms);
    desktop::Output({"xdotool", "keyup", std::to_string(keyNumber)});
}

class DesktopKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        unsetenv("QOKARI_HEADLESS");
        ASSERT_TRUE(desktop::HaveXdotool()) << "xdotool is needed to press the keys";
        ASSERT_NE(desktop::Output({"setxkbmap", "-query"}), "") << "setxkbmap sets the keyboard layout";
    }
};

// On the French layout the key in the US M place (58) types "," and the one in the US ";" place
// (47) types "m".
TEST_F(DesktopKeys, OnTheFrenchLayoutTheCommaKeyIsTheCommaAndMIsM) {
    KeyboardLayout french("fr");
    ASSERT_TRUE(french.Set());
    desktop::Game game;
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(game, kGameSource));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();
    ASSERT_TRUE(program.WaitForLog("ready", 60s)) << program.Errors();
    desktop::Output({"xdotool", "windowactivate", "--sync", std::to_string(*main)});

    PressKeyNumber(58);
    EXPECT_TRUE(program.WaitForLog("key 188", 10s) && program.WaitForLog("held 188", 10s))
        << testing::PrintToString(program.LogLines());
    EXPECT_FALSE(program.LogHas("key 77") || program.LogHas("held 77")) << testing::PrintToString(program.LogLines());
    PressKeyNumber(47);
    EXPECT_TRUE(program.WaitForLog("key 77", 10s) && program.WaitForLog("held 77", 10s))
        << testing::PrintToString(program.LogLines());
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

}  // namespace
