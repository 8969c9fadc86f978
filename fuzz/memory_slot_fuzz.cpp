// The slot loader: a slot pack's 500 entries unpacked into the memory slots, then every record of
// every restored slot loaded into variables of each kind and into a layer, as from a slot.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/save_data_fuzz_setup.h"
#include "script/save/save_file_image.h"
#include "script/save/save_restore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    save_fuzz::SetUpOnce();
    SlotPackView slots;
    if (!ReadSlotPack({data, size}, slots) || LoadMemorySlots(slots) != 0) return 0;
    for (const MemorySaveSlot& slot : g_MemorySlots) {
        if (slot.data.empty()) continue;
        SaveDataFile index;
        if (ReadSaveFileIndex(slot.data, index) != SaveReadResult::Ok) continue;
        for (const SaveRecordView& r : index.records) save_fuzz::LoadEveryWay(slot.data, r.dno, true);
    }
    ClearMemorySlots();
    return 0;
}
