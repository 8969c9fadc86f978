// GSM 06.10 full-rate speech as WAV files hold it (format tag 0x31): each 65-byte block carries two
// 160-sample frames packed back to back, the layout libgsm calls WAV49.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

constexpr size_t kGsmWavBlockBytes = 65;
constexpr size_t kGsmWavBlockSamples = 320;

// Decodes the whole blocks of `data` (a trailing partial block is left alone) into
// blocks x kGsmWavBlockSamples signed 16-bit little-endian samples at the start of `out`, which holds
// at least that many bytes. One decoder runs through every block, as the frames depend on those before
// them. False when libgsm cannot make a decoder or `out` is too small.
bool GsmWavDecode(std::span<const uint8_t> data, std::span<uint8_t> out);
