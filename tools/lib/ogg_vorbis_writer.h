// Ogg Vorbis encoder for fixtures: tests, benchmarks and the demo make their Ogg sounds with it.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

// Encodes interleaved signed 16-bit PCM (channels 1 or 2) as one logical Ogg Vorbis stream, VBR at
// the quality given (-0.1 .. 1.0). Empty on failure.
std::vector<uint8_t> EncodeOggVorbis(std::span<const int16_t> samples, int channels, long rate,
                                     float quality = 0.4f);
