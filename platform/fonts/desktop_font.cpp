#include "platform/fonts/desktop_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <map>
#include <mutex>
#include <string>

namespace {
constexpr size_t kMaxFallbackFaces = 16;

std::mutex g_Mutex;
FT_Library g_Library = nullptr;
FcConfig* g_Config = nullptr;
FT_Face g_Face = nullptr;                         // the first choice
std::map<std::string, FT_Face> g_Fallbacks;       // by file
std::map<char32_t, FT_Face> g_FaceOf;             // characters the first choice lacks (null: none has it)
bool g_Tried = false;

std::string MatchFile(FcPattern* pattern) {
    std::string file;
    FcConfigSubstitute(g_Config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(g_Config, pattern, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    return file;
}

FT_Face OpenFace(const std::string& file) {
    FT_Face face = nullptr;
    if (file.empty() || FT_New_Face(g_Library, file.c_str(), 0, &face) != 0) return nullptr;
    if (FT_Set_Pixel_Sizes(face, 0, kDesktopFontPixels) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

void ReleaseLocked() {
    for (auto& [file, face] : g_Fallbacks) FT_Done_Face(face);
    g_Fallbacks.clear();
    g_FaceOf.clear();
    if (g_Face) FT_Done_Face(g_Face);
    if (g_Library) FT_Done_FreeType(g_Library);
    if (g_Config) FcConfigDestroy(g_Config);
    g_Face = nullptr;
    g_Library = nullptr;
    g_Config = nullptr;
    g_Tried = false;
}

bool Load() {
    if (g_Face) return true;
    if (g_Tried) return false;
    g_Config = FcInitLoadConfigAndFonts();
    if (!g_Config || FT_Init_FreeType(&g_Library) != 0) {
        ReleaseLocked();
        g_Tried = true;
        return false;
    }
    // Texts are Shift-JIS: a face with Japanese when the desktop has one.
    std::string file;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"))) {
        file = MatchFile(pattern);
        FcPatternDestroy(pattern);
    }
    g_Face = OpenFace(file);
    if (!g_Face) {
        ReleaseLocked();
        g_Tried = true;
        return false;
    }
    return true;
}

// The face that has the character: the first choice, else the one fontconfig finds for it.
FT_Face FaceFor(char32_t cp) {
    if (FT_Get_Char_Index(g_Face, cp) != 0) return g_Face;
    auto known = g_FaceOf.find(cp);
    if (known != g_FaceOf.end()) return known->second;
    FT_Face face = nullptr;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcCharSet* set = FcCharSetCreate();
    if (pattern && set && FcCharSetAddChar(set, cp) && FcPatternAddCharSet(pattern, FC_CHARSET, set)) {
        const std::string file = MatchFile(pattern);
        auto open = g_Fallbacks.find(file);
        if (open != g_Fallbacks.end()) {
            face = open->second;
        } else if (g_Fallbacks.size() < kMaxFallbackFaces) {
            face = OpenFace(file);
            if (face) g_Fallbacks[file] = face;
        }
        if (face && FT_Get_Char_Index(face, cp) == 0) face = nullptr;
    }
    if (set) FcCharSetDestroy(set);
    if (pattern) FcPatternDestroy(pattern);
    g_FaceOf[cp] = face;
    return face;
}

constexpr FT_Pos kOnePixel = 64;  // in FreeType's 26.6 fixed point

// Whether the font's own hinting left a glyph that has ink thinner than a pixel, which draws as a
// pale line or not at all: IPAGothic's instructions flatten the low line to no height at the sizes
// of the boxes and keep the full-width low line and the box-drawing bar a fraction of a pixel thick.
bool ThinnedByHinting(const FT_GlyphSlot g) {
    if (g->format != FT_GLYPH_FORMAT_OUTLINE || g->outline.n_contours <= 0) return false;
    FT_BBox box;
    FT_Outline_Get_CBox(&g->outline, &box);
    return box.xMax - box.xMin < kOnePixel || box.yMax - box.yMin < kOnePixel;
}

// Loads the character's glyph into the face's slot, rendered when asked. A glyph that the font's
// hinting thins is fitted by FreeType's auto-hinter instead, which keeps each stroke at least a pixel
// thick; its advance stays the hinted one, so the text measures as it draws.
bool LoadGlyph(FT_Face face, char32_t cp, bool render) {
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) != 0) return false;
    if (ThinnedByHinting(face->glyph)) {
        const FT_Vector advance = face->glyph->advance;
        if (FT_Load_Char(face, cp, FT_LOAD_FORCE_AUTOHINT) != 0 && FT_Load_Char(face, cp, FT_LOAD_DEFAULT) != 0)
            return false;
        face->glyph->advance = advance;
    }
    return !render || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
}

void BlendGlyph(const FT_Bitmap& bitmap, int left, int top, uint8_t* bgra, int width, int height, size_t stride,
                uint32_t color) {
    const unsigned rgb[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= height) continue;
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int x = left + static_cast<int>(col);
            if (x < 0 || x >= width) continue;
            const unsigned a = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + col];
            if (a == 0) continue;
            uint8_t* p = bgra + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((rgb[c] * a + p[c] * (255 - a)) / 255);
            p[3] = 255;
        }
    }
}
}  // namespace

char32_t NextUtf8CodePoint(std::string_view s, size_t& i) {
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

int DrawDesktopText(std::string_view utf8, uint8_t* bgra, int width, int height, size_t stride, int x, int y,
                    uint32_t color, std::vector<DesktopGlyph>* trace) {
    std::lock_guard lock(g_Mutex);
    if (!Load()) return 0;
    int pen = x;
    const bool render = bgra || trace;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextUtf8CodePoint(utf8, i);
        FT_Face found = FaceFor(cp);
        FT_Face face = found ? found : g_Face;  // the missing-glyph box, as every desktop shows it
        if (!LoadGlyph(face, cp, render)) continue;
        const FT_GlyphSlot g = face->glyph;
        const int left = pen + g->bitmap_left, top = y + kDesktopFontAscent - g->bitmap_top;
        if (bgra) BlendGlyph(g->bitmap, left, top, bgra, width, height, stride, color);
        if (trace)
            trace->push_back({cp, found != nullptr, left, top, static_cast<int>(g->bitmap.width),
                              static_cast<int>(g->bitmap.rows)});
        pen += static_cast<int>(g->advance.x >> 6);
    }
    return pen - x;
}

void ReleaseDesktopFont() {
    std::lock_guard lock(g_Mutex);
    ReleaseLocked();
}
