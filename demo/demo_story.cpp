/*
 * Draws the demo's two story lines into a 576x80 picture with the engine's own text drawing and
 * writes it as cg/story.png. DemoStoryRgba switches to headless drawing and loads the font list
 * before drawing, and afterwards frees the text style objects and switches headless off, so these
 * calls must stay in that order. Text style 0 is changed in place, and each line is drawn in three
 * passes with only y moving between lines.
 */
#include "demo/demo_story.h"

#include <fstream>

#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"
#include "platform/backend.h"
#include "tools/lib/picture_encoders.h"

namespace fs = std::filesystem;

namespace {
constexpr int kStoryWidth = 576;
constexpr int kStoryHeight = 80;
constexpr int32_t kCharSize = 24;
constexpr int64_t kLineStep = 36;
}  // namespace

std::vector<std::string_view> DemoStoryLines() {
    return {
        // 夕暮れの空に、小さな光がひとつ浮かんでいた。
        "\x97\x5B\x95\xE9\x82\xEA\x82\xCC\x8B\xF3\x82\xC9\x81\x41\x8F\xAC\x82\xB3\x82\xC8\x8C\xF5\x82\xAA\x82\xD0"
        "\x82\xC6\x82\xC2\x95\x82\x82\xA9\x82\xF1\x82\xC5\x82\xA2\x82\xBD\x81\x42",
        // クリックすると、光はそこへ飛んでいく。
        "\x83\x4E\x83\x8A\x83\x62\x83\x4E\x82\xB7\x82\xE9\x82\xC6\x81\x41\x8C\xF5\x82\xCD\x82\xBB\x82\xB1\x82\xD6"
        "\x94\xF2\x82\xF1\x82\xC5\x82\xA2\x82\xAD\x81\x42",
    };
}

std::vector<uint8_t> DemoStoryRgba(int width, int height) {
    // The fixed font set, so every build draws the same picture.
    ForceHeadless(true);
    InitFontList();
    std::vector<uint32_t> bgra(static_cast<size_t>(width) * height, 0);
    const GlyphTarget target{bgra.data(), width, height};
    TextStyle& style = g_TextStyles[0];
    style.size = kCharSize;
    style.height = kCharSize;
    style.keepBackground = 1;
    // Lines start at y 8 and 44, so the second 24-pixel line ends at 68, inside the 80-pixel
    // height.
    int64_t y = 8;
    for (std::string_view line : DemoStoryLines()) {
        // A shadow, a dark outline, then the text in a warm gradient from top to bottom.
        style.gradientType = 0;
        style.colour = 0x000000;
        DrawTextIntoPicture(target, line, 12, y, 12);
        style.colour = 0x3A2410;
        DrawTextIntoPicture(target, line, 12, y, 2);
        style.gradientType = 1;
        style.colour = 0xFFFFFF;
        style.gradientColour = 0xFFD890;
        DrawTextIntoPicture(target, line, 12, y, 0);
        y += kLineStep;
    }
    FreeTextStyleObjects();
    ForceHeadless(false);
    // Each 0xAARRGGBB word becomes R, G, B, A bytes. Pixels no pass touched stay all zero.
    std::vector<uint8_t> rgba(bgra.size() * 4);
    for (size_t i = 0; i < bgra.size(); ++i) {
        const uint32_t p = bgra[i];
        rgba[i * 4 + 0] = static_cast<uint8_t>(p >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(p);
        rgba[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
    }
    return rgba;
}

bool WriteDemoStoryPicture(const fs::path& folder, std::string* error) {
    PngSpec spec;
    spec.width = kStoryWidth;
    spec.height = kStoryHeight;
    spec.colourType = 6;
    spec.samples = DemoStoryRgba(kStoryWidth, kStoryHeight);
    const std::vector<uint8_t> png = EncodePng(spec);
    std::error_code ec;
    // An error from creating the folder is ignored; a missing folder shows up when the open and
    // write fail.
    fs::create_directories(folder / "cg", ec);
    std::ofstream f(folder / "cg" / "story.png", std::ios::binary);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!f && error) *error = "cannot write " + (folder / "cg" / "story.png").string();
    return bool(f);
}
