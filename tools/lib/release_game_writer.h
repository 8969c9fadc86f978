// Writes a small released game for tests and benchmarks: the engine settings qkcfg.dat and a pack
// "data.qkp" holding the compiled tables of a script that waits in a loop. A pack that holds
// qkbin\qkcfg.qkn is release data, so start-up looks for no script compiler.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/system/settings.h"

// The 32 integers of qkcfg.dat that leave every engine switch at its default: 1 at indexes 0 to 4
// (movie option, SSE, SSE2 and the pre-load queue, multi-threaded drawing) and 14 (dithering of
// 16-bit textures), 0 elsewhere.
std::array<int32_t, kSettingsIntegers> DefaultEngineSettingsValues();

// Writes folder/qkcfg.dat with the default engine settings above. An existing file is kept (true,
// *kept set) so that an author's settings survive a rebuild.
bool WriteDefaultEngineSettings(const std::string& folder, bool* kept = nullptr, std::string* error = nullptr);

// configLine: more ".config" settings of the assembler's text form, e.g. "thread=1". False (with a
// reason in *error) when the script does not assemble or a file cannot be written.
bool WriteReleaseGame(const std::string& folder, std::string_view configLine = "", std::string* error = nullptr);
// The same with the script's lines after the label SYSTEM_START (assembler text, one or more lines).
bool WriteReleaseGameWithScript(const std::string& folder, std::string_view configLine, std::string_view startScript,
                                std::string* error = nullptr);
