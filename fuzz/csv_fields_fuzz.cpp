// Comma-separated files that scripts read into string arrays and count.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/system/csv_fields.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    for (const std::string& field : ReadCsvFields(file))
        if (field.size() > kCsvFieldMaxBytes) __builtin_trap();
    (void)CountCsvFields(file);
    return 0;
}
