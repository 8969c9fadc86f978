// The screen-saver preview picture from the block appended to the program file.
#include <cstddef>
#include <cstdint>

#include "core/system/environment_probes.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (std::optional<PreviewPicture> p = ParsePreviewPicture({data, size}))
        if (p->bgra.size() != size_t(p->width) * size_t(p->height) * 4) __builtin_trap();
    return 0;
}
