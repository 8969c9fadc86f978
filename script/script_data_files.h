// How the script machine reads the compiled tables of qkbin: each table is read whole through the
// file loader by its game path ("qkbin\\qkc.qkn"), and the bytes go to the table's parser.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// LoadFile with locating on; report set reports a name no source has (104060, fatal). nullopt when
// the file could not be read.
std::optional<std::vector<uint8_t>> ReadScriptDataFile(std::string_view gamePath, bool report);
