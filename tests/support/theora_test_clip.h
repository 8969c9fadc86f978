// The three-colour Theora clip the movie tests decode: the top half shows red, then green, then blue
// (one colour per second of pictures), the bottom half stays grey, so both the time and the picture's
// orientation show in the decoded pixels.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/lib/theora_clip_writer.h"

namespace movie_test {

constexpr uint32_t kClipColours[3] = {0xFFE02020u, 0xFF20C020u, 0xFF2020E0u};  // 0xAARRGGBB
constexpr uint32_t kClipGrey = 0xFF808080u;

// The colour of the top half in picture `picture` of a clip at `fps` pictures per second.
inline uint32_t TopColour(int picture, int fps) { return kClipColours[(picture / fps) % 3]; }

inline std::vector<uint8_t> ThreeColourClip(int width, int height, int fps, int seconds = 3) {
    TheoraClipParams p;
    p.width = width;
    p.height = height;
    p.fpsNumerator = fps;
    p.frames = fps * seconds;
    p.quality = 56;
    return EncodeTheoraClip(p, [&](int frame, std::span<uint32_t> bgra) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bgra[static_cast<size_t>(y) * width + x] = y < height / 2 ? TopColour(frame, fps) : kClipGrey;
    });
}

// The channels of two 0xAARRGGBB values differ by at most `tolerance` each (lossy coding).
inline bool Near(uint32_t a, uint32_t b, int tolerance = 14) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance) return false;
    }
    return true;
}

}  // namespace movie_test
