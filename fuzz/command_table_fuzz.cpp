// qkc.qkn: the command table parser on any bytes.
#include <cstddef>
#include <cstdint>

#include "script/command_table.h"
#include "fuzz/fuzz_support.h"

// Parses any bytes as a command table and, when the parse returns 0, queries the value type, check
// code and argument name of every slot and argument id.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    CommandTable table;
    if (ParseCommandTable({data, size}, table) == 0) {
        for (int slot = 0; slot < kCommandSlotCount; ++slot)
            for (int id = 0; id < kArgumentIdCount; ++id)
                (void)(table.ValueType(slot, id) + table.CheckCode(slot, id) + table.ArgumentName(slot, id).size());
    }
    return 0;
}
