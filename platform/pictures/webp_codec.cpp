#include "platform/pictures/webp_codec.h"

#include <cstddef>

#include <webp/decode.h>

bool WebpReadInfo(std::span<const uint8_t> file, int& width, int& height) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return false;
    // The still-picture decoder cannot draw an animation; its canvas size alone is no picture.
    if (features.has_animation || features.width <= 0 || features.height <= 0) return false;
    width = features.width;
    height = features.height;
    return true;
}

bool WebpDecodeBgraInto(std::span<const uint8_t> file, uint8_t* pixels, int width, int height) {
    const int stride = width * 4;
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    return WebPDecodeBGRAInto(file.data(), file.size(), pixels, size, stride) != nullptr;
}
