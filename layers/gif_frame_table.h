// The decoded frames of a GIF that a layer keeps for its later use.
#pragma once
#include <vector>

struct GifFrameTable {
    std::vector<int> frames;  // placeholder until the decoders' frame record lands
};
