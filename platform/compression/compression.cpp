/*
 * Wraps libdeflate for zlib-format data and snappy-c for Snappy, mapping libdeflate's results onto
 * zlib's codes. Decompressors are cached one per thread for the thread's life. Each pack call
 * allocates and frees a compressor for its own level.
 */
#include "platform/compression/compression.h"

#include <libdeflate.h>
#include <snappy-c.h>

#include <memory>

namespace {
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One decompressor per thread: the file reader, the script thread and the workers unpack at once.
libdeflate_decompressor* ThreadDecompressor() {
    // Created on the first call in each thread and freed at thread exit; if allocation fails, the
    // null is kept, and every later unpack on that thread returns kZlibMemError.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    return d.get();
}
}  // namespace

int ZlibUnpack(uint8_t* dst, size_t* dstLen, const uint8_t* src, size_t srcLen) {
    libdeflate_decompressor* d = ThreadDecompressor();
    if (!d) return kZlibMemError;
    size_t out = 0;
    // Passing a length pointer lets the output be shorter than the room given.
    switch (libdeflate_zlib_decompress(d, src, srcLen, dst, *dstLen, &out)) {
    case LIBDEFLATE_SUCCESS: *dstLen = out; return kZlibOk;
    // On any failure *dstLen is left as the caller gave it.
    case LIBDEFLATE_INSUFFICIENT_SPACE: return kZlibBufError;
    default: return kZlibDataError;
    }
}

int ZlibPack(uint8_t* dst, size_t* dstLen, const uint8_t* src, size_t srcLen, int level) {
    // Levels outside 0..9 are refused before any allocation.
    if (level < 0 || level > 9) return -2;  // zlib's Z_STREAM_ERROR
    std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(level));
    if (!c) return kZlibMemError;
    size_t n = libdeflate_zlib_compress(c.get(), src, srcLen, dst, *dstLen);
    // libdeflate reports output that did not fit as a length of 0.
    if (n == 0) return kZlibBufError;
    *dstLen = n;
    return kZlibOk;
}

size_t ZlibPackBound(size_t n) {
    // libdeflate's bound for level 0 is the largest; it is independent of the compressor's level.
    return libdeflate_zlib_compress_bound(nullptr, n);
}

size_t SnpCompressedLength(size_t n) { return snappy_max_compressed_length(n); }

int SnpCompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen) {
    // Refuses up front whenever the room is below the worst case, even if the actual output would
    // have fit.
    if (*dstLen < snappy_max_compressed_length(srcLen)) return SNAPPY_BUFFER_TOO_SMALL;
    return snappy_compress(reinterpret_cast<const char*>(src), srcLen, reinterpret_cast<char*>(dst), dstLen);
}

int SnpUncompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen) {
    // *dstLen is the room on entry and the unpacked length on success.
    return snappy_uncompress(reinterpret_cast<const char*>(src), srcLen, reinterpret_cast<char*>(dst), dstLen);
}

int SnpUncompressedLength(const uint8_t* src, size_t srcLen, size_t* outLen) {
    return snappy_uncompressed_length(reinterpret_cast<const char*>(src), srcLen, outLen);
}
