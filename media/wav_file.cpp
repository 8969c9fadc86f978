/*
 * Parses a RIFF WAVE image held in memory into a format record and a span over its sample bytes.
 * OpenWavImage walks the top-level chunks and keeps the first "fmt " chunk and the first "data"
 * chunk after it. It then hands the format chunk to ReadFormat and, for PCM, checks the result
 * through the two predicates built on IsPcmOfBits. Sizes that run past the file are cut to the
 * bytes present, and the declared data size is kept alongside.
 */
#include "media/wav_file.h"

#include <algorithm>
#include <cstring>

#include "core/base/byte_reader.h"

namespace {

constexpr uint64_t kRiffHeaderBytes = 12;  // "RIFF", size, form
constexpr uint64_t kChunkHeaderBytes = 8;  // id, size
constexpr uint64_t kMinFormatBytes = 14;   // tag, channels, rate, average bytes, block alignment
// The minimum fields plus bitsPerSample and the extra-byte count, two bytes each.
constexpr uint64_t kFormatHeaderBytes = 18;

// Callers make sure four bytes at `at` lie inside the file.
bool IsId(std::span<const uint8_t> file, uint64_t at, const char* id) {
    return std::memcmp(file.data() + at, id, 4) == 0;
}

struct Chunk {
    bool found = false;
    uint64_t body = 0;      // offset of the chunk's bytes
    uint64_t declared = 0;  // its size field
};

// Reads the format fields present in the chunk; a field past the chunk's end reads as 0, as in a
// zeroed record that the chunk was copied into.
bool ReadFormat(std::span<const uint8_t> file, const Chunk& fmt, WavFormat& out) {
    // body never passes the file's end, because the walk only takes a chunk whose 8-byte header
    // fits, so this subtraction cannot wrap.
    const uint64_t present = std::min<uint64_t>(fmt.declared, file.size() - fmt.body);
    if (present < kMinFormatBytes) return false;
    // Zero-filled, so a 16-byte chunk reads its extra-byte count as 0, and a 14-byte chunk reads
    // bitsPerSample as 0 too.
    uint8_t header[kFormatHeaderBytes] = {};
    const size_t take = static_cast<size_t>(std::min<uint64_t>(present, kFormatHeaderBytes));
    std::memcpy(header, file.data() + fmt.body, take);
    ByteReader r(header, sizeof header);
    uint16_t extraBytes = 0;
    r.u16(out.formatTag);
    r.u16(out.channels);
    r.u32(out.samplesPerSec);
    r.u32(out.avgBytesPerSec);
    r.u16(out.blockAlign);
    r.u16(out.bitsPerSample);
    r.u16(extraBytes);
    out.extra = {};
    if (out.formatTag != kWaveFormatPcm && present > kFormatHeaderBytes) {
        // For example, a 20-byte chunk whose count says 32 yields 2 extra bytes.
        const uint64_t extra = std::min<uint64_t>(extraBytes, present - kFormatHeaderBytes);
        out.extra = file.subspan(static_cast<size_t>(fmt.body + kFormatHeaderBytes), static_cast<size_t>(extra));
    }
    return true;
}

bool IsPcmOfBits(const WavFormat& f, uint16_t bitsA, uint16_t bitsB) {
    if (f.formatTag != kWaveFormatPcm) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != bitsA && f.bitsPerSample != bitsB) return false;
    // For example, stereo 16-bit needs blockAlign 2 x 16 / 8 = 4.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    return f.samplesPerSec >= kWavMinRate && f.samplesPerSec <= kWavMaxRate;
}

}  // namespace

bool IsPlayablePcmFormat(const WavFormat& f) { return IsPcmOfBits(f, 8, 16); }
bool IsWidePcmFormat(const WavFormat& f) { return IsPcmOfBits(f, 24, 32); }

int OpenWavImage(std::span<const uint8_t> file, WavImage& out) {
    // On the early errors out keeps its defaults; once ReadFormat succeeds, later errors leave the
    // parsed format in out.format.
    out = {};
    if (file.size() < kRiffHeaderBytes || !IsId(file, 0, "RIFF")) return kWavErrNotRiff;
    if (!IsId(file, 8, "WAVE")) return kWavErrNotWave;
    // For example, a RIFF size of 100 in a 50-byte file gives riffEnd 50.
    const uint64_t riffEnd = std::min<uint64_t>(kChunkHeaderBytes + LoadLe32(file.data() + 4), file.size());

    Chunk fmt, data;
    uint64_t at = kRiffHeaderBytes;
    // The walk stops at the first accepted data chunk, so chunks after it are never examined.
    while (at + kChunkHeaderBytes <= riffEnd && !data.found) {
        const uint64_t size = LoadLe32(file.data() + at + 4);
        const Chunk here{true, at + kChunkHeaderBytes, size};
        if (!fmt.found && IsId(file, at, "fmt ")) {
            fmt = here;
        } else if (fmt.found && IsId(file, at, "data")) {
            data = here;
        }
        // Odd sizes take one pad byte; 64-bit offsets keep a size near 2^32 from wrapping.
        at += kChunkHeaderBytes + size + (size & 1);
    }
    if (!fmt.found) return kWavErrNoFormat;
    if (!ReadFormat(file, fmt, out.format)) return kWavErrBadFormat;
    if (!data.found) return kWavErrNoData;
    // Non-PCM tags pass here unchecked.
    if (out.format.formatTag == kWaveFormatPcm && !IsPlayablePcmFormat(out.format) && !IsWidePcmFormat(out.format)) {
        return kWavErrBadFormat;
    }

    const uint64_t present = std::min<uint64_t>(data.declared, file.size() - data.body);
    out.data = file.subspan(static_cast<size_t>(data.body), static_cast<size_t>(present));
    out.dataOffset = data.body;
    out.declaredDataBytes = data.declared;
    return kWavOk;
}
