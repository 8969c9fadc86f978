// qkt_list.qkn: the script list.
#include <cstddef>
#include <cstdint>

#include "script/script_data.h"
#include "fuzz/fuzz_support.h"

// Parses the fuzzed bytes as the script list and, when parsing returns 0, asks the file name for
// every index from 0 through Count(), then frees the script data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (ParseScriptList({data, size}) == 0)
        for (size_t n = 0; n <= g_ScriptList.Count(); ++n) (void)ScriptFileName(static_cast<int>(n)).size();
    FreeScriptData();
    return 0;
}
