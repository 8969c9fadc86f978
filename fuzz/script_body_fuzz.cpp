// Script bodies: header, descrambling, the checks on every record, label pre-resolution through the
// constant folder, and kind-2 variables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/hash.h"
#include "script/script_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    AllocScriptTable(2);
    g_Variables.assign(1100, ScriptVariable{});
    for (const char* name : {"SYSTEM_START", "sub", "a", "b"})
        g_LabelTable.labels.push_back({name, MurmurHash2(name, 0), 0, 0, 0, 0});
    if (InstallScriptBody(0, {data, size}) == 1) {
        const LoadedScript& s = *g_ScriptList.scripts[0];
        for (uint32_t i = 0; i < s.commandCount; ++i)
            for (const ArgumentRecord& r : s.Args(i)) (void)s.ExpressionBytes(r);
    }
    FreeScriptData();
    return 0;
}
