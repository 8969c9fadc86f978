// The constant folder that resolves label names while a script body loads (and serves until the
// evaluator plugs itself in): byte 0 picks the mode (3 or 4) and constant-only mode; the rest is the
// expression byte code.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_support.h"
#include "script/constant_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (size == 0) return 0;
    std::string out;
    (void)EvalConstantExprText(std::span(data + 1, size - 1), 3 + (data[0] & 1), (data[0] & 2) != 0, out);
    return 0;
}
