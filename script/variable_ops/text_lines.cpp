/*
 * Splits a loaded text file into lines and stores them in a script string array. SplitTextLines
 * walks the bytes once, building each line and passing it to a callback. It returns how many lines
 * it passed and the line it held when it stopped. CmdLoadTextLines loads the file, bounds the walk
 * by the array's first dimension and stores through StoreStringElement.
 */
#include "script/variable_ops/text_lines.h"

#include <algorithm>

#include "core/base/lead_byte.h"
#include "core/files/file_loader.h"
#include "script/argument_fetch.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"

namespace {
constexpr int kArgFile = 0, kArgArray = 1, kArgClearMessage = 2;
constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
}  // namespace

TextLinesEnd SplitTextLines(std::span<const uint8_t> bytes, uint64_t lineLimit,
                            const std::function<void(size_t, std::string_view)>& onLine) {
    // The file's bytes and then CR LF, without copying the file.
    const size_t n = bytes.size() + 2;
    // The appended CR LF makes the last line end at a break, so it is always handed out; example:
    // "ab" hands "ab" plus CR at index 0 and returns with rest empty.
    auto at = [&](size_t i) -> uint8_t { return i < bytes.size() ? bytes[i] : (i == bytes.size() ? kCr : kLf); };
    TextLinesEnd end;
    std::string line;
    line.reserve(256);
    for (size_t i = 0; i < n;) {
        const uint8_t b = at(i);
        if (b == kCr || b == kLf) {
            // At the limit, the walk stops and the pending line, without its CR, is left for rest.
            if (end.lines >= lineLimit) break;
            line += static_cast<char>(kCr);
            onLine(end.lines++, line);
            line.clear();
            // CR LF counts as one break; CR CR gives two lines, the second one empty.
            i += (b == kCr && i + 1 < n && at(i + 1) == kLf) ? 2 : 1;
            continue;
        }
        // The line's characters up to its break, appended at once; a lead byte takes the byte after
        // it, whatever it is. keep ends after the last whole character that fits the line's room.
        size_t j = i, keep = i;
        while (j < n) {
            const uint8_t c = at(j);
            if (c == kCr || c == kLf) break;
            j += IsLeadByte(c) && j + 1 < n ? 2 : 1;
            if (j - i <= kTextLineMaxBytes) keep = j;
        }
        // keep past the file's end means a lead byte at the end took the appended CR; those bytes
        // exist only through at, so they are copied one by one.
        if (keep <= bytes.size()) {
            line.append(reinterpret_cast<const char*>(bytes.data()) + i, keep - i);
        } else {
            for (size_t k = i; k < keep; ++k) line += static_cast<char>(at(k));
        }
        i = j;
    }
    end.rest = std::move(line);
    return end;
}

int CmdLoadTextLines() {
    if (FetchCommandArgs(kSlotLoadTextLines) != 0) return -1;
    std::string name = AsciiLowerSjis(g_CommandArgs.Text(kArgFile));
    std::replace(name.begin(), name.end(), '/', '\\');
    FileBuffer file;
    if (LoadFile(file, name, 1, 1) != 0) return -1;

    const ArgPosition* array = g_CommandArgs.Find(kArgArray);
    const uint32_t var = array ? array->variable : kNoVariable;
    VarShape shape;
    // With no array argument, the number is kNoVariable, no shape is found and the limit is 0.
    const uint64_t limit = VarShapeOf(var, shape) ? shape.dims[0] : 0;
    const TextLinesEnd end = SplitTextLines(
        file.bytes(), limit, [var](size_t index, std::string_view line) { StoreStringElement(var, index, line); });
    file.FreeData();
    StoreStringElement(var, static_cast<int64_t>(end.lines), end.rest);
    StoreStringElement(var, static_cast<int64_t>(end.lines) + 1, {});

    if (g_CommandArgs.Present(kArgClearMessage) && g_CommandArgs.Value(kArgClearMessage) == 1) {
        if (const auto clear = GetInterpreterHost().clearMessageText) clear();
    }
    return 0;
}
