// RIFF WAV images in memory: the chunk walk, the format chunk and the data chunk. Pure functions over
// the file's bytes; nothing is copied.
#pragma once
#include <cstdint>
#include <span>

constexpr uint16_t kWaveFormatPcm = 0x0001;
constexpr uint16_t kWaveFormatMsAdpcm = 0x0002;
constexpr uint16_t kWaveFormatFloat = 0x0003;
constexpr uint16_t kWaveFormatALaw = 0x0006;
constexpr uint16_t kWaveFormatMuLaw = 0x0007;
constexpr uint16_t kWaveFormatImaAdpcm = 0x0011;
constexpr uint16_t kWaveFormatGsm610 = 0x0031;
constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;  // the real format is the sub-format in the extra bytes

// Sample rates the sound device plays.
constexpr uint32_t kWavMinRate = 100;
constexpr uint32_t kWavMaxRate = 200000;

// Results. The sound channel passes them on as its load result; nobody shows them.
constexpr int kWavOk = 0;
constexpr int kWavErrNotRiff = -10040;     // no "RIFF" chunk at the start
constexpr int kWavErrNotWave = -10050;     // a RIFF form other than "WAVE"
constexpr int kWavErrNoFormat = -10060;    // no "fmt " chunk
constexpr int kWavErrBadFormat = -10070;   // a "fmt " chunk too short, or PCM the device cannot play
constexpr int kWavErrNoData = -10080;      // no "data" chunk after the "fmt " chunk
constexpr int kWavErrNoPcmFormat = -10200; // a format tag (or its parameters) no converter takes
constexpr int kWavErrNoMemory = -10220;    // the converted PCM could not be allocated

struct WavFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    // The codec's own bytes after the 18-byte header (cbSize of them, cut to what the chunk holds).
    std::span<const uint8_t> extra;
};

struct WavImage {
    WavFormat format;
    std::span<const uint8_t> data;  // the "data" chunk, cut to the bytes present in the file
    uint64_t dataOffset = 0;        // where it starts in the file
    uint64_t declaredDataBytes = 0; // the chunk's own size field
};

// Finds "fmt " and, after it, "data" among the top-level chunks of the RIFF form. The walk stays inside
// both the RIFF size and the file, in 64-bit offsets, each chunk padded to an even size. A PCM format
// must be playable as it stands or after conversion: 1 or 2 channels, 8, 16, 24 or 32 bits,
// blockAlign = channels x bits / 8 and a rate of kWavMinRate..kWavMaxRate. Other tags are left to
// ConvertWavToPcm16.
int OpenWavImage(std::span<const uint8_t> file, WavImage& out);

// True for a PCM format that the sound device accepts as it stands (8 or 16 bits).
bool IsPlayablePcmFormat(const WavFormat& format);
// True for a PCM format that plays once ConvertWavToPcm16 has made it 16-bit (24 or 32 bits).
bool IsWidePcmFormat(const WavFormat& format);
