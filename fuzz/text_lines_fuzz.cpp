// Text files read into string arrays come from the game's data or from players. Byte 0 sets the line
// limit; every line then goes through the width and case changes the variable command applies.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "script/variable_ops/sjis_case_width.h"
#include "script/variable_ops/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (size == 0) return 0;
    const uint64_t limit = data[0];
    const TextLinesEnd end = SplitTextLines(std::span(data + 1, size - 1), limit, [](size_t, std::string_view line) {
        if (line.size() > kTextLineMaxBytes + 1) __builtin_trap();
        if (WidenSjis(line, 4095).size() > 4095) __builtin_trap();
        NarrowSjis(line);
        Cp932Upper(line);
        Cp932Lower(line);
        AsciiUpperSjis(line);
    });
    if (end.lines > limit || end.rest.size() > kTextLineMaxBytes) __builtin_trap();
    return 0;
}
