// Ogg Theora encoder for fixtures: tests, benchmarks and the demo make their layer movies with it.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct TheoraClipParams {
    int width = 0, height = 0;       // the picture; the coded frame is rounded up to 16
    int fpsNumerator = 30, fpsDenominator = 1;
    int frames = 0;
    int quality = 48;                // 0..63
    int keyframeInterval = 64;       // at most this many pictures between keyframes (power of two)
};

// Fills the BGRA picture (width x height, rows top first) of a frame.
using TheoraFrameSource = std::function<void(int frame, std::span<uint32_t> bgra)>;

// Encodes the frames as one Ogg Theora stream (4:2:0, BT.601 studio range). Empty on failure.
std::vector<uint8_t> EncodeTheoraClip(const TheoraClipParams& params, const TheoraFrameSource& source);
