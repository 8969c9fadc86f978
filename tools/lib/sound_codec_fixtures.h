// Sound fixtures made with the codec libraries' own encoders (libgsm, LAME), and reference decodes
// that call the decoders (libgsm, libmpg123) directly, for tests and benchmarks to compare with.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

// GSM 06.10 in the WAV layout: 65-byte blocks of 320 samples (8 kHz mono). The samples are padded
// with silence to whole blocks.
std::vector<uint8_t> EncodeGsmWav49(std::span<const int16_t> samples);
// Decodes whole 65-byte blocks with a fresh libgsm decoder, frame by frame.
std::vector<int16_t> ReferenceDecodeGsmWav49(std::span<const uint8_t> blocks);

// MPEG-1/2 Layer III at a constant bit rate, without a tag frame; interleaved samples, channels 1
// or 2. Empty on failure.
std::vector<uint8_t> EncodeMp3(std::span<const int16_t> samples, int channels, int rate, int kbps);
// Decodes with libmpg123 fed the whole stream at once, forced to 16-bit samples of the channels and
// rate given.
std::vector<int16_t> ReferenceDecodeMpeg(std::span<const uint8_t> stream, int channels, long rate);
