// The system command's edit box in a whole headless run: a script makes and focuses it, it shows on
// screen at its place, the player's typed text (injected text events), Backspace and clicks reach it,
// the script reads the text back, the byte limit holds and closing the box takes its layer away.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "app/startup_steps.h"
#include "core/base/object_tree.h"
#include "core/system/input_edit.h"
#include "core/threads/frame_state.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/input/input_source.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_system.h"
#include "tools/lib/release_game_writer.h"

namespace {

constexpr int kBoxX = 40, kBoxY = 30, kBoxW = 120, kBoxH = 20;
constexpr int kVkBackspace = 0x08;

struct Seen {
    std::vector<bool> layerByFrame;  // whether the box's layer existed when frame n composed
    uint32_t shadowPixel = 0, fieldPixel = 0, lightPixel = 0, outsidePixel = 0;
    bool textInputWhileUnfocused = true;
    bool textInputWhileFocused = false;
    int lastKeyAfterTyping = -1;
};
Seen g_Seen;

uint32_t PresentedPixel(const HeadlessWindowRecord& w, int x, int y) {
    const size_t at = (size_t(y) * size_t(w.pictureWidth) + size_t(x)) * 4;
    return uint32_t(w.picture[at]) | uint32_t(w.picture[at + 1]) << 8 | uint32_t(w.picture[at + 2]) << 16;
}

void PointAtClient(PlatformWindow window, int x, int y) {
    const ScreenRect client = GetPlatformWindowClientRect(window).value_or(ScreenRect{});
    SetHeadlessCursorPos(client.x + x, client.y + y);
}

void Inject(WindowEventKind kind, int a = 0, std::string text = {}) {
    WindowEvent e = MakeWindowEvent(kind, g_ScreenWindows[0]->windowHandle, a);
    e.text = std::move(text);
    InjectWindowEvent(std::move(e));
}

// A left click at a point of the main window's client area.
void InjectClick(int x, int y) {
    InjectWindowEvent(MakeWindowEvent(WindowEventKind::MouseDown, g_ScreenWindows[0]->windowHandle, kMouseLeft, 0, x, y));
}

// Plays the player at set frames while the script waits, and looks at the screen.
int PlayerAndCompose(int index) {
    if (index == 0) {
        const uint64_t f = g_FramePacing.frameCounter;
        g_Seen.layerByFrame.resize(f + 1);
        g_Seen.layerByFrame[f] = FindNode(g_LayerTree.root, "W0/input edit", kFindLeaf) != nullptr;
        const PlatformWindow main = g_ScreenWindows[0]->windowHandle;
        switch (f) {
        case 1: Inject(WindowEventKind::FocusGained); break;  // the player's window: the pointer counts
        case 2:
            Inject(WindowEventKind::TextInput, 0, "c\xE3\x81\x82");           // c and HIRAGANA A
            Inject(WindowEventKind::TextInput, 0, "\xF0\x9F\x98\x80" "d");  // no Shift-JIS form: ?, then d
            Inject(WindowEventKind::KeyDown, kVkBackspace);                 // takes d
            Inject(WindowEventKind::KeyDown, kVkBackspace);                 // takes the ?
            Inject(WindowEventKind::KeyDown, kVkBackspace);                 // takes the whole A
            Inject(WindowEventKind::TextInput, 0, "\xE3\x81\x84");           // HIRAGANA I
            Inject(WindowEventKind::KeyDown, 'K');                          // the box's key
            break;
        case 3: {
            const HeadlessWindowRecord w = *HeadlessWindow(main);  // frame 2's picture
            g_Seen.shadowPixel = PresentedPixel(w, kBoxX, kBoxY);
            g_Seen.fieldPixel = PresentedPixel(w, kBoxX + kBoxW - 3, kBoxY + kBoxH - 3);
            g_Seen.lightPixel = PresentedPixel(w, kBoxX + kBoxW - 1, kBoxY + kBoxH - 1);
            g_Seen.outsidePixel = PresentedPixel(w, kBoxX - 1, kBoxY - 1);
            g_Seen.lastKeyAfterTyping = int(g_WindowEvents.lastKeyCode);
            g_Seen.textInputWhileFocused = HeadlessTextInputOn();
            PointAtClient(main, 5, 5);
            break;
        }
        case 4: InjectClick(5, 5); break;  // outside: the box loses focus
        case 5:
            g_Seen.textInputWhileUnfocused = HeadlessTextInputOn();
            Inject(WindowEventKind::TextInput, 0, "q");  // not the box's
            break;
        case 8: PointAtClient(main, kBoxX + 5, kBoxY + 5); break;
        case 9: InjectClick(kBoxX + 5, kBoxY + 5); break;  // inside: focus again
        case 10: Inject(WindowEventKind::TextInput, 0, std::string(300, 'z')); break;
        default: break;
        }
    }
    return ComposeWindowStep(index);
}

// Dark pixels inside the box's edge on the presented picture.
int InkInBox(const HeadlessWindowRecord& w) {
    int ink = 0;
    for (int y = kBoxY + 1; y < kBoxY + kBoxH - 1; ++y)
        for (int x = kBoxX + 1; x < kBoxX + kBoxW - 1; ++x) ink += PresentedPixel(w, x, y) < 0x404040u;
    return ink;
}

struct Composing {
    int inkWhileComposing = 0, inkAfterItEnded = 0;
    PlatformWindow main = 0;
    std::optional<HeadlessTextInputArea> area;
};
Composing g_Composing;

// The player composes with the input method: the reading shows in the box, then the composition
// ends (as Escape ends it), then the conversion is committed.
int ComposerAndCompose(int index) {
    if (index == 0) {
        const PlatformWindow main = g_ScreenWindows[0]->windowHandle;
        switch (g_FramePacing.frameCounter) {
        case 1: Inject(WindowEventKind::FocusGained); break;
        case 2: Inject(WindowEventKind::TextEditing, 0, "\xE3\x81\xAA\xE3\x81\xBE\xE3\x81\x88"); break;  // なまえ
        case 4:  // frame 3 drew it
            g_Composing.inkWhileComposing = InkInBox(*HeadlessWindow(main));
            g_Composing.main = main;
            g_Composing.area = HeadlessTextInputAreaSet();
            Inject(WindowEventKind::TextEditing, 0, "");
            break;
        case 6:
            g_Composing.inkAfterItEnded = InkInBox(*HeadlessWindow(main));
            Inject(WindowEventKind::TextInput, 0, "\xE5\x90\x8D\xE5\x89\x8D");  // 名前
            break;
        default: break;
        }
    }
    return ComposeWindowStep(index);
}

class EditBoxRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessWindows();
        g_Seen = Seen{};
        g_Composing = Composing{};
    }
    void TearDown() override {
        UseTestClock(false);
        SetFrameStepOverrides({});
        ForceHeadless(false);
    }
    MainOptions Options() const {
        MainOptions o;
        o.programName = "qokari";
        o.args = {game_.path()};
        o.lockDir = locks_.path();
        return o;
    }
    std::vector<std::string> DebugLogLines() const {
        std::ifstream log(game_.path() + "/debuglog.txt", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }

    TempFolder game_;
    TempFolder locks_;
};

TEST_F(EditBoxRunTest, ThePlayerTypesIntoTheBoxAndTheScriptReadsIt) {
    EnvOverride frames("QOKARI_MAX_FRAMES", "200");
    ASSERT_TRUE(WriteReleaseGameWithScript(game_.path(), "",
                                           // The command reads its operands from variables.
                                           ".var str t = \"ab\"\n"
                                           ".var int x = 40\n"
                                           ".var int y = 30\n"
                                           ".var int w = 120\n"
                                           ".var int h = 20\n"
                                           "  system code=10102, s1=t, n1=x, n2=y, n3=w, n4=h\n"
                                           "  system code=20005\n"
                                           "  wait frames=6\n"
                                           "  system code=10105, result=t\n"
                                           "  system code=52, s1=t\n"
                                           "  wait frames=6\n"
                                           "  system code=10105, result=t\n"
                                           "  system code=52, s1=t\n"
                                           "  system code=10103\n"
                                           "  wait frames=3\n"
                                           "  cmd end\n"));
    FrameStepOverrides overrides;
    overrides.composeWindow = PlayerAndCompose;
    SetFrameStepOverrides(overrides);
    UseTestClock(true);
    EXPECT_EQ(QokariMain(Options()), 0);

    const std::vector<std::string> lines = DebugLogLines();
    ASSERT_EQ(lines.size(), 5u);  // the three header lines, then the script's two reads
    // "abc" and HIRAGANA I in Shift-JIS: Backspace took d, the emoji's "?" and then the whole A,
    // and the q typed while the box had no focus did not reach it.
    EXPECT_EQ(lines[3], "abc\x82\xa2");
    // 300 more bytes typed after a click gave focus back: the box holds 256.
    EXPECT_EQ(lines[4], "abc\x82\xa2" + std::string(251, 'z'));

    // On screen at its place: the edge's shadow at the top-left corner, the field inside, the light
    // edge at the bottom-right corner, the black background around it.
    EXPECT_EQ(g_Seen.shadowPixel, 0x808080u);
    EXPECT_EQ(g_Seen.fieldPixel, 0xFFFFFFu);
    EXPECT_EQ(g_Seen.lightPixel, 0xDFDFDFu);
    EXPECT_EQ(g_Seen.outsidePixel, 0u);
    EXPECT_EQ(g_Seen.lastKeyAfterTyping, 0) << "keys typed into the box are not the window's";
    EXPECT_TRUE(g_Seen.textInputWhileFocused);
    EXPECT_FALSE(g_Seen.textInputWhileUnfocused);

    // The layer was there from the frame after the box was made until it was closed.
    ASSERT_GE(g_Seen.layerByFrame.size(), 15u);
    for (size_t f = 1; f <= 12; ++f) EXPECT_TRUE(g_Seen.layerByFrame[f]) << "frame " << f;
    EXPECT_FALSE(g_Seen.layerByFrame.back());
    EXPECT_FALSE(HeadlessTextInputOn()) << "no box, no text input";
}

TEST_F(EditBoxRunTest, TheCompositionShowsInTheBoxAndTheCandidatesOpenThere) {
    EnvOverride frames("QOKARI_MAX_FRAMES", "200");
    ASSERT_TRUE(WriteReleaseGameWithScript(game_.path(), "",
                                           ".var str t = \"\"\n"
                                           ".var int x = 40\n"
                                           ".var int y = 30\n"
                                           ".var int w = 120\n"
                                           ".var int h = 20\n"
                                           "  system code=10102, s1=t, n1=x, n2=y, n3=w, n4=h\n"
                                           "  system code=20005\n"
                                           "  wait frames=8\n"
                                           "  system code=10105, result=t\n"
                                           "  system code=52, s1=t\n"
                                           "  system code=10103\n"
                                           "  cmd end\n"));
    FrameStepOverrides overrides;
    overrides.composeWindow = ComposerAndCompose;
    SetFrameStepOverrides(overrides);
    UseTestClock(true);
    EXPECT_EQ(QokariMain(Options()), 0);

    const std::vector<std::string> lines = DebugLogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "\x96\xbc\x91\x4f") << "the committed conversion is the text";
    // While composing, the reading and its underline are drawn in the field; once the composition
    // ended only the caret is left (a column of the text's height).
    EXPECT_EQ(g_Composing.inkAfterItEnded, kInputEditFontHeight);
    EXPECT_GT(g_Composing.inkWhileComposing, g_Composing.inkAfterItEnded + 3 * kInputEditFontHeight);
    // The input method was told where the box is, so that its candidates open there.
    ASSERT_TRUE(g_Composing.area.has_value());
    EXPECT_EQ(g_Composing.area->window, g_Composing.main);
    EXPECT_EQ(g_Composing.area->client, (ScreenRect{kBoxX, kBoxY, kBoxW, kBoxH}));
}

}  // namespace
