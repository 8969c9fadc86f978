// Movie fixtures for the main-window movie's tests and fuzz seeds, made with the codec libraries' own
// encoders (FFmpeg's MPEG-1 and MP2 encoders and muxers, LAME, libjpeg, libtheora). Each returns the
// file's bytes, or an empty vector on failure.
#pragma once
#include <cstdint>
#include <vector>

// What the tests listen and look for.
constexpr double kFixtureToneHz = 440.0;
constexpr int kFixtureSmallWidth = 32, kFixtureSmallHeight = 24;
constexpr int kFixtureSmallPictures = 24;       // in oversize_frames.avi, around its 8200x16 picture
constexpr int kFixtureHugeSide = 9000;          // its last picture
constexpr double kFixtureRateChangeSeconds = 1.0;
// numbered_pictures.mpg: pictures that show their number, with a tone from the start to the end.
constexpr int kFixtureNumberedFps = 25;
constexpr int kFixtureNumberedPictures = 75;
constexpr int kFixtureNumberedWidth = 160, kFixtureNumberedHeight = 120;
constexpr int kFixtureNumberBits = 7;  // white or black squares, lowest bit first
// The centre of bit b's square, in pixels.
constexpr int FixtureNumberBitX(int b) { return 24 + 16 * b; }
constexpr int kFixtureNumberBitY = 56;

std::vector<uint8_t> MakeStereoToMonoMpeg();
std::vector<uint8_t> MakeNumberedPicturesMpeg();
std::vector<uint8_t> MakeStereoToMonoMp3();
std::vector<uint8_t> MakeRateChangeMp3();
// The last picture is a whole 9000 x 9000 JPEG, or (for seeds) only says it is that large.
std::vector<uint8_t> MakeOversizeMjpeg(bool wholeHugeLast);
std::vector<uint8_t> MakeTheoraClip();
