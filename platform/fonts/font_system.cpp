#include "platform/fonts/font_system.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/backend.h"

namespace {

// The headless font set: the two IPA Gothic faces (fixed and proportional).
constexpr const char* kHeadlessFontFiles[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
};

std::mutex g_Mutex;  // fontconfig configs and the FreeType library are made once, under this lock
FcConfig* g_HeadlessConfig = nullptr;
std::vector<std::string> g_HeadlessFiles;  // empty: the fixed set
std::string g_HeadlessRules;               // a fontconfig configuration file or folder; empty: no rules
bool g_SystemConfigLoaded = false;
FT_Library g_FreeType = nullptr;

// fontconfig keeps its font data where the leak checker cannot see it: its configs are released
// when the process ends. (The FreeType library stays: faces held elsewhere may outlive this object
// at exit, and its memory is reachable.)
struct ReleaseAtExit {
    ~ReleaseAtExit() {
        if (g_HeadlessConfig) FcConfigDestroy(g_HeadlessConfig);
        g_HeadlessConfig = nullptr;
        if (g_SystemConfigLoaded) FcFini();
        g_SystemConfigLoaded = false;
    }
};
ReleaseAtExit g_ReleaseAtExit;

FcConfig* ActiveConfig() {
    std::lock_guard lock(g_Mutex);
    if (!IsHeadless()) {
        g_SystemConfigLoaded = FcInit() || g_SystemConfigLoaded;
        return FcConfigGetCurrent();
    }
    if (!g_HeadlessConfig) {
        g_HeadlessConfig = FcConfigCreate();
        if (!g_HeadlessRules.empty())
            FcConfigParseAndLoad(g_HeadlessConfig, reinterpret_cast<const FcChar8*>(g_HeadlessRules.c_str()), FcTrue);
        std::vector<std::string> files = g_HeadlessFiles;
        if (files.empty()) files.assign(std::begin(kHeadlessFontFiles), std::end(kHeadlessFontFiles));
        for (const std::string& file : files) {
            if (std::filesystem::exists(file))
                FcConfigAppFontAddFile(g_HeadlessConfig, reinterpret_cast<const FcChar8*>(file.c_str()));
        }
    }
    return g_HeadlessConfig;
}

FT_Library FreeType() {
    std::lock_guard lock(g_Mutex);
    if (!g_FreeType && FT_Init_FreeType(&g_FreeType) != 0) g_FreeType = nullptr;
    return g_FreeType;
}

// The family name of a pattern: the one whose family language is Japanese, else the first.
std::string FamilyName(FcPattern* p) {
    FcChar8* first = nullptr;
    FcPatternGetString(p, FC_FAMILY, 0, &first);
    for (int i = 0;; ++i) {
        FcChar8* family = nullptr;
        FcChar8* lang = nullptr;
        if (FcPatternGetString(p, FC_FAMILY, i, &family) != FcResultMatch) break;
        if (FcPatternGetString(p, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0)
            return reinterpret_cast<const char*>(family);
    }
    return first ? reinterpret_cast<const char*>(first) : std::string();
}

bool CoversJapanese(FcPattern* p) {
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) != FcResultMatch || !langs) return false;
    return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
}

bool FixedPitch(FcPattern* p) {
    int spacing = FC_PROPORTIONAL;
    if (FcPatternGetInteger(p, FC_SPACING, 0, &spacing) != FcResultMatch) return false;
    return spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
}

struct PatternDelete {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDelete>;

// fontconfig's best match for a pattern; null when nothing matches.
PatternPtr Match(FcConfig* config, FcPattern* pattern) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    return PatternPtr(FcFontMatch(config, pattern, &result));
}

}  // namespace

void SetHeadlessFontSet(std::vector<std::string> fontFiles, std::string rulesFile) {
    std::lock_guard lock(g_Mutex);
    if (g_HeadlessConfig) FcConfigDestroy(g_HeadlessConfig);
    g_HeadlessConfig = nullptr;
    g_HeadlessFiles = std::move(fontFiles);
    g_HeadlessRules = std::move(rulesFile);
}

std::vector<InstalledFontFamily> ListFontFamilies() {
    FcConfig* config = ActiveConfig();
    PatternPtr pattern(FcPatternCreate());
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, FC_SPACING, FC_FILE, nullptr);
    FcFontSet* set = FcFontList(config, pattern.get(), objects);
    FcObjectSetDestroy(objects);
    if (!set) return {};
    // Styles in file order, so the merge below does not depend on fontconfig's cache order.
    std::vector<FcPattern*> fonts(set->fonts, set->fonts + set->nfont);
    auto fileOf = [](FcPattern* p) {
        FcChar8* file = nullptr;
        FcPatternGetString(p, FC_FILE, 0, &file);
        return file ? std::string(reinterpret_cast<const char*>(file)) : std::string();
    };
    std::stable_sort(fonts.begin(), fonts.end(), [&](FcPattern* a, FcPattern* b) { return fileOf(a) < fileOf(b); });
    std::map<std::string, InstalledFontFamily> byName;
    for (FcPattern* p : fonts) {
        std::string name = FamilyName(p);
        if (name.empty()) continue;
        auto [it, fresh] = byName.try_emplace(name);
        if (fresh) {
            it->second.name = name;
            it->second.fixedPitch = FixedPitch(p);
        }
        it->second.japanese = it->second.japanese || CoversJapanese(p);
    }
    FcFontSetDestroy(set);
    std::vector<InstalledFontFamily> out;
    out.reserve(byName.size());
    for (auto& [name, family] : byName) out.push_back(std::move(family));
    return out;
}

std::string MatchFontFamily(std::string_view pattern) {
    FcConfig* config = ActiveConfig();
    PatternPtr p(FcNameParse(reinterpret_cast<const FcChar8*>(std::string(pattern).c_str())));
    if (!p) return {};
    PatternPtr match = Match(config, p.get());
    return match ? FamilyName(match.get()) : std::string();
}

namespace {

// One font file open at a cell height.
struct SizedFace {
    FT_Face face = nullptr;
    int ascent = 0;
    bool embolden = false;
    SizedFace() = default;
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;
    ~SizedFace() {
        if (face) FT_Done_Face(face);
    }
};

// The weight the file itself declares, on fontconfig's scale: a match's weight may be a rule's answer
// (a desktop's synthetic bold says "bold" for a regular file).
int FileWeight(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF) {
        const int weight = FcWeightFromOpenType(os2->usWeightClass);
        if (weight >= 0) return weight;
    }
    return (face->style_flags & FT_STYLE_FLAG_BOLD) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
}

// Opens a matched (render-prepared) pattern's file at a cell height. Bold is drawn by emboldening when
// fontconfig answers so, or, without an answer, when the file is lighter than demibold; a file that
// is bold itself is never emboldened again.
std::unique_ptr<SizedFace> OpenSizedFace(FT_Library library, FcPattern* match, int cellHeight, bool bold) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    auto out = std::make_unique<SizedFace>();
    if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &out->face) != 0) {
        out->face = nullptr;
        return nullptr;
    }
    FT_Face face = out->face;
    FcBool embolden = FcTrue;
    FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
    out->embolden = bold && embolden && FileWeight(face) < FC_WEIGHT_DEMIBOLD;
    // The win ascent and descent span the cell, as a GDI font of a positive height does.
    int64_t ascent = face->ascender;
    int64_t descent = -face->descender;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    const int64_t span = std::max<int64_t>(1, ascent + descent);
    const int64_t unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : span;
    const int64_t ppem = std::max<int64_t>(1, (cellHeight * unitsPerEm + span / 2) / span);
    if (FT_IS_SCALABLE(face)) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) return nullptr;
    } else if (face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) != 0) {
        return nullptr;
    }
    out->ascent = static_cast<int>((ascent * cellHeight + span / 2) / span);
    return out;
}

}  // namespace

struct MonoFontFace {
    std::unique_ptr<SizedFace> primary;
    int cellHeight = 0;
    bool bold = false;
    PatternPtr request;               // family and weight, as asked
    PatternPtr fallbackRequest;       // the request made ready for sorting, once a character is missing
    FcFontSet* candidates = nullptr;  // fontconfig's fallback order for it
    std::map<std::string, std::unique_ptr<SizedFace>> fallbacks;  // by file and index; null: unusable
    std::map<char32_t, const SizedFace*> faceOfChar;              // characters the primary face lacks
    ~MonoFontFace() {
        if (candidates) FcFontSetDestroy(candidates);
    }
};

void MonoFontFaceDelete::operator()(MonoFontFace* face) const { delete face; }

MonoFontFacePtr OpenMonoFontFace(std::string_view family, int cellHeight, bool bold) {
    if (cellHeight <= 0) return nullptr;
    FT_Library library = FreeType();
    if (!library) return nullptr;
    FcConfig* config = ActiveConfig();
    PatternPtr pattern(FcPatternCreate());
    const std::string familyText(family);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(familyText.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    PatternPtr request(FcPatternDuplicate(pattern.get()));
    PatternPtr match = Match(config, pattern.get());
    if (!match) return nullptr;
    auto out = MonoFontFacePtr(new MonoFontFace);
    out->primary = OpenSizedFace(library, match.get(), cellHeight, bold);
    if (!out->primary) return nullptr;
    out->cellHeight = cellHeight;
    out->bold = bold;
    out->request = std::move(request);
    return out;
}

namespace {

// The face that draws a character: the primary face when it has it, else the first face in
// fontconfig's fallback order for the request that has it (as desktop text finds one), opened at the
// same cell height by the same rules. The primary face, for its missing-glyph shape, when no installed
// face has the character.
const SizedFace& FaceFor(MonoFontFace& font, char32_t ch) {
    if (FT_Get_Char_Index(font.primary->face, ch) != 0) return *font.primary;
    if (auto known = font.faceOfChar.find(ch); known != font.faceOfChar.end())
        return known->second ? *known->second : *font.primary;
    const SizedFace* found = nullptr;
    FcConfig* config = ActiveConfig();
    FT_Library library = FreeType();
    if (!font.fallbackRequest && font.request && library) {
        font.fallbackRequest.reset(FcPatternDuplicate(font.request.get()));
        // The engine's text is Japanese: Han characters take Japanese forms wherever a face offers them.
        FcPatternAddString(font.fallbackRequest.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        FcConfigSubstitute(config, font.fallbackRequest.get(), FcMatchPattern);
        FcDefaultSubstitute(font.fallbackRequest.get());
        FcResult result = FcResultNoMatch;
        font.candidates = FcFontSort(config, font.fallbackRequest.get(), FcFalse, nullptr, &result);
    }
    for (int i = 0; !found && font.candidates && i < font.candidates->nfont; ++i) {
        FcPattern* candidate = font.candidates->fonts[i];
        FcCharSet* chars = nullptr;
        if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, ch))
            continue;
        FcBool colour = FcFalse;  // colour bitmaps have no one-bit form
        if (FcPatternGetBool(candidate, FC_COLOR, 0, &colour) == FcResultMatch && colour) continue;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
        const std::string key = reinterpret_cast<const char*>(file) + std::string(":") + std::to_string(index);
        auto [it, fresh] = font.fallbacks.try_emplace(key);
        if (fresh) {
            PatternPtr prepared(FcFontRenderPrepare(config, font.fallbackRequest.get(), candidate));
            if (prepared) it->second = OpenSizedFace(library, prepared.get(), font.cellHeight, font.bold);
        }
        if (it->second && FT_Get_Char_Index(it->second->face, ch) != 0) found = it->second.get();
    }
    font.faceOfChar.emplace(ch, found);
    return found ? *found : *font.primary;
}

}  // namespace

int MonoFontAscent(const MonoFontFace& face) { return face.primary->ascent; }

void DrawMonoGlyphRun(MonoFontFace& font, std::span<const char32_t> text, uint8_t* bits, int width, int height,
                      int stride) {
    int64_t penX = 0;  // 26.6
    for (char32_t ch : text) {
        // Control characters have no shape: no missing-glyph box, no room taken in the run.
        if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) continue;
        const SizedFace& sized = FaceFor(font, ch);
        FT_Face face = sized.face;
        const FT_Int32 flags = FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME | (sized.embolden ? 0 : FT_LOAD_RENDER);
        if (FT_Load_Char(face, ch, flags) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        if (sized.embolden) {
            FT_GlyphSlot_Embolden(slot);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) continue;
        }
        const FT_Bitmap& bm = slot->bitmap;
        const int left = static_cast<int>((penX + 32) >> 6) + slot->bitmap_left;
        const int top = sized.ascent - slot->bitmap_top;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (unsigned r = 0; r < bm.rows; ++r) {
                const int y = top + static_cast<int>(r);
                if (y < 0 || y >= height) continue;
                const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
                uint8_t* row = bits + static_cast<ptrdiff_t>(y) * stride;
                for (unsigned c = 0; c < bm.width; ++c) {
                    if (!(src[c >> 3] & (0x80 >> (c & 7)))) continue;
                    const int x = left + static_cast<int>(c);
                    if (x < 0 || x >= width) continue;
                    row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
                }
            }
        }
        penX += slot->advance.x;
    }
}

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += 1 + static_cast<size_t>(extra);
    }
    return out;
}
