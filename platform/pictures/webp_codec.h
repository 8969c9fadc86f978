// WebP decoding through libwebp (still pictures; lossy, lossless and with alpha).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

// True when libwebp can read the file's size and the file is a still picture (an animated file
// gives false); width and height are then set.
bool WebpReadInfo(std::span<const uint8_t> file, int& width, int& height);

// Decodes to BGRA, rows top-down, into a buffer of height rows of width x 4 bytes.
// False when the data does not decode; the buffer's contents are then undefined.
bool WebpDecodeBgraInto(std::span<const uint8_t> file, uint8_t* pixels, int width, int height);

// Encodes BGRA pixels (with their alpha): lossy at quality 0..100, lossless (colours under a
// transparent alpha kept exactly) when quality is -1. False, with out empty, when libwebp fails.
bool WebpEncodeBgra(const uint8_t* bgra, int width, int height, int quality, std::vector<uint8_t>& out);
