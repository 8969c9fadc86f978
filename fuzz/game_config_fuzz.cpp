// qkcfg.qkn: the game configuration.
#include <cstddef>
#include <cstdint>

#include "script/script_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameConfig config;
    ParseGameConfig({data, size}, {1280, 720}, config);
    return 0;
}
