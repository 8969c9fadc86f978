// Where the picture wrappers put decoded pixels. The wrappers know nothing of the engine's pixel
// blocks: after reading a picture's size they ask the caller for a destination of height rows of
// width x 4 bytes (BGRA, rows top-down, stride width x 4). The caller may refuse by returning null,
// for instance when the size is over its limits; the wrapper then stops without touching anything.
#pragma once
#include <cstdint>

struct PictureTarget {
    void* context = nullptr;
    uint8_t* (*allocate)(void* context, int width, int height) = nullptr;
};
