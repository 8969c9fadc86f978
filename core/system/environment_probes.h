// Looks at the machine for scripts (the DirectX version they read), the start-up environment step,
// and the screen-saver preview's picture.
//
// DirectX does not exist here. The version reported is a constant: 9.0, what the probe finds on any
// machine with the version 9 runtime, since the renderer stands in for that device.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct DirectXVersion {
    int32_t major = 0;
    int32_t minor = 0;
    char letter = ' ';  // ' ', or 'a' / 'b'
};
DirectXVersion GetDirectXVersion();
// The value scripts read: (major x 256 + minor) x 256 + letter (a = 1 ... z = 26, a space 0), of
// which the upper 16 bits.
int32_t DirectXReservedValue(const DirectXVersion& version);

// The start-up environment step. The engine never writes "info.txt", so it deletes none: the file
// could be the game's own.
void WriteEnvironmentReport();

// ---- The screen-saver preview ----
// The picture is a bitmap file: a 14-byte file header, a 40-byte info header, bottom-up 24-bit rows
// padded to 4 bytes.
constexpr int32_t kPreviewMaxSide = 8192;
struct PreviewPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;  // top-down, 4 bytes a pixel, alpha 255
};
// Nothing when the bytes are not such a picture: another bit depth, compression, a size of 0 or
// above 8192, or rows that the bytes do not hold.
std::optional<PreviewPicture> ParsePreviewPicture(std::span<const uint8_t> bytes);
// The picture's bytes from the block appended to the program file: the size at O + 8, the bytes
// from O + 16. Empty when the file cannot be read, the size is 0, or the block does not hold it.
std::vector<uint8_t> ReadPreviewPicture(const std::string& programFile, uint32_t resOffset);
