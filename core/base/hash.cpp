/*
 * Two checksums over byte runs. MurmurHash2 folds the input into h four bytes at a time, mixes in
 * the one to three trailing bytes, then scrambles h with shifts and a multiply so that nearby
 * inputs spread apart. Crc32 passes each byte through a 256-entry table that is computed at
 * compile time.
 */
#include "core/base/hash.h"

#include <array>
#include <cstring>

uint32_t MurmurHash2(const void* data, size_t len, uint32_t seed) {
    constexpr uint32_t m = 0x5bd1e995;
    constexpr int r = 24;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t h = seed ^ static_cast<uint32_t>(len);
    while (len >= 4) {
        uint32_t k;
        // The word is read in host byte order, so the same bytes hash differently on little-endian
        // and big-endian machines.
        std::memcpy(&k, p, 4);  // no unaligned loads
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        len -= 4;
    }
    // The cases fall through: with 3 bytes left, all three are mixed in, and any tail ends with
    // one multiply. With 0 left, this step is skipped.
    switch (len) {
    case 3: h ^= uint32_t(p[2]) << 16; [[fallthrough]];
    case 2: h ^= uint32_t(p[1]) << 8; [[fallthrough]];
    case 1: h ^= p[0]; h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

namespace {
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = MakeCrcTable();
}  // namespace

uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc) {
    // Inverting on entry and on exit lets a previous result be passed back in: Crc32(b, Crc32(a))
    // equals the CRC of a followed by b.
    crc = ~crc;
    for (uint8_t b : data) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
