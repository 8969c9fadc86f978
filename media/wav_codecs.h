// Conversion of WAV data to 16-bit PCM: Microsoft ADPCM, IMA ADPCM, A-law and mu-law, 24- and 32-bit
// integer and 32- and 64-bit float samples (plain or inside WAVE_FORMAT_EXTENSIBLE), GSM 06.10 and
// MPEG audio (the last two through the platform's codec libraries). Functions over byte spans; output
// is signed 16-bit little-endian PCM, interleaved.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "media/wav_file.h"

// G.711 expansions to 16-bit linear.
int16_t ALawToLinear(uint8_t code);
int16_t MuLawToLinear(uint8_t code);

// One byte per sample; a trailing partial frame is dropped.
void DecodeG711(std::span<const uint8_t> data, uint16_t channels, bool aLaw, std::vector<uint8_t>& out);

struct ImaAdpcmLayout {
    uint16_t channels = 0;
    uint16_t blockAlign = 0;
    uint32_t samplesPerBlock = 0;  // frames per block, the header frame included
};

struct MsAdpcmCoef {
    int16_t coef1 = 0;
    int16_t coef2 = 0;
};

struct MsAdpcmLayout {
    uint16_t channels = 0;
    uint16_t blockAlign = 0;
    uint32_t samplesPerBlock = 0;  // frames per block, the two header frames included
    std::vector<MsAdpcmCoef> coefs;
};

// Layouts from a WAV format; false when the format is not one the decoder takes (channels other than
// 1 or 2, bits other than 4, a block too small for its headers, missing coefficients). The frames per
// block are those the block can hold, or fewer when the format says so.
bool ImaAdpcmLayoutOf(const WavFormat& format, ImaAdpcmLayout& out);
bool MsAdpcmLayoutOf(const WavFormat& format, MsAdpcmLayout& out);

// Decode whole blocks; a final short block yields the frames its complete bytes hold. An MS ADPCM block
// that names a predictor outside the coefficient table ends the data.
void DecodeImaAdpcm(std::span<const uint8_t> data, const ImaAdpcmLayout& layout, std::vector<uint8_t>& out);
void DecodeMsAdpcm(std::span<const uint8_t> data, const MsAdpcmLayout& layout, std::vector<uint8_t>& out);

// Uncompressed samples wider (or other) than the device plays.
enum class LinearSampleKind : uint8_t { kUnsigned8, kSigned16, kSigned24, kSigned32, kFloat32, kFloat64 };

// To 16 bits, rounding to nearest (halves upward) and clipping. Floats scale by 32768, so every 16-bit
// value comes back from float unchanged; NaN gives 0.
int16_t Signed24To16(int32_t v);
int16_t Signed32To16(int32_t v);
int16_t FloatTo16(double v);

// Whole frames of `channels` samples of the kind; a trailing partial frame is dropped.
void DecodeLinear(std::span<const uint8_t> data, LinearSampleKind kind, uint16_t channels, std::vector<uint8_t>& out);

// The sub-format of a WAVE_FORMAT_EXTENSIBLE format: kWaveFormatPcm or kWaveFormatFloat when its extra
// bytes carry the standard GUID of one of them, else 0.
uint16_t ExtensibleSubFormat(const WavFormat& format);

// The longest converted PCM: the channel counts its positions in signed 32-bit bytes.
constexpr size_t kMaxConvertedPcmBytes = 0x7FFFFFFC;

// Converts the WAV's data to 16-bit PCM of the same channels and rate (8- and 16-bit PCM is copied as
// it is). kWavErrNoPcmFormat for any other tag or unusable codec parameters, kWavErrBadFormat for a
// channel count or rate the device cannot play, kWavErrNoMemory when the output cannot be allocated
// or would pass kMaxConvertedPcmBytes (known from the format and the data size before anything is
// decoded; MPEG audio from a scan of its frame headers). The output is allocated once.
int ConvertWavToPcm16(const WavImage& wav, std::vector<uint8_t>& pcm, WavFormat& pcmFormat);
