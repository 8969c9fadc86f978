// qkcfg.qkn: the game configuration.
#include <cstddef>
#include <cstdint>

#include "script/script_data.h"
#include "fuzz/fuzz_support.h"

// Parses any bytes as the game configuration, given a 1280 by 720 size, and discards the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    GameConfig config;
    ParseGameConfig({data, size}, {1280, 720}, config);
    return 0;
}
