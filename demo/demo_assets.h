// Pictures and sounds of the demo game, made by code so the repository carries no binary data.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Writes the demo's pictures and sounds into folder; false with a message on failure.
bool WriteDemoAssets(const std::filesystem::path& folder, std::string* error);

// The pieces, for tests that check what the demo shows.
std::vector<uint8_t> DemoBackgroundRgba(int width, int height);
std::vector<uint8_t> DemoNightRgba(int width, int height);
std::vector<uint8_t> DemoSpriteRgba(int size);
std::vector<uint8_t> DemoToneWav(double seconds, const std::vector<double>& frequencies, int rate);
// The same chord as 24-bit stereo in the extensible header, as sound editors write music.
std::vector<uint8_t> DemoToneWav24(double seconds, const std::vector<double>& frequencies, int rate);
std::vector<uint8_t> DemoScreenRgba(int width, int height);
// The handle that drags the window, and its size.
constexpr int kDemoGripWidth = 56, kDemoGripHeight = 14;
std::vector<uint8_t> DemoGripRgba(int width, int height);
// The layer movie: width x height at 30 pictures per second (Ogg Theora), and one of its pictures.
std::vector<uint8_t> DemoMovieClip(int width, int height, int frames);
void DemoMovieFrame(int frame, int width, int height, std::span<uint32_t> bgra);
