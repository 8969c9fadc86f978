// The program's own message box, rendered without a display: what a player reads and what the keys
// and clicks do.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/error_report.h"
#include "platform/dialogs/box_focus_x11.h"
#include "platform/dialogs/dialog_box.h"
#include "platform/dialogs/message_box.h"
#include "platform/dialogs/message_box_backends.h"
#include "platform/fonts/desktop_font.h"
#include "platform/text/cp932.h"

namespace {
// 終了します。よろしいですか？
const std::string kQuitQuestionSjis =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

class DialogBoxTest : public ::testing::Test {
protected:
    void TearDown() override { ReleaseDesktopFont(); }
};

std::vector<char32_t> CodePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < utf8.size();) out.push_back(NextUtf8CodePoint(utf8, i));
    return out;
}

// Pixels in the glyph's box that are darker than the paper: ink that the glyph put there.
int InkIn(const std::vector<uint8_t>& px, int width, const DesktopGlyph& g) {
    int ink = 0;
    for (int y = g.y; y < g.y + g.height; ++y)
        for (int x = g.x; x < g.x + g.width; ++x) {
            const uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
            if (p[0] < 160 && p[1] < 160 && p[2] < 160) ++ink;
        }
    return ink;
}

// Every character of the text went through the face as a real glyph (not the missing-glyph box) and
// left ink in the picture, in the text's order.
void ExpectEveryCharacterDrawn(std::string_view utf8, const std::vector<DesktopGlyph>& trace,
                               const std::vector<uint8_t>& px, int width) {
    const std::vector<char32_t> want = CodePoints(utf8);
    ASSERT_GE(trace.size(), want.size());
    size_t t = 0;
    for (char32_t cp : want) {
        while (t < trace.size() && trace[t].codePoint != cp) ++t;
        ASSERT_LT(t, trace.size()) << "U+" << std::hex << static_cast<uint32_t>(cp) << " was never drawn";
        EXPECT_TRUE(trace[t].found) << "U+" << std::hex << static_cast<uint32_t>(cp) << " drew the missing-glyph box";
        if (cp != U' ') {
            EXPECT_GT(InkIn(px, width, trace[t]), 2) << "U+" << std::hex << static_cast<uint32_t>(cp);
        }
        ++t;
    }
}
}  // namespace

TEST_F(DialogBoxTest, JapaneseTextAndButtonsDrawRealGlyphs) {
    struct Case {
        const char* name;
        DialogBoxSpec spec;
    };
    DialogBoxSpec scriptError;
    scriptError.caption = "QOKARI Debug Info.";
    scriptError.text = "[対象ファイル]\nmain.qks\n\n[場所]\n12 行目\n\n[内容]\n\n[104060]ファイルが\n存在しません。";
    scriptError.buttons = {MakeDialogBoxButton(1033, "編集(&E)"), MakeDialogBoxButton(1034, "終了(&X)")};
    scriptError.defaultId = 1033;
    scriptError.closeId = 1034;
    const Case cases[] = {
        {"quit question", MessageBoxSpec("\x83\x51\x81\x5b\x83\x80", kQuitQuestionSjis, kMbYesNo | kMbIconInformation)},
        // サウンド初期化エラー: DirectSound が使用できません。
        {"sound notice",
         MessageBoxSpec("\x83\x54\x83\x45\x83\x93\x83\x68\x8f\x89\x8a\xfa\x89\xbb\x83\x47\x83\x89\x81\x5b",
                        "DirectSound \x82\xaa\x8e\x67\x97\x70\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42",
                        kMbOk | kMbIconWarning)},
        {"script error", scriptError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogBoxLayout layout = LayoutDialogBox(c.spec, kScreenWidth, kScreenHeight);
        std::vector<DesktopGlyph> trace;
        const std::vector<uint8_t> px = DrawDialogBox(c.spec, layout, StartDialogBox(c.spec), &trace);
        ASSERT_EQ(px.size(), size_t(layout.width) * size_t(layout.height) * 4);
        std::string shown;
        for (const std::string& line : layout.lines) shown += line;
        for (const DialogBoxButton& b : c.spec.buttons) shown += b.label;
        ExpectEveryCharacterDrawn(shown, trace, px, layout.width);
    }
    EXPECT_EQ(scriptError.buttons[0].label, "編集(E)");
    EXPECT_EQ(scriptError.buttons[0].mnemonic, 'e');
    EXPECT_EQ(scriptError.buttons[1].mnemonic, 'x');

    // The check tells a missing glyph: a character no face has is traced as not found.
    std::vector<DesktopGlyph> trace;
    std::vector<uint8_t> px(64 * 32 * 4, 0xFF);
    DrawDesktopText("\xf3\xb0\x80\x80", px.data(), 64, 32, 64 * 4, 0, 0, 0, &trace);  // U+F0000, private use
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_FALSE(trace[0].found);
}

// Boxes name files and folders such as bg_01.png or XDG_RUNTIME_DIR: a box with underscores is not
// the box with blanks in their places, and each character of the text, also those that reach lowest
// (descenders, brackets, bars), leaves its ink within its own line.
TEST_F(DialogBoxTest, EveryCharacterOfANameIsDrawnDownToTheLowLine) {
    struct Case {
        const char* text;
        const char* blanked;  // the text with a blank for each "_", or null
    };
    const Case cases[] = {
        {"under_score gjpqy", "under score gjpqy"},
        {"save_data_01 XDG_RUNTIME_DIR", "save data 01 XDG RUNTIME DIR"},
        {"bg_01.png\nBRELLIX_SaveData", "bg 01.png\nBRELLIX SaveData"},
        {"gjpqy|çÇ_,;()[]{}\n「」『』【】（）＿ー", nullptr},
    };
    auto box = [](const char* text) {
        DialogBoxSpec spec;
        spec.text = text;
        spec.buttons = {MakeDialogBoxButton(1, "OK")};
        spec.defaultId = spec.closeId = 1;
        return spec;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DialogBoxSpec spec = box(c.text);
        const DialogBoxLayout layout = LayoutDialogBox(spec, kScreenWidth, kScreenHeight);
        std::vector<DesktopGlyph> trace;
        const std::vector<uint8_t> px = DrawDialogBox(spec, layout, StartDialogBox(spec), &trace);
        std::string shown;
        for (const std::string& line : layout.lines) shown += line;
        ExpectEveryCharacterDrawn(shown, trace, px, layout.width);
        for (size_t line = 0, t = 0; line < layout.lines.size(); ++line) {
            const int top = layout.text.y + static_cast<int>(line) * layout.lineHeight;
            for (size_t n = CodePoints(layout.lines[line]).size(); n > 0; --n, ++t) {
                ASSERT_LT(t, trace.size());
                if (trace[t].height == 0) continue;
                EXPECT_GE(trace[t].y, top) << "U+" << std::hex << static_cast<uint32_t>(trace[t].codePoint);
                EXPECT_LE(trace[t].y + trace[t].height, top + layout.lineHeight)
                    << "U+" << std::hex << static_cast<uint32_t>(trace[t].codePoint);
            }
        }
        if (!c.blanked) continue;
        const DialogBoxSpec blankedSpec = box(c.blanked);
        const DialogBoxLayout blankedLayout = LayoutDialogBox(blankedSpec, kScreenWidth, kScreenHeight);
        ASSERT_EQ(blankedLayout.width, layout.width);
        ASSERT_EQ(blankedLayout.height, layout.height);
        EXPECT_NE(DrawDialogBox(blankedSpec, blankedLayout, StartDialogBox(blankedSpec)), px);
    }
}

TEST_F(DialogBoxTest, TheLicenceNoticeFitsTheWorkArea) {
    // A 1280 x 800 screen with a 30-pixel panel, less the box's frame.
    struct Case {
        int width, height;
    };
    const Case areas[] = {{1280 - 16, 770 - 48}, {800 - 16, 600 - 48}};
    DialogBoxSpec spec;
    spec.caption = "License Information";
    spec.text = SjisToUtf8Lossy(GetErrorText(100000));
    spec.buttons = {MakeDialogBoxButton(1034, "終了(&X)")};
    spec.defaultId = spec.closeId = 1034;
    ASSERT_GT(spec.text.size(), 200u);
    for (const Case& area : areas) {
        SCOPED_TRACE(area.width);
        const DialogBoxLayout layout = LayoutDialogBox(spec, area.width, area.height);
        EXPECT_LE(layout.width, area.width);
        EXPECT_LE(layout.height, area.height);
        EXPECT_LE(layout.text.x + layout.text.width, layout.scrollBar.width ? layout.scrollBar.x : layout.width);
        // Nothing of the text is lost: each line fits the view, and together they hold every character.
        std::string joined;
        for (const std::string& line : layout.lines) {
            EXPECT_LE(DrawDesktopText(line, nullptr, 0, 0, 0, 0, 0, 0), layout.text.width) << line;
            joined += line;
        }
        std::string wanted;
        for (char ch : spec.text)
            if (ch != '\n' && ch != '\r' && ch != ' ' && ch != '\t') wanted += ch;
        std::string got;
        for (char ch : joined)
            if (ch != ' ') got += ch;
        EXPECT_EQ(got, wanted);
        // What does not fit in height scrolls, down to the last line.
        if (layout.visibleLines < static_cast<int>(layout.lines.size())) {
            ASSERT_GT(layout.scrollBar.height, 0);
            DialogBoxState state = StartDialogBox(spec);
            EXPECT_TRUE(HandleDialogBoxInput(spec, layout, state, {DialogBoxInput::Key, DialogBoxKey::End}));
            EXPECT_EQ(state.firstLine + layout.visibleLines, static_cast<int>(layout.lines.size()));
            EXPECT_FALSE(state.done);
        }
    }
}

TEST_F(DialogBoxTest, KeysAndClicksChooseAsADesktopBoxDoes) {
    const DialogBoxSpec yesNoCancel = MessageBoxSpec("", kQuitQuestionSjis, kMbYesNoCancel | kMbDefButton2);
    const DialogBoxSpec yesNo = MessageBoxSpec("", kQuitQuestionSjis, kMbYesNo);
    const DialogBoxSpec ok = MessageBoxSpec("", "x", kMbOk);
    using K = DialogBoxKey;
    struct Case {
        const char* name;
        const DialogBoxSpec* spec;
        std::vector<DialogBoxInput> inputs;
        int want;  // 0: still open
    };
    const auto key = [](K k) { return DialogBoxInput{DialogBoxInput::Key, k}; };
    const auto letter = [](char c) { return DialogBoxInput{DialogBoxInput::Key, K::Letter, c}; };
    const Case cases[] = {
        {"Enter takes the default button", &yesNoCancel, {key(K::Enter)}, kIdNo},
        {"Right then Enter", &yesNoCancel, {key(K::Right), key(K::Enter)}, kIdCancel},
        {"Left wraps round", &yesNoCancel, {key(K::Left), key(K::Left), key(K::Space)}, kIdCancel},
        {"Tab and Shift+Tab", &yesNoCancel, {key(K::Tab), key(K::BackTab), key(K::BackTab), key(K::Enter)}, kIdYes},
        {"Down and Up", &yesNo, {key(K::Down), key(K::Up), key(K::Up), key(K::Enter)}, kIdNo},
        {"Escape gives Cancel", &yesNoCancel, {key(K::Escape)}, kIdCancel},
        {"Escape does nothing without Cancel", &yesNo, {key(K::Escape)}, 0},
        {"the close box does nothing without Cancel", &yesNo, {{DialogBoxInput::Close}}, 0},
        {"the close box of an OK box", &ok, {{DialogBoxInput::Close}}, kIdOk},
        {"Y answers Yes", &yesNo, {letter('y')}, kIdYes},
        {"an end request closes even a box that needs an answer", &yesNo, {{DialogBoxInput::EndRequest}}, kIdNo},
        {"an end request gives Cancel", &yesNoCancel, {{DialogBoxInput::EndRequest}}, kIdCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogBoxLayout layout = LayoutDialogBox(*c.spec, kScreenWidth, kScreenHeight);
        DialogBoxState state = StartDialogBox(*c.spec);
        for (const DialogBoxInput& in : c.inputs) HandleDialogBoxInput(*c.spec, layout, state, in);
        EXPECT_EQ(state.done, c.want != 0);
        if (c.want != 0) {
            EXPECT_EQ(state.result, c.want);
        }
    }

    // A click is a press and a release on the same button; leaving the button before the release
    // chooses nothing.
    const DialogBoxLayout layout = LayoutDialogBox(yesNoCancel, kScreenWidth, kScreenHeight);
    ASSERT_EQ(layout.buttons.size(), 3u);
    const BoxRect yes = layout.buttons[0], cancel = layout.buttons[2];
    DialogBoxState state = StartDialogBox(yesNoCancel);
    HandleDialogBoxInput(yesNoCancel, layout, state, {DialogBoxInput::MouseDown, K::Enter, 0, yes.x + 2, yes.y + 2});
    HandleDialogBoxInput(yesNoCancel, layout, state, {DialogBoxInput::MouseMove, K::Enter, 0, 0, 0});
    HandleDialogBoxInput(yesNoCancel, layout, state, {DialogBoxInput::MouseUp, K::Enter, 0, 0, 0});
    EXPECT_FALSE(state.done);
    HandleDialogBoxInput(yesNoCancel, layout, state,
                         {DialogBoxInput::MouseDown, K::Enter, 0, cancel.x + 5, cancel.y + 5});
    HandleDialogBoxInput(yesNoCancel, layout, state, {DialogBoxInput::MouseUp, K::Enter, 0, cancel.x + 6, cancel.y + 6});
    EXPECT_TRUE(state.done);
    EXPECT_EQ(state.result, kIdCancel);
}

// Whether a box had the focus when a button went down, on the server's wrapping millisecond clock:
// the window manager gives an inactive box the focus a few milliseconds after the press (or in
// the same one), a box focused earlier takes the press.
TEST(BoxFocus, APressCountsOnlyWhenTheFocusCameBeforeIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, bool>> changes;
        uint32_t press;
        bool focused;
    };
    const Case cases[] = {
        {"never focused", {}, 500, false},
        {"focus given for the press, later", {{100, true}}, 90, false},
        {"focus given for the press, same millisecond", {{100, true}}, 100, false},
        {"focused before the press", {{100, true}}, 101, true},
        {"focus gone before the press", {{100, true}, {200, false}}, 250, false},
        {"focus back for the press", {{100, true}, {200, false}, {300, true}}, 295, false},
        {"across the clock's wrap", {{0xFFFFFFF0u, true}}, 5, true},
        {"given after the wrap for a press before it", {{5, true}}, 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        FocusTimeline timeline;
        for (const auto& [time, focused] : c.changes) timeline.Change(time, focused);
        EXPECT_EQ(timeline.FocusedAt(c.press), c.focused) << c.what;
    }
}
