// Commands 26 (set a text style) and 27 (query text styles and fonts) in assembled scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"
#include "script/message_text.h"
#include "script/script_variable.h"
#include "tests/script/script_run_fixture.h"

namespace {

using script_test::LastErrorCode;
using script_test::LastErrorFatal;
using script_test::ScriptRunTest;
using V = std::vector<int64_t>;

// A hand-made rasterizer: one ink pixel at column 40 of the first row.
void OneInkPixel(GlyphChar, int32_t, int32_t, uint8_t* bits, int32_t cell) {
    // 40 / 8 = 5 picks the sixth byte and 40 % 8 = 0 gives mask 0x80, so one bit of the first row
    // is cleared. The cell size is not needed.
    bits[40 / 8] &= ~(0x80 >> (40 % 8));
    (void)cell;
}

class TextStyleCommandsTest : public ScriptRunTest {
protected:
    void SetUp() override {
        ScriptRunTest::SetUp();
        InitMessageText();
        SetGlyphRasterizer(OneInkPixel);
        // Three fonts, with default index 1, which is Beta (the facename query without a font
        // reads "Beta"). Script font numbers count from 1, so font=3 is stored as index 2.
        InitFontListWith({{"Alpha", 1, 1}, {"Beta", 0, 1}, {"Gamma", 0, 0}}, 1);
        RegisterTextStyleCommands();
    }
    void TearDown() override {
        SetGlyphRasterizer(nullptr);
        InitFontListWith({}, 0);
        ScriptRunTest::TearDown();
    }
    // Runs the body with an integer array r[16] (number 1000) and a text array s[4] (1001).
    void Run(const std::string& body) {
        // The wait after the body keeps the task parked once the body has run, so the variables
        // can be read afterwards.
        Start(".var int r[16]\n.var str s[4]\n.script main.txt\n*SYSTEM_START\n" + body + "  wait frames=1000000\n");
        RunTaskPasses();
    }
    static int64_t R(int i) { return GetIntVarElement(1000, i); }
    // A missing element reads as an empty string rather than a null dereference.
    static std::string S(int i) {
        const std::string* s = GetStringVarElement(1001, i);
        return s ? *s : std::string();
    }
};

TEST_F(TextStyleCommandsTest, SettingSlotsKeepsTheirRangesAndMirrorsSlotZero) {
    // The first line changes slot 0 only. The later lines name slots 3 and 5, and the last two
    // lines go back to slot 0.
    Run("  textstyle size-=30, color+=1, height*=20\n"
        "  textstyle slot=3, size+=4, gradtype=5, font=3\n"
        "  textstyle slot=5, bold=1, render=7, face=\"Gamma\"\n"
        "  textstyle face=\"gamma\"\n"
        "  textstyle gradcolor=0x123456, direction=2, background=1\n");
    EXPECT_TRUE(GetErrorReports().empty()) << LastErrorCode();
    const TextStyle& s0 = g_TextStyles[0];
    EXPECT_EQ(V({s0.size, s0.colour, s0.height, s0.gradientColour, s0.direction, s0.keepBackground, s0.fontIndex}),
              V({0, 0xFFFFFF, 256, 0x123456, 2, 1, 1}))
        << "20 - 30 stops at 0, 0xFFFFFF + 1 stays, 20 x 20 stops at 256; a face name compares with case";
    const MessageText& m = *g_MessageText;
    EXPECT_EQ(V({m.size, m.colour, m.height, m.gradientColour, m.direction, m.keepBackground}),
              V({0, 0xFFFFFF, 256, 0x123456, 2, 1}));
    const TextStyle& s3 = g_TextStyles[3];
    // Size 24 is 20 + 4 from the size+= line. Font 3 becomes index 2.
    EXPECT_EQ(V({s3.size, s3.gradientType, s3.fontIndex}), V({24, 5, 2}));
    // Only slot 0 changes are copied into the message text.
    EXPECT_EQ(m.gradientType, 1) << "slot 3 leaves the copy alone";
    const TextStyle& s5 = g_TextStyles[5];
    // face="Gamma" matches the third font exactly and gives index 2. The lowercase "gamma" on slot
    // 0 leaves its index at 1.
    EXPECT_EQ(V({s5.bold, s5.renderMode, s5.fontIndex}), V({1, 7, 2}));
    // Naming a slot in textstyle does not make it the current slot.
    EXPECT_EQ(g_CurrentTextSlot, 0);
}

TEST_F(TextStyleCommandsTest, FontNumbersAndSlotsOutsideTheirRangesAreRefused) {
    // Font numbers outside 1..3 and slots outside 0..7 are each refused with a fatal error. Font 0
    // and font 4 give different codes.
    const std::pair<std::string, ErrorCode> cases[] = {
        {"textstyle font=0", 101010},
        {"textstyle font=4", 101240},
        {"textstyle slot=8", 101000},
        {"textstyle slot=-1", 101000},
        {"textstyleinfo font=0, facename=1, result=s[0]", 101010},
        {"textstyleinfo font=4, nonjapanese=1, result=r[0]", 101240},
    };
    for (const auto& [line, code] : cases) {
        // Each line runs in a fresh script, so the last error reported belongs to that line.
        ResetErrorReporting();
        g_QuitFlag.store(0);
        FreeScriptData();
        Run("  " + line + "\n");
        EXPECT_EQ(LastErrorCode(), code) << line;
        EXPECT_TRUE(LastErrorFatal());
        EXPECT_EQ(g_CurrentTextSlot, 0);
    }
}

TEST_F(TextStyleCommandsTest, QueriesReadTheCopyOfSlotZeroAndTheFontList) {
    Run("  textstyleinfo gradcolor=1, result=r[0]\n"
        "  textstyle gradcolor=0x010203, size=32, height=24\n"
        "  textstyleinfo gradcolor=1, result=r[1]\n"
        "  textstyleinfo size=1, height=1, result=r[2]\n"
        "  textstyleinfo height=1, result=r[3]\n"
        "  textstyleinfo fontcount=1, result=r[4]\n"
        "  textstyleinfo fontcount=2, zero=1, result=r[5]\n"
        "  textstyleinfo charwidth=1, text=\"A\", result=r[6]\n"
        "  textstyleinfo charheight=1, text=\"A\", result=r[7]\n"
        "  textstyleinfo nonjapanese=1, result=r[8]\n"
        "  textstyleinfo font=1, nonjapanese=1, result=r[9]\n"
        "  textstyleinfo render=1, color=1, result=r[10]\n"
        "  textstyleinfo result=r[11]\n"
        "  textstyleinfo facename=1, result=s[0]\n"
        "  textstyle font=1\n"
        "  textstyleinfo facename=1, result=s[1]\n"
        "  textstyleinfo font=3, facename=1, result=s[2]\n");
    EXPECT_TRUE(GetErrorReports().empty()) << LastErrorCode();
    // The gradient colour reads -1 before any textstyle sets it, then 0x010203. The font count is
    // 3.
    EXPECT_EQ(V({R(0), R(1), R(2), R(3), R(4), R(5)}), V({-1, 0x010203, 32, 24, 3, 0}));
    // The only ink pixel sits at column 40 of the cell; the expected width is 40 / 4 + 4 = 14.
    EXPECT_EQ(R(6), 40 / 4 + 4) << "the width of the first character, measured with slot 0";
    EXPECT_EQ(R(7), 24);
    // R(8) and R(9) agree with the second field of Beta (the default) and Alpha (font 1) in the
    // font list.
    EXPECT_EQ(V({R(8), R(9), R(10), R(11)}), V({0, 1, 1, 0}));
    EXPECT_EQ(S(0), "Beta") << "the default face";
    EXPECT_EQ(S(1), "Alpha") << "font number 1 is the first entry";
    EXPECT_EQ(S(2), "Gamma");
}

}  // namespace
