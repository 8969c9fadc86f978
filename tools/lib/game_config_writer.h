// Writes the game configuration qkbin\qkcfg.qkn: the fields at their offsets, little-endian.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct GameConfigFields {
    int32_t screenWidth = 640;  // 0 with a height of 0: the primary screen's size
    int32_t screenHeight = 480;
    int32_t showOption = 1;     // 1: shown after the first frame
    std::array<uint8_t, 8> pictureExtensions{};
    std::array<uint8_t, 4> soundExtensions{};
    int32_t threadMode = 0;     // 1: frames on the game thread
    int32_t debugMode = 0;
    int32_t soundMode = 0;
    int32_t resizable = 0;
    int32_t framed = 1;
    int32_t spare = 0;
    int32_t diskFirstDevelopment = 0;
    int32_t diskFirstRelease = 0;
    std::string caption = " ";  // Shift-JIS, at most 128 bytes
};

std::vector<uint8_t> GameConfigBytes(const GameConfigFields& fields);
