// Text drawn with a desktop's font setup: the IPA Gothic faces beside Latin-only faces (DejaVu Sans
// with its own bold file, Nimbus Sans without one), under fontconfig rules as a desktop has them (a
// copy of Debian's synthetic-bold rule, the system's whole rule folder) or under none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"
#include "platform/fonts/font_system.h"

namespace {

// IPAゴシック and IPA Pゴシック
const std::string kGothic = "IPA\x83\x53\x83\x56\x83\x62\x83\x4E";
const std::string kPGothic = "IPA P\x83\x53\x83\x56\x83\x62\x83\x4E";
const std::string kDejaVu = "DejaVu Sans";
const std::string kNimbus = "Nimbus Sans";

// An ASCII name for messages.
std::string Label(const std::string& face) {
    return face == kGothic ? "IPAGothic" : face == kPGothic ? "IPAPGothic" : face;
}

const std::vector<std::string> kFontFiles = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
};

struct Rules {
    const char* name;
    std::string path;  // empty: no rules
};
void PrintTo(const Rules& rules, std::ostream* os) { *os << rules.name; }
const Rules kRules[] = {
    {"SyntheticBoldCopy", std::string(QOKARI_SOURCE_DIR) + "/tests/layers/text/fontconfig/synthetic-bold.conf"},
    {"SystemRules", "/etc/fonts/conf.d"},
    {"NoRules", ""},
};

class DesktopFontsTest : public ::testing::TestWithParam<Rules> {
protected:
    void SetUp() override {
        for (const std::string& file : kFontFiles)
            ASSERT_TRUE(std::filesystem::exists(file)) << file << " (scripts/install-deps.sh installs it)";
        if (GetParam().path == "/etc/fonts/conf.d" && !std::filesystem::exists(GetParam().path))
            GTEST_SKIP() << "no system fontconfig rules";
        ResetErrorReporting();
        g_QuitFlag.store(0);
        UseRules(GetParam().path);
    }
    void TearDown() override {
        SetHeadlessFontSet({}, {});
        InitFontListWith({}, 0);
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }

    static void UseRules(const std::string& rules) {
        SetHeadlessFontSet(kFontFiles, rules);
        InitFontList();
        ASSERT_EQ(g_FontList.size(), 4u);
    }
    // Slot 0 with a face at 32 pixels, smoothed, plain white.
    static void Style(const std::string& face, int32_t bold = 0, uint8_t renderMode = 1) {
        SelectFontSlot(0);
        ASSERT_EQ(FindFontByName(face), 1) << Label(face);
        TextStyle& s = g_TextStyles[0];
        s.size = 32;
        s.height = 32;
        s.bold = bold;
        s.renderMode = renderMode;
        s.colour = 0xFFFFFF;
        s.gradientType = 0;
    }
    static std::vector<uint32_t> Draw(std::string_view text, int64_t width = 48) {
        std::vector<uint32_t> pixels(static_cast<size_t>(width * 40), 0x12345678);
        DrawTextIntoPicture({pixels.data(), width, 40}, text, 4, 4, 0);
        return pixels;
    }
    // Pixels of full ink (one-bit paper is opaque black).
    static size_t Ink(const std::vector<uint32_t>& pixels) {
        return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), 0xFFFFFFFFu));
    }
};

TEST_P(DesktopFontsTest, BoldIsBoldWhereTheFaceHasNoBoldFileAndOnceWhereItHasOne) {
    struct Case {
        std::string face;
        const char* text;
        uint8_t renderMode;
    };
    const Case cases[] = {
        {kGothic, "\x8A\xBF", 1},  // "漢", the default Japanese face: no bold file
        {kGothic, "\x8A\xBF", 0},
        {kPGothic, "\x82\xA0", 1},  // "あ"
        {kNimbus, "W", 1},          // Latin, no bold file
        {kDejaVu, "W", 1},          // a bold file of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Label(c.face) + " mode " + std::to_string(c.renderMode));
        Style(c.face, 0, c.renderMode);
        const size_t regular = Ink(Draw(c.text));
        Style(c.face, 1, c.renderMode);
        const std::vector<uint32_t> bold = Draw(c.text);
        EXPECT_GT(regular, 20u);
        EXPECT_GT(Ink(bold), regular + regular / 5);
        if (c.face != kDejaVu) continue;
        // The bold file is drawn as it is, not emboldened again: the same ink as without any rules.
        UseRules("");
        Style(c.face, 1, c.renderMode);
        EXPECT_EQ(Draw(c.text), bold);
        UseRules(GetParam().path);
    }
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_P(DesktopFontsTest, ACharacterTheFaceLacksComesFromAFaceThatHasIt) {
    struct Case {
        std::string face;
        const char* text;
        int32_t bold;
        std::vector<std::string> facesWithIt;
    };
    const Case cases[] = {
        {kDejaVu, "\x82\xA0", 0, {kGothic, kPGothic}},  // "あ": DejaVu would draw a box
        {kDejaVu, "\x82\xA0", 1, {kGothic, kPGothic}},
        {kNimbus, "\x8A\xBF", 0, {kGothic, kPGothic}},  // "漢": Nimbus Sans would draw nothing
        {kGothic, "\x87\x94", 0, {kDejaVu, kNimbus}},   // "∑": not in IPA Gothic
        {kPGothic, "\x87\x94", 1, {kDejaVu, kNimbus}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Label(c.face) + " bold " + std::to_string(c.bold));
        Style(c.face, c.bold);
        const std::vector<uint32_t> drawn = Draw(c.text);
        EXPECT_GT(Ink(drawn), 50u);
        // The same cell as the face that has the character draws it: sized by the same rules.
        bool same = false;
        for (const std::string& other : c.facesWithIt) {
            Style(other, c.bold);
            same = same || Draw(c.text) == drawn;
        }
        EXPECT_TRUE(same) << "drawn unlike any face that has the character";
    }
    // A character no installed face has shows the chosen face's missing-glyph shape.
    Style(kDejaVu);
    EXPECT_GT(Ink(Draw("\xF0\x40")), 20u);  // a user-defined character
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_P(DesktopFontsTest, ControlCharactersDrawNothingAndAdvanceAsAnEmptyCell) {
    const char* controls[] = {"\t", "\n", "\r", "\x1B", "\x7F"};
    for (const std::string& face : {kGothic, kPGothic, kDejaVu, kNimbus}) {
        Style(face);
        const std::vector<uint32_t> spaced = Draw(" A", 96);
        for (const char* control : controls) {
            SCOPED_TRACE(Label(face) + " control " + std::to_string(static_cast<int>(control[0])));
            // Like a space: an empty cell, then the next character where the walk puts it.
            EXPECT_EQ(Draw(std::string(control) + "A", 96), spaced);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, DesktopFontsTest, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<Rules>& info) { return std::string(info.param.name); });

}  // namespace
