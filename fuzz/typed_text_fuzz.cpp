// What the desktop delivers as typed text, typed into a focused edit box: byte 0x08 stands for a
// Backspace, the rest is UTF-8 as the desktop gave it. The box keeps at most its limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/system/input_edit.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    ResetInputEdit();
    CreateInputEdit("", 0, 0, 100, 20);
    SetInputEditFocus(true);
    while (!input.empty()) {
        const size_t cut = input.find('\x08');
        InputEditTypeUtf8(input.substr(0, cut));
        if (cut == std::string_view::npos) break;
        InputEditBackspace();
        input.remove_prefix(cut + 1);
    }
    const std::string& text = CurrentInputEdit().text;
    if (text.size() > kInputEditLimit) __builtin_trap();
    if (GetInputEditText().size() > kInputEditReadBytes - 1) __builtin_trap();
    ResetInputEdit();
    return 0;
}
