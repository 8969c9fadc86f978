// The installed-font list and glyphs drawn with real fonts: fontconfig and FreeType over the headless
// font set (the IPA Gothic fonts), so the results are the same on every machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/text/glyph_cache.h"
#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"

namespace {

// IPAゴシック and IPA Pゴシック
const std::string kGothic = "IPA\x83\x53\x83\x56\x83\x62\x83\x4E";
// These names are compared byte for byte with the g_FontList entries and with the lists given to
// ChooseDefaultFont, so they are written as raw bytes.
const std::string kPGothic = "IPA P\x83\x53\x83\x56\x83\x62\x83\x4E";
// ＭＳ ゴシック, ＭＳ Ｐゴシック, ＭＳ 明朝
const std::string kMsGothic = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
const std::string kMsPGothic = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
const std::string kMsMincho = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";

// Each test reads the installed list afresh with InitFontList; TearDown leaves an empty list for
// later suites.
class InstalledFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorReporting();
        g_QuitFlag.store(0);
        InitFontList();
    }
    void TearDown() override {
        InitFontListWith({}, 0);
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }

    // Draws a text with slot 0 into a fresh picture; the picture.
    static std::vector<uint32_t> DrawInto(int64_t width, int64_t height, std::string_view text, int64_t x, int64_t y) {
        // The fill 0x12345678 marks pixels the text never reached; slot 0's style decides the
        // look.
        std::vector<uint32_t> pixels(static_cast<size_t>(width * height), 0x12345678);
        DrawTextIntoPicture({pixels.data(), width, height}, text, x, y, 0);
        return pixels;
    }
    // Counts fully opaque pixels, the measure of ink the bold and fallback tests compare.
    static size_t Opaque(const std::vector<uint32_t>& pixels) {
        return static_cast<size_t>(
            std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p >> 24 == 255; }));
    }
};

// Entry 0 is proportional (pitch class 1) and entry 1 is fixed (0); every slot's face resolves to
// entry 1.
TEST_F(InstalledFontsTest, TheFixedFontSetIsListedWithJapaneseNamesAndPitch) {
    ASSERT_EQ(g_FontList.size(), 2u);
    EXPECT_EQ(g_FontList[0].name, kPGothic);
    EXPECT_EQ(g_FontList[0].pitchClass, 1);
    EXPECT_EQ(g_FontList[1].name, kGothic);
    EXPECT_EQ(g_FontList[1].pitchClass, 0) << "IPA Gothic is fixed pitch";
    EXPECT_EQ(g_FontList[0].nonJapanese, 0);
    EXPECT_EQ(g_FontList[1].nonJapanese, 0);
    // No preferred face is installed: the stand-in pattern of the first, "monospace:lang=ja", decides.
    for (const TextStyle& s : g_TextStyles) EXPECT_EQ(GetFontName(s.fontIndex), kGothic);
    EXPECT_EQ(GetFontCount(), 2);
}

// ChooseDefaultFont follows its own preference order rather than list order: adding a name at
// index 4 moves the choice there from 2. With no preferred name and no lookup it returns 0. A
// lookup maps a pattern to a face name, and that name's index is returned.
TEST_F(InstalledFontsTest, DefaultFacePrefersTheListedNamesThenTheirStandIns) {
    const std::vector<FontListEntry> list = {{"Arial", 1, 1}, {kMsMincho, 0, 0}, {kMsPGothic, 0, 1}, {kGothic, 0, 0}};
    EXPECT_EQ(ChooseDefaultFont(list, nullptr), 2) << "ＭＳ ゴシック missing: ＭＳ Ｐゴシック comes next";
    std::vector<FontListEntry> withMs = list;
    withMs.push_back({kMsGothic, 0, 0});
    EXPECT_EQ(ChooseDefaultFont(withMs, nullptr), 4);
    const std::vector<FontListEntry> none = {{"Arial", 1, 1}, {kPGothic, 0, 1}, {kGothic, 0, 0}};
    EXPECT_EQ(ChooseDefaultFont(none, nullptr), 0);
    auto standIn = [](std::string_view pattern) {
        return pattern == "monospace:lang=ja" ? kGothic : std::string("Unlisted");
    };
    EXPECT_EQ(ChooseDefaultFont(none, standIn), 2) << "the stand-in of ＭＳ ゴシック";
}

// Every pixel inside the 32 x 32 cell at (8, 8) takes the ink colour, alpha 0 included, with alpha
// 255 or a multiple of 18 up to 252; pixels outside keep the fill. Freeing the style objects and
// drawing again must give the same picture.
TEST_F(InstalledFontsTest, SmoothedGlyphsUseTheSeventeenAlphaLevelsInsideTheirCell) {
    TextStyle& s = g_TextStyles[0];
    s.size = 32;
    s.height = 32;
    s.colour = 0x00FF00;
    s.gradientType = 0;
    // "あ"
    const std::vector<uint32_t> first = DrawInto(48, 48, "\x82\xA0", 8, 8);
    size_t inked = 0;
    for (int64_t y = 0; y < 48; ++y) {
        for (int64_t x = 0; x < 48; ++x) {
            const uint32_t p = first[static_cast<size_t>(y * 48 + x)];
            const bool inCell = x >= 8 && x < 40 && y >= 8 && y < 40;
            if (!inCell) {
                EXPECT_EQ(p, 0x12345678u) << x << "," << y;
                continue;
            }
            const uint32_t alpha = p >> 24;
            EXPECT_EQ(p & 0xFFFFFF, 0x00FF00u);
            EXPECT_TRUE(alpha == 255 || (alpha % 18 == 0 && alpha <= 252)) << alpha;
            inked += alpha != 0;
        }
    }
    EXPECT_GT(inked, 100u);
    EXPECT_GT(Opaque(first), 50u);
    FreeTextStyleObjects();
    EXPECT_EQ(DrawInto(48, 48, "\x82\xA0", 8, 8), first) << "the same pixels from a fresh rasterizer";
}

// In one-bit mode the 16 x 16 cell covers the whole picture, so each pixel is either opaque black
// paper or opaque ink.
TEST_F(InstalledFontsTest, OneBitGlyphsAreOpaqueInkOnOpaqueBlack) {
    TextStyle& s = g_TextStyles[0];
    s.size = 16;
    s.height = 16;
    s.renderMode = 0;
    s.colour = 0xFF0000;
    s.gradientType = 0;
    const std::vector<uint32_t> pixels = DrawInto(16, 16, "W", 0, 0);
    size_t ink = 0;
    for (uint32_t p : pixels) {
        EXPECT_TRUE(p == 0xFF000000u || p == 0xFFFF0000u) << std::hex << p;
        ink += p == 0xFFFF0000u;
    }
    EXPECT_GT(ink, 10u);
}

// Bold must add more than a tenth to the regular count of opaque pixels.
TEST_F(InstalledFontsTest, BoldCarriesMoreInk) {
    TextStyle& s = g_TextStyles[0];
    s.size = 32;
    s.height = 32;
    const size_t regular = Opaque(DrawInto(32, 32, "\x8A\xBF", 0, 0));  // "漢"
    s.bold = 1;
    const size_t bold = Opaque(DrawInto(32, 32, "\x8A\xBF", 0, 0));
    EXPECT_GT(bold, regular + regular / 10);
}

// A fixed face advances half the size for a single byte and the full size for a double byte. A
// proportional face's advance follows the ink, so 'i' is narrower than 'W', which stays within the
// size.
TEST_F(InstalledFontsTest, AdvancesFollowThePitchOfTheFace) {
    g_TextStyles[0].fontIndex = 1;  // fixed pitch
    EXPECT_EQ(RenderGlyph(GlyphChar{{'i', 0}, 1}, 32, 32, 0, 1).width, 16);
    EXPECT_EQ(RenderGlyph(GlyphChar{{0x82, 0xA0}, 2}, 32, 32, 0, 1).width, 32);
    g_TextStyles[0].fontIndex = 0;  // proportional: the ink decides
    const int32_t narrow = RenderGlyph(GlyphChar{{'i', 0}, 1}, 32, 32, 0, 1).width;
    const int32_t wide = RenderGlyph(GlyphChar{{'W', 0}, 1}, 32, 32, 0, 1).width;
    EXPECT_LT(narrow, wide);
    EXPECT_LE(wide, 32);
}

// Ink must appear on both sides of column 16, one letter in each half of the 32-pixel cell.
TEST_F(InstalledFontsTest, HalfWidthKatakanaPairsShareOneCell) {
    TextStyle& s = g_TextStyles[0];
    s.size = 32;
    s.height = 32;
    // "ｱｲ": 0xB1 starts a two-byte character by the lead-byte table; both letters go into one cell.
    const std::vector<uint32_t> pixels = DrawInto(32, 32, "\xB1\xB2", 0, 0);
    size_t left = 0, right = 0;
    for (int64_t y = 0; y < 32; ++y)
        for (int64_t x = 0; x < 32; ++x)
            if (pixels[static_cast<size_t>(y * 32 + x)] >> 24 != 0) (x < 16 ? left : right)++;
    EXPECT_GT(left, 10u);
    EXPECT_GT(right, 10u);
}

// An unknown face still draws the character with more than 50 opaque pixels and reports no error.
TEST_F(InstalledFontsTest, AFaceMissingFromTheSystemFallsBackToTheDefault) {
    InitFontListWith({{"NoSuchFace", 1, 1}}, 0);
    g_TextStyles[0].size = 32;
    g_TextStyles[0].height = 32;
    EXPECT_GT(Opaque(DrawInto(32, 32, "\x82\xA0", 0, 0)), 50u);
    EXPECT_TRUE(GetErrorReports().empty());
}

}  // namespace
