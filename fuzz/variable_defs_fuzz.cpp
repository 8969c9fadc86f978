// qkv.qkn: the variable definitions, and the variables they create at start-up and for script 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/script_data.h"
#include "fuzz/fuzz_support.h"

namespace {
// What InitVariables would allocate for the records it creates. The engine allows up to 4,000,000
// elements per variable; filling such arrays for every input would leave a run a few hundred inputs a
// second, and the fill is the same for 10,000 elements as for millions. Larger plans are parsed only.
constexpr size_t kMaxPlannedBytes = size_t{1} << 20;
size_t PlannedBytes(const VariableDefs& defs) {
    size_t total = 0;
    for (const VariableDef& d : defs.records) {
        uint64_t count = 1;
        for (uint8_t i = 0; i < d.dimCount; ++i) {
            const int32_t sizeValue = static_cast<int32_t>(d.dims[i]);
            count = sizeValue <= 0 ? 0 : count * static_cast<uint64_t>(sizeValue);
            if (count > 4000000) count = 0;
        }
        total += static_cast<size_t>(count) * (d.type == 3 ? 40 + d.stringLength : 8);
    }
    return total;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static const uint8_t header[] = {0, 0, 0, 0, 0x2B, 0x02, 0, 0, 0xD0, 0x07, 0, 0, 0, 0, 0, 0};  // 555, N = 2000
    ParseVariableCount(header);
    if (ParseVariableDefs({data, size}, g_VariableDefs) == 0 &&
        PlannedBytes(g_VariableDefs) < kMaxPlannedBytes) {
        InitVariables(-1);
        InitVariables(0);
    }
    FreeScriptData();
    return 0;
}
