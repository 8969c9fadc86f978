// qkl.qkn: the label table, then lookups that walk it from every bucket.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/script_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (ParseLabels({data, size}, 4, g_LabelTable) == 0) {
        for (const LabelRecord& label : g_LabelTable.labels) (void)FindLabel(label.name);
        for (int i = 0; i < 64; ++i) (void)FindLabel("L" + std::to_string(i));
    }
    FreeScriptData();
    return 0;
}
