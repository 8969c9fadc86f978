// Script lines that scripts hand to the tokenizer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/system/script_tokenizer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t bytes = 0;
    for (bool comment : {false, true})
        for (const ScriptToken& t : TokenizeScriptText(text, comment).tokens) bytes += t.text.size();
    if (bytes > 2 * size + 2) __builtin_trap();  // each byte is in at most one token, plus the CR tokens
    return 0;
}
