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
// those watched: 188 (","), 77 ("M"), 226 ("ろ"), 220 (yen), 192 ("@") and 219 ("[").
constexpr char kGameSource[] = R"(.config width=320 height=240 caption="Keys"
.var int k = 0
.var int i = 0
.var int watch[6] = 0
.var str line = ""
.script main.txt
*SYSTEM_START
  watch[0] = 188
  watch[1] = 77
  watch[2] = 226
  watch[3] = 220
  watch[4] = 192
  watch[5] = 219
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
  i = 0
  loop 6
    if input_hold[watch[i]] == 1
      line = "held " + str(watch[i])
      system code=52, s1=line
    end
    i += 1
  next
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

// On the Japanese layout each key has a code of its own: "ろ" (97) and the yen key (132) both type
// "\", and "@" (34) and "[" (35) sit where the US "[" and "]" do.
TEST_F(DesktopKeys, OnTheJapaneseLayoutEachKeyHasACodeOfItsOwn) {
    KeyboardLayout japanese("jp");
    ASSERT_TRUE(japanese.Set());
    desktop::Game game;
    ASSERT_NO_FATAL_FAILURE(desktop::MakeGame(game, kGameSource));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();
    ASSERT_TRUE(program.WaitForLog("ready", 60s)) << program.Errors();
    desktop::Output({"xdotool", "windowactivate", "--sync", std::to_string(*main)});

    struct Key {
        int keyNumber;
        int code;
    };
    const Key keys[] = {{97, 226}, {132, 220}, {34, 192}, {35, 219}};
    std::vector<std::string> pressed;
    for (const Key& key : keys) {
        PressKeyNumber(key.keyNumber);
        const std::string code = std::to_string(key.code);
        EXPECT_TRUE(program.WaitForLog("key " + code, 10s) && program.WaitForLog("held " + code, 10s))
            << key.keyNumber << " " << testing::PrintToString(program.LogLines());
        pressed.push_back("key " + code);
    }
    std::vector<std::string> reported;
    for (const std::string& line : program.LogLines())
        if (line.find("key ") != std::string::npos) reported.push_back(line.substr(line.find("key ")));
    EXPECT_EQ(reported, pressed);
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

}  // namespace
