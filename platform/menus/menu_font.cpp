#include "platform/menus/menu_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace {
constexpr int kPixelSize = 12;
constexpr int kAscent = 12;  // baseline below the line's top

FT_Library g_Library = nullptr;
FT_Face g_Face = nullptr;
bool g_Tried = false;

std::string MatchFontFile() {
    std::string file;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return file;
    // A face with Japanese when there is one: captions are Shift-JIS text.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
                file = reinterpret_cast<const char*>(path);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return file;
}

bool Load() {
    if (g_Face) return true;
    if (g_Tried) return false;
    g_Tried = true;
    const std::string file = MatchFontFile();
    if (file.empty() || FT_Init_FreeType(&g_Library) != 0) return false;
    if (FT_New_Face(g_Library, file.c_str(), 0, &g_Face) != 0 || FT_Set_Pixel_Sizes(g_Face, 0, kPixelSize) != 0) {
        ReleaseMenuFont();
        g_Tried = true;
        return false;
    }
    return true;
}

// The next code point of UTF-8 text; a broken sequence gives U+FFFD and moves on by one byte.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

void BlendGlyph(const FT_Bitmap& bitmap, int left, int top, uint8_t* bgra, int width, int height, size_t stride,
                uint32_t color) {
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= height) continue;
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int x = left + static_cast<int>(col);
            if (x < 0 || x >= width) continue;
            const unsigned a = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + col];
            if (a == 0) continue;
            uint8_t* p = bgra + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
            const unsigned rgb[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((rgb[c] * a + p[c] * (255 - a)) / 255);
            p[3] = 255;
        }
    }
}
}  // namespace

int DrawMenuFontText(std::string_view utf8, uint8_t* bgra, int width, int height, size_t stride, int x, int y,
                     uint32_t color) {
    if (!Load()) return 0;
    int pen = x;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        if (FT_Load_Char(g_Face, cp, bgra ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
        const FT_GlyphSlot g = g_Face->glyph;
        if (bgra) BlendGlyph(g->bitmap, pen + g->bitmap_left, y + kAscent - g->bitmap_top, bgra, width, height, stride, color);
        pen += static_cast<int>(g->advance.x >> 6);
    }
    return pen - x;
}

void ReleaseMenuFont() {
    if (g_Face) FT_Done_Face(g_Face);
    if (g_Library) FT_Done_FreeType(g_Library);
    g_Face = nullptr;
    g_Library = nullptr;
    g_Tried = false;
}
