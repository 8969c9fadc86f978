/*
 * Thin wrappers over libwebp. WebpReadInfo checks that a file is a still picture and reads its
 * size, so the caller can prepare a buffer for WebpDecodeBgraInto. WebpEncodeBgra encodes BGRA
 * pixels, lossy or lossless, into a vector through a writer callback.
 */
#include "platform/pictures/webp_codec.h"

#include <cstddef>

#include <webp/decode.h>
#include <webp/encode.h>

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
    // The size is taken in size_t so stride x height does not wrap int; WebPDecodeBGRAInto returns
    // null when the picture does not fit this buffer or does not decode.
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    return WebPDecodeBGRAInto(file.data(), file.size(), pixels, size, stride) != nullptr;
}

namespace {

// WebPEncode calls this for each piece of output; appending to the vector in custom_ptr and
// returning 1 lets encoding go on.
int WriteToVector(const uint8_t* data, size_t size, const WebPPicture* picture) {
    auto* out = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
    out->insert(out->end(), data, data + size);
    return 1;
}

}  // namespace

bool WebpEncodeBgra(const uint8_t* bgra, int width, int height, int quality, std::vector<uint8_t>& out) {
    out.clear();
    if (!bgra || width <= 0 || height <= 0 || quality < -1 || quality > 100) return false;
    WebPConfig config;
    if (!WebPConfigInit(&config)) return false;
    if (quality < 0) {
        config.lossless = 1;
        config.exact = 1;
    } else {
        config.quality = static_cast<float>(quality);
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return false;
    // Lossless encoding works from ARGB pixels and lossy encoding from YUV, so the picture's
    // storage follows the mode.
    picture.use_argb = config.lossless;
    picture.width = width;
    picture.height = height;
    if (!WebPPictureImportBGRA(&picture, bgra, width * 4)) {
        WebPPictureFree(&picture);
        return false;
    }
    picture.writer = WriteToVector;
    picture.custom_ptr = &out;
    const bool ok = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    if (!ok) out.clear();
    return ok && !out.empty();
}
