// Installed fonts and the one-bit glyph rasterizer, standing in for the font enumeration and the
// text-out of a GDI font into a monochrome DIB section.
//
// fontconfig lists and matches the faces; FreeType draws them. The real backend sees the system's
// fonts and rules; the headless one sees only a fixed font set (the IPA Gothic fonts) without rules,
// so tests and machines without a display measure and draw the same pixels everywhere (a test may name
// another set with SetHeadlessFontSet).
//
// Fonts are sized like GDI sizes a font from a positive cell height: the pixels per em are chosen so
// that the OS/2 table's win ascent + win descent fill the cell height, and the baseline lies at the
// scaled win ascent.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One installed family.
struct InstalledFontFamily {
    std::string name;         // UTF-8; the Japanese family name where the font has one
    bool japanese = false;    // the font's language set covers Japanese
    bool fixedPitch = false;  // fontconfig spacing mono, dual or charcell
};

// The installed families, each once, in byte order of their names. Styles of one family are merged:
// Japanese when any style covers Japanese, the pitch of the first style fontconfig reports.
std::vector<InstalledFontFamily> ListFontFamilies();

// The headless font set: these font files under the rules of a fontconfig configuration file or
// folder (empty: no rules), so tests can draw with a desktop's rules and faces. No files restores the
// fixed set. Faces already open keep their fonts.
void SetHeadlessFontSet(std::vector<std::string> fontFiles, std::string rulesFile);

// The family fontconfig chooses for a pattern such as "sans-serif:lang=ja" (its Japanese name where
// it has one); empty when nothing matches.
std::string MatchFontFamily(std::string_view pattern);

// An open face at one cell height.
struct MonoFontFace;
struct MonoFontFaceDelete {
    void operator()(MonoFontFace* face) const;
};
using MonoFontFacePtr = std::unique_ptr<MonoFontFace, MonoFontFaceDelete>;

// Opens a family (UTF-8 name) at a cell height in pixels. A family fontconfig does not know falls back
// to fontconfig's default face. Bold takes the family's bold face, or emboldens the one fontconfig
// matched when the family has none (fontconfig's embolden answer, else the file's own weight, decides).
// Null when no face can be opened at all or the height is not positive.
MonoFontFacePtr OpenMonoFontFace(std::string_view family, int cellHeight, bool bold);

// The face's ascent in pixels (the baseline's distance from the cell's top).
int MonoFontAscent(const MonoFontFace& face);

// Draws the characters one after another, the pen starting at x 0 on the baseline, into a top-down
// one-bit bitmap (bit 7 of each byte leftmost, 1 paper, 0 ink): the bits where ink falls are cleared,
// ink outside the bitmap is dropped. Control characters (U+0000-001F, U+007F-009F) draw nothing. A
// character the face lacks is drawn from the best fontconfig fallback face that has it, sized by the
// same rules at the same cell height; one that no installed face has draws the missing-glyph shape.
void DrawMonoGlyphRun(MonoFontFace& font, std::span<const char32_t> text, uint8_t* bits, int width, int height,
                      int stride);

// Code points of a UTF-8 text; a malformed sequence gives U+FFFD for its first byte.
std::u32string DecodeUtf8(std::string_view utf8);
