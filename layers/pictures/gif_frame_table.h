// The decoded frames of a GIF that a layer keeps for its later use.
#pragma once
#include <vector>

#include "layers/pictures/decoded_picture.h"

struct GifFrameTable {
    std::vector<GifFrame> frames;
};
