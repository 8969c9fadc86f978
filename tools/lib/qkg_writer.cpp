/*
 * Builds a QKG picture file from top-down BGRA pixels. EncodeQkg splits the rows into two parts
 * and PackPart compresses each part separately with the chosen codec. It then writes a 56-byte
 * header holding width, height, codec and each part's unpacked and packed byte counts, followed by
 * the two packed parts in order. A failure in either part makes the whole result empty.
 */
#include "tools/lib/qkg_writer.h"

#include <cstring>

#include "platform/compression/compression.h"
#include "tools/lib/picture_encoders.h"

namespace {

// Stores the low 32 bits of v little-endian at out[at] to out[at + 3]; out must already be that
// long, and a negative v keeps its two's-complement bits.
void PutLe32(std::vector<uint8_t>& out, size_t at, int64_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

// An empty part succeeds with empty output and calls no library, so part1Rows equal to height
// leaves part 2 empty. Codec 3 needs width and rows because lossless WebP encodes a picture, not a
// byte stream.
bool PackPart(int32_t codec, int32_t width, int32_t rows, const uint8_t* src, size_t n, std::vector<uint8_t>& out) {
    out.clear();
    if (n == 0) return true;
    switch (codec) {
        case 0: out.assign(src, src + n); return true;
        case 1: {
            // The buffer is sized to the worst-case bound first and then shrunk to the length the
            // packer reports.
            size_t len = ZlibPackBound(n);
            out.resize(len);
            if (ZlibPack(out.data(), &len, src, n, 6) != 0) return false;
            out.resize(len);
            return true;
        }
        case 2: {
            size_t len = SnpCompressedLength(n);
            out.resize(len);
            if (SnpCompress(src, n, out.data(), &len) != 0) return false;
            out.resize(len);
            return true;
        }
        case 3:
            out = EncodeWebpLossless(width, rows, std::vector<uint8_t>(src, src + n));
            return !out.empty();
        default: return false;
    }
}

}  // namespace

std::vector<uint8_t> EncodeQkg(int32_t width, int32_t height, const std::vector<uint8_t>& bgra, int32_t codec,
                               int32_t part1Rows) {
    // Example: height 5 gives part 1 three rows and part 2 two rows.
    if (part1Rows < 0) part1Rows = (height + 1) / 2;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const int32_t rows[2] = {part1Rows, height - part1Rows};
    std::vector<uint8_t> packed[2];
    size_t offset = 0;
    for (int i = 0; i < 2; ++i) {
        const size_t n = rowBytes * static_cast<size_t>(rows[i]);
        // offset advances by each part's byte count, so part 2 starts right after part 1's rows in
        // bgra.
        if (!PackPart(codec, width, rows[i], bgra.data() + offset, n, packed[i])) return {};
        offset += n;
    }
    std::vector<uint8_t> out(56, 0);
    // Copies four bytes, the three letters and the string's terminating zero; header bytes not
    // written below stay 0.
    std::memcpy(out.data(), "QKG", 4);
    PutLe32(out, 4, width);
    PutLe32(out, 8, height);
    PutLe32(out, 16, codec);
    // Unpacked size of a part is rowBytes times its rows; for example width 10 and 3 rows give 40
    // × 3 = 120.
    PutLe32(out, 32, static_cast<int64_t>(rowBytes * rows[0]));
    PutLe32(out, 36, static_cast<int64_t>(packed[0].size()));
    PutLe32(out, 48, static_cast<int64_t>(rowBytes * rows[1]));
    PutLe32(out, 52, static_cast<int64_t>(packed[1].size()));
    for (auto& p : packed) out.insert(out.end(), p.begin(), p.end());
    return out;
}
