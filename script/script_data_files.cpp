/*
 * Reads a game file through the file loader and returns a copy of its bytes, or nothing if loading
 * fails.
 */
#include "script/script_data_files.h"

#include "core/files/file_loader.h"

std::optional<std::vector<uint8_t>> ReadScriptDataFile(std::string_view gamePath, bool report) {
    FileBuffer buffer;
    if (LoadFile(buffer, gamePath, report ? 1 : 0, 1) != 0) return std::nullopt;
    const std::span<const uint8_t> bytes = buffer.bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
