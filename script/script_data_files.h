// How the script machine reads the compiled tables of qkbin. Every table is read whole by its game
// path ("qkbin\qkc.qkn"); the bytes then go to the table's parser.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Reads a game file whole. With report set, a file that cannot be found is reported as the file
// loader does (104060 with the name, fatal). nullopt when the file could not be read.
std::optional<std::vector<uint8_t>> ReadScriptDataFile(std::string_view gamePath, bool report);

// Loads the error texts qkbin\qke.qkn (a missing file is reported). 0, or -1 when it could not be read.
int LoadScriptErrorTexts();

// The primary screen's size, which stands in for a configured screen size of 0 x 0.
void QueryPrimaryScreenSize(int32_t& width, int32_t& height);
