// A save file: the bounded reader, then every record it accepts loaded into variables of each kind
// and into a layer (the slot pack of DNO 1024 into the memory slots).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/save_data_fuzz_setup.h"
#include "script/save/save_file_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    save_fuzz::SetUpOnce();
    const std::span<const uint8_t> image(data, size);
    SaveDataFile index;
    if (ReadSaveFileIndex(image, index) != SaveReadResult::Ok) return 0;
    for (const SaveRecordView& r : index.records) save_fuzz::LoadEveryWay(image, r.dno, false);
    ClearMemorySlots();
    return 0;
}
