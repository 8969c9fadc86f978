/*
 * Keeps rendered glyph cells in one process-wide least-recently-used cache bounded by
 * kGlyphCacheBudgetBytes, and measures a cell's ink. A list holds entries most recent first, and a
 * hash map from key to list iterator makes lookups direct. FindGlyphCell moves a hit to the front.
 * StoreGlyphCell drops any entry with the same key, then evicts from the back until the new cell
 * fits. bytes is the sum of Bytes() over held cells.
 */
#include "layers/text/glyph_cache.h"

#include <bit>
#include <list>
#include <unordered_map>

namespace {

// Mixes every field that KeyEqual compares, so equal keys hash alike. The last term packs bold,
// length and both character bytes into one word.
struct KeyHash {
    size_t operator()(const GlyphCellKey& k) const {
        uint64_t h = static_cast<uint32_t>(k.fontIndex);
        h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.size);
        h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.fontHeight);
        h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.cell);
        h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.height);
        h = h * 0x9E3779B97F4A7C15ull +
            (static_cast<uint32_t>(k.bold) << 24 | k.length << 16 | k.bytes[0] << 8 | k.bytes[1]);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};
struct KeyEqual {
    bool operator()(const GlyphCellKey& a, const GlyphCellKey& b) const {
        return a.fontIndex == b.fontIndex && a.size == b.size && a.fontHeight == b.fontHeight && a.cell == b.cell &&
               a.height == b.height && a.bold == b.bold && a.length == b.length && a.bytes[0] == b.bytes[0] &&
               a.bytes[1] == b.bytes[1];
    }
};

struct Entry {
    GlyphCellKey key;
    std::shared_ptr<const GlyphCell> cell;
};

struct Cache {
    std::list<Entry> order;  // most recently used first
    // std::list iterators survive splices and the erasure of other elements, so each stored
    // iterator stays valid until its own entry is erased.
    std::unordered_map<GlyphCellKey, std::list<Entry>::iterator, KeyHash, KeyEqual> index;
    size_t bytes = 0;
};
Cache g_Cache;

}  // namespace

std::shared_ptr<const GlyphCell> FindGlyphCell(const GlyphCellKey& key) {
    auto it = g_Cache.index.find(key);
    if (it == g_Cache.index.end()) return nullptr;
    // Splice relinks the node without copying it, so the iterator in index still points at it.
    if (it->second != g_Cache.order.begin()) g_Cache.order.splice(g_Cache.order.begin(), g_Cache.order, it->second);
    return it->second->cell;
}

void StoreGlyphCell(const GlyphCellKey& key, std::shared_ptr<const GlyphCell> cell) {
    if (!cell) return;
    if (auto it = g_Cache.index.find(key); it != g_Cache.index.end()) {
        // A replaced entry's bytes are removed first, so the budget counts only the new cell.
        g_Cache.bytes -= it->second->cell->Bytes();
        g_Cache.order.erase(it->second);
        g_Cache.index.erase(it);
    }
    const size_t size = cell->Bytes();
    // A cell larger than the whole budget is not kept, and any earlier cell under this key is
    // already gone.
    if (size > kGlyphCacheBudgetBytes) return;
    // Example: with 7.9 MiB held, a 0.3 MiB cell evicts from the back until at most 7.7 MiB
    // remain.
    while (!g_Cache.order.empty() && g_Cache.bytes + size > kGlyphCacheBudgetBytes) {
        const Entry& last = g_Cache.order.back();
        g_Cache.bytes -= last.cell->Bytes();
        // The key is erased from index before pop_back destroys the entry that last refers to.
        g_Cache.index.erase(last.key);
        g_Cache.order.pop_back();
    }
    g_Cache.order.push_front(Entry{key, std::move(cell)});
    g_Cache.index.emplace(key, g_Cache.order.begin());
    g_Cache.bytes += size;
}

void ClearGlyphCache() {
    g_Cache.index.clear();
    g_Cache.order.clear();
    g_Cache.bytes = 0;
}

size_t GlyphCacheBytes() { return g_Cache.bytes; }
size_t GlyphCacheCount() { return g_Cache.index.size(); }

// A 0 bit is ink, so each byte is inverted. Rows are scanned top-down: the first row with ink sets
// inkFromBottom = cell - r.
void MeasureGlyphInk(GlyphCell& c) {
    c.inkRight = 0;
    c.inkFromBottom = 0;
    const int32_t stride = c.cell / 8;
    bool found = false;
    for (int32_t r = 0; r < c.cell; ++r) {
        const uint8_t* row = c.bits.data() + static_cast<size_t>(r) * stride;
        // The last byte of the row with ink decides the row's rightmost ink column.
        for (int32_t b = stride - 1; b >= 0; --b) {
            const uint8_t ink = static_cast<uint8_t>(~row[b]);
            if (!ink) continue;
            if (!found) {
                found = true;
                c.inkFromBottom = c.cell - r;
            }
            // Bit 7 is leftmost. Example: byte 2 inverted to 0x10 gives countr_zero 4, so the
            // column is 16 + 7 - 4 = 19.
            const int32_t column = b * 8 + 7 - std::countr_zero(ink);
            if (column > c.inkRight) c.inkRight = column;
            break;
        }
    }
}
