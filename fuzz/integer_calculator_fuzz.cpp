// The math command's calculator reads texts that scripts build, also from files they read: any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "script/math/integer_calculator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    volatile int64_t value = EvalIntegerText(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)value;
    return 0;
}
