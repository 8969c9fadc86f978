/*
 * Wraps libspng to read a PNG's header, decode it into memory supplied by a PictureTarget and
 * encode BGRA pixels as PNG. Both decoders go through OpenAndReadInfo, which creates the context,
 * bounds chunk memory and fills PngInfo. Decoding then checks the byte count, asks the target for
 * memory and swaps the channels in place. Encoding repacks the pixels into RGB or RGBA rows and
 * copies libspng's finished buffer into the caller's vector.
 */
#include "platform/pictures/png_codec.h"

#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <memory>

#include <spng.h>

namespace {

// Lets std::unique_ptr release the libspng context on every return path, early errors included.
struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

// Ancillary chunks are never used; bound what the library may hold for them (image data is not limited).
constexpr size_t kPngChunkLimit = 16u << 20;
constexpr size_t kPngChunkCacheLimit = 64u << 20;

// Only width and height complaints from the header are reported as a bad size; any other header
// error counts as not readable.
int MapHeaderError(int error) {
    switch (error) {
        case SPNG_EWIDTH:
        case SPNG_EHEIGHT:
        case SPNG_EUSER_WIDTH:
        case SPNG_EUSER_HEIGHT:
            return kPngBadSize;
        default:
            return kPngNotReadable;
    }
}

int OpenAndReadInfo(std::span<const uint8_t> file, SpngContext& ctx, PngInfo& info) {
    ctx.reset(spng_ctx_new(0));
    if (!ctx) return kPngNotReadable;
    spng_set_chunk_limits(ctx.get(), kPngChunkLimit, kPngChunkCacheLimit);
    if (spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0) return kPngNotReadable;
    spng_ihdr ihdr{};
    if (int error = spng_get_ihdr(ctx.get(), &ihdr); error != 0) return MapHeaderError(error);
    if (ihdr.width == 0 || ihdr.height == 0 || ihdr.width > 0x7FFFFFFFu || ihdr.height > 0x7FFFFFFFu)
        return kPngBadSize;
    info.width = static_cast<int>(ihdr.width);
    info.height = static_cast<int>(ihdr.height);
    const bool alphaChannel = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                              ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_trns trns{};
    // SPNG_ECHUNKAVAIL means the file has no tRNS chunk, and it is the one failure not taken as
    // damage. A file with a tRNS chunk, or with an alpha channel, gets opaque false.
    const int trnsResult = spng_get_trns(ctx.get(), &trns);
    if (trnsResult != 0 && trnsResult != SPNG_ECHUNKAVAIL) return kPngNotReadable;
    info.opaque = !alphaChannel && trnsResult == SPNG_ECHUNKAVAIL;
    return 0;
}

}  // namespace

int PngReadInfo(std::span<const uint8_t> file, PngInfo& info) {
    SpngContext ctx;
    return OpenAndReadInfo(file, ctx, info);
}

int PngDecodeBgra(std::span<const uint8_t> file, const PictureTarget& target, PngInfo& info) {
    SpngContext ctx;
    if (int result = OpenAndReadInfo(file, ctx, info); result != 0) return result;
    size_t bytes = 0;
    // The decoded size must match the target's layout of width x 4 bytes per row with no padding;
    // for 100 x 50 that is 20000 bytes.
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytes) != 0 ||
        bytes != static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * 4)
        return kPngBadSize;
    // The target is asked only after the header and size passed, so those failures leave it
    // untouched.
    uint8_t* dst = target.allocate(target.context, info.width, info.height);
    if (!dst) return -1;
    // SPNG_DECODE_TRNS turns the tRNS colour key into alpha values in the RGBA output.
    if (spng_decode_image(ctx.get(), dst, bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return kPngDataError;
    // RGBA to BGRA: swap the first and third byte of every pixel.
    for (size_t i = 0; i < bytes; i += 4) {
        uint32_t p;
        std::memcpy(&p, dst + i, 4);
        // Bytes 1 and 3 of the word stay; bits 0..7 and 16..23 trade places, so 0x80FF4020 becomes
        // 0x802040FF.
        p = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
        std::memcpy(dst + i, &p, 4);
    }
    return 0;
}

bool PngEncodeBgra(const uint8_t* bgra, int width, int height, bool withAlpha, int level, std::vector<uint8_t>& out) {
    out.clear();
    if (!bgra || width <= 0 || height <= 0) return false;
    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return false;
    if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0) return false;
    if (spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, level) != 0) return false;
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(width);
    ihdr.height = static_cast<uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = withAlpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return false;

    // The rows as the PNG holds them: red, green, blue (and alpha).
    const size_t channels = withAlpha ? 4 : 3;
    // The pixel count is taken in size_t so the product does not wrap int; samples are tightly
    // packed, so 2 x 1 RGB pixels need 6 bytes.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> samples(count * channels);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = bgra + 4 * i;
        uint8_t* q = &samples[i * channels];
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        if (withAlpha) q[3] = p[3];
    }
    if (spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return false;
    size_t size = 0;
    int error = 0;
    // With SPNG_ENCODE_TO_BUFFER the finished file comes as a buffer that libspng allocated; it is
    // copied into out and released with std::free.
    void* png = spng_get_png_buffer(ctx.get(), &size, &error);
    if (!png || error != 0) return false;
    out.assign(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + size);
    std::free(png);
    return true;
}
