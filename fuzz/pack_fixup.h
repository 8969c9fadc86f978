// Packs made by a fuzzer rarely carry the right name hashes, and entries whose stored hash is not
// their name's never enter the catalogue. So that lookups and entry reads are reached, three of
// every four directory entries of a pack image get their right hash before it is used.
#pragma once
#include <algorithm>
#include <cstdint>
#include <span>

#include "core/base/byte_reader.h"
#include "core/files/pack_archive.h"
#include "core/files/pack_format.h"

inline void FixPackHashes(std::span<uint8_t> pack) {
    if (pack.size() < kPackHeaderSize) return;
    const uint32_t count = LoadLe32(pack.data() + 8), dirSize = LoadLe32(pack.data() + 12);
    std::span<uint8_t> dir = pack.subspan(kPackDirectoryOffset, std::min<size_t>(dirSize, pack.size() - kPackDirectoryOffset));
    size_t pos = 0, n = 0;
    PackDirEntry e;
    for (uint32_t i = 0; i < count && ParsePackDirEntry(dir, pos, e, &n); ++i, pos += n)
        if (i % 4 != 3) StoreLe32(dir.data() + pos, PackNameHash(e.name));
}
