// QKG writer for fixtures and benchmarks: the picture's rows split into two parts, each packed with
// the codec on its own (0 raw, 1 zlib, 2 Snp, 3 lossless WebP).
#pragma once
#include <cstdint>
#include <vector>

// bgra: width x height pixels, rows top-down. part1Rows < 0 puts (height + 1) / 2 rows in part 1.
// Empty when a library failed.
std::vector<uint8_t> EncodeQkg(int32_t width, int32_t height, const std::vector<uint8_t>& bgra, int32_t codec,
                               int32_t part1Rows = -1);
