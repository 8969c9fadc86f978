// Characters drawn into a picture per second, with the headless font set (IPA Gothic), at sizes 16,
// 32 and 128, smoothed and one-bit, with edges 0 (plain), 2 (outline: nine draws) and 13 (shadow:
// three draws); warm (every cell in the cell cache) and cold (the cache emptied before each
// character, so every character is rasterized).
//
// The story character is what a page of a novel draws: a 32-pixel character with an outline of
// width 2 and a shadow in another colour under it, then the character itself, each put over the
// layer (keep-background). The peer is the bare memory traffic of those thirteen cell writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "layers/text/glyph_cache.h"
#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"
#include "platform/backend.h"

namespace {

constexpr int64_t kWidth = 1024, kHeight = 768;
size_t g_PeakCacheBytes = 0;

// 64 different characters: hiragana, kanji and ASCII, Shift-JIS.
std::vector<GlyphChar> StoryCharacters() {
    std::vector<GlyphChar> out;
    for (int i = 0; i < 40; ++i) out.push_back(GlyphChar{{0x82, static_cast<uint8_t>(0xA0 + i)}, 2});
    for (int i = 0; i < 12; ++i) out.push_back(GlyphChar{{0x88, static_cast<uint8_t>(0x9F + i)}, 2});
    for (int i = 0; i < 12; ++i) out.push_back(GlyphChar{{static_cast<uint8_t>('a' + i), 0}, 1});
    return out;
}

struct Page {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kWidth * kHeight), 0);
    GlyphTarget Target() { return {pixels.data(), kWidth, kHeight}; }
};

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    ForceHeadless(true);
    InitFontList();
}

GlyphDrawParams Style(int32_t size, uint8_t renderMode, uint32_t colour, uint8_t keep) {
    GlyphDrawParams p = DrawParamsOf(g_TextStyles[0]);
    p.size = size;
    p.height = size;
    p.renderMode = renderMode;
    p.colour = static_cast<int32_t>(colour);
    p.gradientType = 0;
    p.keepBackground = keep;
    return p;
}

void NoteCache() { g_PeakCacheBytes = std::max(g_PeakCacheBytes, GlyphCacheBytes()); }

// Args: size, render mode, edge, warm.
void BM_DrawCharacter(benchmark::State& state) {
    Setup();
    const auto size = static_cast<int32_t>(state.range(0));
    const auto mode = static_cast<uint8_t>(state.range(1));
    const int64_t edge = state.range(2);
    const bool warm = state.range(3) != 0;
    const std::vector<GlyphChar> chars = StoryCharacters();
    const GlyphDrawParams p = Style(size, mode, 0xFFFFFF, 1);
    Page page;
    FreeTextStyleObjects();
    if (warm)
        for (const GlyphChar& ch : chars) DrawTextCharacterInto(page.Target(), ch, p, edge, 16, 16);
    size_t i = 0;
    int64_t x = 16, y = 16;
    for (auto _ : state) {
        if (!warm) ClearGlyphCache();
        x += DrawTextCharacterInto(page.Target(), chars[i], p, edge, x, y);
        if (x > kWidth - size - 32) {
            x = 16;
            y = y + size + 8 > kHeight - size - 32 ? 16 : y + size + 8;
        }
        i = (i + 1) % chars.size();
    }
    NoteCache();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawCharacter)
    ->ArgNames({"size", "mode", "edge", "warm"})
    ->ArgsProduct({{16, 32, 128}, {1, 0}, {0, 2, 13}, {1, 0}});

// One story character: shadow (edge 12), outline (edge 2), then the character, over the layer.
void DrawStoryCharacter(Page& page, const GlyphChar& ch, int64_t x, int64_t y) {
    static const GlyphDrawParams shadow = Style(32, 1, 0x202020, 1);
    static const GlyphDrawParams outline = Style(32, 1, 0x402010, 1);
    static const GlyphDrawParams text = Style(32, 1, 0xFFF8E0, 1);
    DrawTextCharacterInto(page.Target(), ch, shadow, 12, x, y);
    DrawTextCharacterInto(page.Target(), ch, outline, 2, x, y);
    DrawTextCharacterInto(page.Target(), ch, text, 0, x, y);
}

void BM_StoryCharacter(benchmark::State& state) {
    Setup();
    const bool warm = state.range(0) != 0;
    const std::vector<GlyphChar> chars = StoryCharacters();
    Page page;
    FreeTextStyleObjects();
    if (warm)
        for (const GlyphChar& ch : chars) DrawStoryCharacter(page, ch, 16, 16);
    size_t i = 0;
    int64_t x = 16, y = 16;
    for (auto _ : state) {
        if (!warm) ClearGlyphCache();
        DrawStoryCharacter(page, chars[i], x, y);
        x += 32;
        if (x > kWidth - 64) {
            x = 16;
            y = y + 40 > kHeight - 64 ? 16 : y + 40;
        }
        i = (i + 1) % chars.size();
    }
    NoteCache();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoryCharacter)->ArgName("warm")->Arg(1)->Arg(0);

// A page of 400 story characters, warm.
void BM_StoryPage400(benchmark::State& state) {
    Setup();
    const std::vector<GlyphChar> chars = StoryCharacters();
    Page page;
    FreeTextStyleObjects();
    for (const GlyphChar& ch : chars) DrawStoryCharacter(page, ch, 16, 16);
    for (auto _ : state) {
        for (int k = 0; k < 400; ++k)
            DrawStoryCharacter(page, chars[static_cast<size_t>(k) % chars.size()], 16 + (k % 25) * 36,
                               16 + (k / 25) * 40);
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_StoryPage400);

// The peer: thirteen 32 x 32 cell writes as plain row copies.
void BM_PeerThirteenCellCopies(benchmark::State& state) {
    Page page;
    std::vector<uint32_t> cell(32 * 32, 0x80FFFFFF);
    int64_t x = 16, y = 16;
    for (auto _ : state) {
        for (int k = 0; k < 13; ++k) {
            for (int r = 0; r < 32; ++r)
                std::memcpy(page.pixels.data() + (y + r + (k & 3)) * kWidth + x + (k >> 2), cell.data() + r * 32, 128);
        }
        benchmark::ClobberMemory();
        x = x + 32 > kWidth - 64 ? 16 : x + 32;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerThirteenCellCopies);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("story character, cold / warm", "BM_StoryCharacter/warm:0", "BM_StoryCharacter/warm:1");
    reporter.PrintRatio("story character warm / 13 cell copies", "BM_StoryCharacter/warm:1",
                        "BM_PeerThirteenCellCopies");
    for (const char* size : {"16", "32", "128"})
        for (const char* mode : {"1", "0"})
            for (const char* edge : {"0", "2", "13"}) {
                const std::string base =
                    std::string("BM_DrawCharacter/size:") + size + "/mode:" + mode + "/edge:" + edge;
                reporter.PrintRatio(std::string("size ") + size + " mode " + mode + " edge " + edge + ", cold / warm",
                                    base + "/warm:0", base + "/warm:1");
            }
    std::printf("cell cache: peak %zu bytes, bound %zu bytes of cells\n", g_PeakCacheBytes, kGlyphCacheBudgetBytes);
    benchmark::Shutdown();
    return 0;
}
