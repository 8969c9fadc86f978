// Decodes arbitrary bytes as a QKG picture, its parts unpacked on two workers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/threads/worker_pool.h"
#include "fuzz/fuzz_support.h"
#include "layers/pictures/qkg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static const bool ready = [] {
        InstallQkgDecoder();
        std::atexit([] { StopWorkerThreads(); });  // joined before the pool's records go
        return StartWorkerThreads(2) == 0;
    }();
    (void)ready;
    DecodedPicture picture;
    DecodeReport report;
    DecodeQkg(std::span<const uint8_t>(data, size), "fuzz", picture, report);
    return 0;
}
