/*
 * Implements the name and repair helpers that the pack reader and writer share. Stored names are
 * unscrambled byte by byte. Lookup names are normalized before MurmurHash2, so both sides hash the
 * same bytes. Repair parity XORs fixed-size blocks together.
 */
#include "core/files/pack_format.h"

#include <algorithm>

#include "core/base/hash.h"
#include "core/base/lead_byte.h"

std::string UnscrambleName(std::span<const uint8_t> stored) {
    std::string name(stored.size(), '\0');
    for (size_t i = 0; i < stored.size(); ++i) name[i] = static_cast<char>(UnscrambleNameByte(stored[i]));
    return name;
}

std::string PackLookupName(std::string_view name) {
    std::string out = AsciiLowerSjis(name);
    // Steps by whole characters, so a Shift-JIS second byte that equals '/' is never turned into a
    // backslash.
    for (size_t i = 0; i < out.size();) {
        size_t n = CharLength(out, i);
        if (n == 1 && out[i] == '/') out[i] = '\\';
        i += n;
    }
    return out;
}

uint32_t PackNameHash(std::string_view name) { return MurmurHash2(PackLookupName(name), 0); }

uint16_t RepairBlockCrc(std::span<const uint8_t> block) { return static_cast<uint16_t>(Crc32(block) & 0xFFFF); }

std::array<uint8_t, kRepairBlockSize> ComputeRepairParity(std::span<const uint8_t> data) {
    std::array<uint8_t, kRepairBlockSize> parity{};
    // The last block may be short and its missing bytes count as zero: 2500 bytes give blocks of
    // 1024, 1024 and 452 bytes.
    for (size_t pos = 0; pos < data.size(); pos += kRepairBlockSize) {
        size_t n = std::min<size_t>(kRepairBlockSize, data.size() - pos);
        for (size_t k = 0; k < n; ++k) parity[k] ^= data[pos + k];
    }
    return parity;
}
