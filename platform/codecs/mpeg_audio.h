// MPEG audio (layers 1 to 3, as WAV files carry it with format tag 0x55) decoded through libmpg123.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

enum class MpegAudioStatus : uint8_t {
    kOk,         // the data was decoded to its end, or up to a frame the library gave up on
    kNoDecoder,  // the library cannot decode to the asked channels and rate, or could not start
    kTooLong,    // the output would pass the limit; nothing is kept
};

// Decodes the frames of `data` to interleaved signed 16-bit little-endian samples of `channels`
// (1 or 2) at `rate`: frames of another channel count or rate are converted by the library. Junk
// between frames is skipped as the library does. Appends to `out`; at most maxBytes bytes.
MpegAudioStatus MpegAudioDecode(std::span<const uint8_t> data, int channels, long rate, size_t maxBytes,
                                std::vector<uint8_t>& out);
