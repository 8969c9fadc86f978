// qkt.qkn: format number, variable count and the value of reserved variable 124.
#include <cstddef>
#include <cstdint>

#include "script/script_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    ParseVariableCount({data, size});
    FreeScriptData();
    return 0;
}
