#include "platform/pictures/webp_codec.h"

#include <cstddef>

#include <webp/decode.h>

bool WebpReadInfo(std::span<const uint8_t> file, int& width, int& height) {
    int w = 0;
    int h = 0;
    if (!WebPGetInfo(file.data(), file.size(), &w, &h) || w <= 0 || h <= 0) return false;
    width = w;
    height = h;
    return true;
}

bool WebpDecodeBgraInto(std::span<const uint8_t> file, uint8_t* pixels, int width, int height) {
    const int stride = width * 4;
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    return WebPDecodeBGRAInto(file.data(), file.size(), pixels, size, stride) != nullptr;
}
