// The two compression libraries the engine packs and unpacks with.
//
// The zlib-style pair keeps zlib's result codes: 0 success, -3 damaged data, -4 out of memory,
// -5 destination too small. The Snp pair is raw Snappy: 0 success, non-zero failure.
// All entry points may be called from several threads at once on different buffers.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kZlibOk = 0;
constexpr int kZlibDataError = -3;
constexpr int kZlibMemError = -4;
constexpr int kZlibBufError = -5;

// Unpacks zlib-format data. *dstLen: in the room, out the unpacked length.
int ZlibUnpack(uint8_t* dst, size_t* dstLen, const uint8_t* src, size_t srcLen);
// Packs into zlib format at level 0..9. *dstLen: in the room, out the packed length.
int ZlibPack(uint8_t* dst, size_t* dstLen, const uint8_t* src, size_t srcLen, int level);
// Room that always suffices for ZlibPack of n bytes (short inputs need more than n x 12 / 10).
size_t ZlibPackBound(size_t n);

// Largest packed length n bytes can give.
size_t SnpCompressedLength(size_t n);
int SnpCompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen);
int SnpUncompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen);
// The unpacked length recorded in packed data; non-zero when the data is not Snp data.
int SnpUncompressedLength(const uint8_t* src, size_t srcLen, size_t* outLen);
