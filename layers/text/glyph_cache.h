// Rendered one-bit cells, kept by face, size, font height, cell size, drawn height, weight and character
// bytes, so a character drawn again skips the rasterizer and the ink counting. Least recently used
// cells go first once the cells together pass the byte budget.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The budget of cell bits and ink grids (a 256-pixel smoothed cell alone takes 145 KiB + 64 KiB).
constexpr size_t kGlyphCacheBudgetBytes = 8u << 20;

struct GlyphCell {
    int32_t cell = 0;             // the bitmap is cell x cell pixels
    std::vector<uint8_t> bits;    // cell / 8 bytes a row, bit 7 leftmost, 1 paper, 0 ink
    int32_t inkRight = 0;         // the largest column that holds ink (0 without ink)
    int32_t inkFromBottom = 0;    // cell - the first row that holds ink (0 without ink)
    // The ink of each pixel of the drawn cell (size x height, glyph orientation), from the bits.
    std::vector<uint8_t> grid;
    int32_t gridWidth = 0, gridHeight = 0;
    size_t Bytes() const { return bits.size() + grid.size(); }
};

struct GlyphCellKey {
    int32_t fontIndex = 0;
    int32_t size = 0;
    int32_t fontHeight = 0;
    int32_t cell = 0;
    int32_t height = 0;
    int32_t bold = 0;
    uint8_t bytes[2] = {0, 0};
    uint8_t length = 1;
};

// The cached cell, or null.
std::shared_ptr<const GlyphCell> FindGlyphCell(const GlyphCellKey& key);
// Keeps a cell (evicting the least recently used ones over the budget).
void StoreGlyphCell(const GlyphCellKey& key, std::shared_ptr<const GlyphCell> cell);
void ClearGlyphCache();
size_t GlyphCacheBytes();
size_t GlyphCacheCount();

// The ink extents of a cell's bits (inkRight, inkFromBottom).
void MeasureGlyphInk(GlyphCell& cell);
