// Conversion of compressed WAV data to 16-bit PCM: Microsoft ADPCM, IMA ADPCM, A-law and mu-law.
// Pure functions over byte spans; output is signed 16-bit little-endian PCM, interleaved.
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

// Converts the WAV's data to 16-bit PCM of the same channels and rate (PCM is copied as it is).
// kWavErrNoPcmFormat for any other tag or unusable codec parameters, kWavErrBadFormat for a channel
// count or rate the device cannot play, kWavErrNoMemory when the output cannot be allocated.
int ConvertWavToPcm16(const WavImage& wav, std::vector<uint8_t>& pcm, WavFormat& pcmFormat);
