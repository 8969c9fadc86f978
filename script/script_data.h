// STAND-IN until the script-data branch lands: the records of its script data header that the
// interpreter reads (game configuration, script list), without the loaders.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/loaded_script.h"

constexpr size_t kPictureExtensionSlots = 8;
constexpr size_t kSoundExtensionSlots = 4;

struct GameConfig {
    int32_t screenWidth = 0;   // the main window's logical size
    int32_t screenHeight = 0;
    uint8_t showOption = 0;    // 1: the frame loop shows the main window after its first frame
    std::array<uint8_t, kPictureExtensionSlots> pictureExtensions{};  // codes in trial order
    std::array<uint8_t, kSoundExtensionSlots> soundExtensions{};
    uint8_t threadMode = 0;    // 0 frames on the main thread, 1 on the game thread
    uint8_t debugMode = 0;
    uint8_t soundMode = 0;
    uint8_t resizable = 0;
    uint8_t framed = 0;
    uint8_t spareByte = 0;     // kept, read by nothing
    uint8_t diskFirstDevelopment = 0;
    uint8_t diskFirstRelease = 0;
    std::string caption;       // Shift-JIS, at most 128 bytes; never empty (" " stands for none)
    int32_t textureWidth = 0;  // Direct3D texture size: smallest of 256..2048 covering the screen, or 4096
    int32_t textureHeight = 0;
};

extern GameConfig g_GameConfig;

struct ScriptList {
    std::vector<std::string> names;   // by script number; "" where the list names none
    std::vector<uint32_t> values;     // by list position
    std::vector<std::unique_ptr<LoadedScript>> scripts;  // by script number, null until first loaded
    size_t Count() const { return names.size(); }
};

extern ScriptList g_ScriptList;

// Game path of the script name of a script number, or "" when it has none.
std::string_view ScriptFileName(int scriptNumber);
