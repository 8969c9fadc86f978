/*
 * Lays out a frame-sequence file: a 32-byte header with the frame count, the alpha flag and three
 * caller values, then three tables of n 32-bit entries holding each frame's data offset, colour
 * size and alpha size, then each frame's colour bytes followed by its alpha bytes, all
 * XOR-scrambled. Numbers are little-endian, and header bytes 0 to 7 and 28 to 31 stay zero.
 */
#include "tools/lib/jpeg_sequence_writer.h"

#include <cstddef>

namespace {

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void AppendScrambled(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    // The key restarts for each frame's colour and alpha data and cycles through 16 to 31: byte 0
    // is XORed with 16, byte 15 with 31 and byte 16 with 16 again.
    for (size_t j = 0; j < bytes.size(); ++j) out.push_back(bytes[j] ^ static_cast<uint8_t>((j & 15) | 16));
}

}  // namespace

std::vector<uint8_t> BuildJpegSequence(const std::vector<JpegSequenceFrame>& frames, int32_t alphaFlag,
                                       const int32_t (&values)[3]) {
    const size_t n = frames.size();
    std::vector<uint8_t> out(32 + 12 * n, 0);
    PutLe32(out, 8, static_cast<uint32_t>(n));
    PutLe32(out, 12, static_cast<uint32_t>(alphaFlag));
    for (int i = 0; i < 3; ++i) PutLe32(out, 16 + 4 * i, static_cast<uint32_t>(values[i]));
    for (size_t i = 0; i < n; ++i) {
        // Taken before this frame's bytes are appended, so with two frames the first data starts
        // at 32 + 24 = 56; alpha data has no offset of its own and starts right after the colour
        // bytes.
        PutLe32(out, 32 + 4 * i, static_cast<uint32_t>(out.size()));
        PutLe32(out, 32 + 4 * (n + i), static_cast<uint32_t>(frames[i].colour.size()));
        PutLe32(out, 32 + 4 * (2 * n + i), static_cast<uint32_t>(frames[i].alpha.size()));
        AppendScrambled(out, frames[i].colour);
        AppendScrambled(out, frames[i].alpha);
    }
    return out;
}
