// Command 98: reads a text file into a string array, one line per element.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

constexpr int kSlotLoadTextLines = 98;
// A line keeps at most this many bytes (cut at a character boundary); its CR makes 4095.
constexpr size_t kTextLineMaxBytes = 4094;

struct TextLinesEnd {
    size_t lines = 0;   // lines handed out
    std::string rest;   // the line being collected when the walk stopped (empty unless at the limit)
};

// Walks the bytes with a CR LF pair appended. Each line break (CR LF, a lone CR or a lone LF) hands
// the line so far, followed by one CR whatever the break was, to onLine with the index 0, 1, ...;
// at a break where the index has reached lineLimit the walk stops. Bytes join the line two at a time
// at a lead byte. A line longer than kTextLineMaxBytes keeps its first whole characters.
TextLinesEnd SplitTextLines(std::span<const uint8_t> bytes, uint64_t lineLimit,
                            const std::function<void(size_t index, std::string_view line)>& onLine);

// Command 98: id 0 the file name (ASCII letters lower-cased, "/" read as "\"), id 1 the string array,
// id 2 = 1 clears the message text afterwards. The lines fill elements 0 up to the size of the
// array's first dimension; after them the unfinished line and an empty text are stored (outside the
// array: nothing). -1 when the fetch or the load failed (the loader reported), else 0.
int CmdLoadTextLines();
