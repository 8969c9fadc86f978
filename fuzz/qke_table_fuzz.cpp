// Feeds arbitrary bytes to the qke.qkn reader and looks every kept text up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/errors/error_report.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    size_t pairs = SetErrorTextFile(std::vector<uint8_t>(data, data + size));
    for (int32_t code = 100000; code < 100000 + static_cast<int32_t>(pairs) + 2; ++code) (void)GetErrorText(code);
    (void)FormatError(101000, 0);
    return 0;
}
