// The pack archive (.qkp) layout, shared by the engine's reader and the pack writer.
//
//   header (32 bytes): "QKP\0", version, entry count, directory size, 16 bytes not read
//   directory at 32:   entries back to back, 27 + L bytes each (see the offsets below)
//   entry data:        the stored bytes, then a repair record
//
// Choices that the reader and the writer must agree on live here and nowhere else: the
// name-length code table, the name key and the form of the name that is hashed.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::array<uint8_t, 4> kPackMagic = {'Q', 'K', 'P', 0};
inline constexpr uint32_t kPackVersion = 555;     // what the writer stores
inline constexpr uint32_t kPackMinVersion = 234;  // oldest the reader accepts
inline constexpr size_t kPackHeaderSize = 32;
inline constexpr size_t kPackDirectoryOffset = 32;

// Offsets inside one directory entry, L being the decoded name length.
inline constexpr size_t kDirEntryHashOffset = 0;
inline constexpr size_t kDirEntryLengthOffset = 4;
inline constexpr size_t kDirEntryNameOffset = 5;
inline constexpr size_t kDirEntryFixedSize = 27;  // every byte but the name
// After the format byte: compressed (1), size (4), stored size (4), offset (8), check (4).
inline constexpr size_t kDirEntryTailSize = 21;
inline constexpr size_t kMaxPackNameLength = 255;

inline constexpr uint8_t kPackNameKey = 0xD4;
inline constexpr uint8_t kPackStored = 0;
inline constexpr uint8_t kPackZlib = 1;

// Repair data: one parity block over the stored bytes cut into blocks of this size.
inline constexpr uint32_t kRepairBlockSize = 1024;

// The name-length code table T: the identity with these 12 disjoint pairs exchanged, so T is its
// own inverse. A stored length byte b decodes to T[255 - b].
inline constexpr std::array<std::array<uint8_t, 2>, 12> kNameLengthSwaps = {{
    {3, 200}, {7, 91}, {12, 250}, {19, 64}, {27, 143}, {33, 188},
    {45, 102}, {58, 221}, {76, 130}, {84, 169}, {97, 240}, {115, 177},
}};

constexpr std::array<uint8_t, 256> BuildNameLengthTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    for (const auto& p : kNameLengthSwaps) {
        t[p[0]] = p[1];
        t[p[1]] = p[0];
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> kNameLengthTable = BuildNameLengthTable();

inline uint8_t DecodeNameLength(uint8_t stored) { return kNameLengthTable[255 - stored]; }
inline uint8_t EncodeNameLength(uint8_t length) { return static_cast<uint8_t>(255 - kNameLengthTable[length]); }

inline uint8_t ScrambleNameByte(uint8_t b) { return static_cast<uint8_t>(~(b ^ kPackNameKey)); }
inline uint8_t UnscrambleNameByte(uint8_t b) { return static_cast<uint8_t>(static_cast<uint8_t>(~b) ^ kPackNameKey); }
std::string UnscrambleName(std::span<const uint8_t> stored);

// The form of a game file name that lookups use and the directory hash is taken of: ASCII letters
// lower-cased and "/" turned into "\" (both Shift-JIS aware: second bytes are left alone).
std::string PackLookupName(std::string_view name);
// Full 32-bit MurmurHash2 (seed 0) of PackLookupName(name).
uint32_t PackNameHash(std::string_view name);

// Low 16 bits of the CRC-32 of one block, as the repair record keeps them.
uint16_t RepairBlockCrc(std::span<const uint8_t> block);
// Number of repair blocks for n stored bytes.
inline uint64_t RepairBlockCount(uint64_t n) { return (n + kRepairBlockSize - 1) / kRepairBlockSize; }
// XOR of all blocks of data, each padded with zeros to kRepairBlockSize.
std::array<uint8_t, kRepairBlockSize> ComputeRepairParity(std::span<const uint8_t> data);
