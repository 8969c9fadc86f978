// Hashes used by the object trees, labels and packs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// MurmurHash2 (32-bit, m = 0x5bd1e995, r = 24) of a byte run with a seed.
uint32_t MurmurHash2(const void* data, size_t len, uint32_t seed);
inline uint32_t MurmurHash2(std::string_view s, uint32_t seed = 0) { return MurmurHash2(s.data(), s.size(), seed); }

// Reflected CRC-32 (polynomial 0xEDB88320). Chain calls by passing the previous result as crc.
uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc = 0);
