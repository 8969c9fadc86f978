// The desktop face for what the program draws outside the game's picture (menu captions, message
// boxes): a sans-serif face that fontconfig prefers for Japanese, and for each character that face
// lacks, the face fontconfig finds for that character. FreeType draws it anti-aliased. X core
// fonts are never used, so a desktop not installed in Japanese still shows Japanese text.
//
// Every call may come from any thread (a lock serialises them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr int kDesktopFontPixels = 12;  // pixels per em
constexpr int kDesktopFontAscent = 12;  // baseline below a line's top

// What drawing did with one character: whether a face had a real glyph for it (not the missing-glyph
// box), and where its ink went (the bitmap's box, empty for a blank).
struct DesktopGlyph {
    char32_t codePoint = 0;
    bool found = false;
    int x = 0, y = 0, width = 0, height = 0;
};

// Draws UTF-8 text into the BGRA picture with the top of its line at y, blending the colour
// (0xRRGGBB) by the glyphs' coverage; returns the advance. A null picture only measures. Each
// character is added to the trace when one is given. 0 when no face could be loaded.
int DrawDesktopText(std::string_view utf8, uint8_t* bgra, int width, int height, size_t stride, int x, int y,
                    uint32_t color, std::vector<DesktopGlyph>* trace = nullptr);

// The next code point of UTF-8 text; a broken sequence gives U+FFFD and moves on by one byte.
char32_t NextUtf8CodePoint(std::string_view s, size_t& i);

// Frees the faces, the library and fontconfig's configuration (shut-down; the next draw loads again).
void ReleaseDesktopFont();
