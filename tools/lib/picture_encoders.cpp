/*
 * Turns in-memory pixel samples into PNG, JPEG and WebP file bytes by driving libspng, libjpeg and
 * libwebp, each writing to memory. Each library's output buffer is copied into a std::vector and
 * then released with the matching free call. The encoders share no state, and a library failure
 * gives an empty vector rather than an error code. libjpeg's setjmp/longjmp error path is kept
 * inside an anonymous-namespace helper, so the public JPEG function only handles plain pointers.
 */
#include "tools/lib/picture_encoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <spng.h>
#include <webp/encode.h>

// Writes the header, then an optional PLTE and tRNS, then the image in one finalizing call. Once
// any step sets error, the later steps are skipped and the empty vector is returned. The context
// is freed on every path after it was created.
std::vector<uint8_t> EncodePng(const PngSpec& spec) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return {};
    std::vector<uint8_t> out;
    // Makes libspng build the whole file in memory, to be fetched below with spng_get_png_buffer.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(spec.width);
    ihdr.height = static_cast<uint32_t>(spec.height);
    ihdr.bit_depth = spec.bitDepth;
    ihdr.color_type = spec.colourType;
    ihdr.interlace_method = spec.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    int error = spng_set_ihdr(ctx, &ihdr);
    if (!error && !spec.palette.empty()) {
        spng_plte plte{};
        // Only whole triples count: a 10-byte palette gives 3 entries, and its last byte is
        // ignored.
        plte.n_entries = static_cast<uint32_t>(spec.palette.size() / 3);
        for (uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i].red = spec.palette[3 * i];
            plte.entries[i].green = spec.palette[3 * i + 1];
            plte.entries[i].blue = spec.palette[3 * i + 2];
        }
        error = spng_set_plte(ctx, &plte);
    }
    // One tRNS chunk serves both cases: alpha values for palette entries, or a single transparent
    // colour key.
    if (!error && (!spec.paletteAlpha.empty() || spec.colourKey)) {
        spng_trns trns{};
        trns.n_type3_entries = static_cast<uint32_t>(spec.paletteAlpha.size());
        if (!spec.paletteAlpha.empty()) std::memcpy(trns.type3_alpha, spec.paletteAlpha.data(), spec.paletteAlpha.size());
        // The first key value goes into both the grey and the red field, so one key array serves
        // grey and RGB pictures alike.
        if (spec.colourKey) {
            trns.gray = (*spec.colourKey)[0];
            trns.red = (*spec.colourKey)[0];
            trns.green = (*spec.colourKey)[1];
            trns.blue = (*spec.colourKey)[2];
        }
        error = spng_set_trns(ctx, &trns);
    }
    if (!error)
        error = spng_encode_image(ctx, spec.samples.data(), spec.samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (!error) {
        size_t length = 0;
        // The buffer is allocated by libspng and handed to the caller, hence the std::free after
        // copying it.
        void* buffer = spng_get_png_buffer(ctx, &length, &error);
        if (buffer) {
            out.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
            std::free(buffer);
        }
    }
    spng_ctx_free(ctx);
    return out;
}

namespace {

// The manager must stay the first member: cinfo->err points at it, and the error handler casts
// that pointer back to the whole record to reach jump.
struct JpegEncodeError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit. Instead of returning into libjpeg, it jumps back to the
// setjmp in JpegCompress with the value 1.
[[noreturn]] void JpegEncodeErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegEncodeError*>(cinfo->err)->jump, 1);
}

// Plain C records only in this frame, for the long jump out of libjpeg. The output buffer is
// libjpeg's own; the caller copies and frees it.
bool JpegCompress(int width, int height, int components, const uint8_t* samples, int quality, bool fullChroma,
                  bool progressive, unsigned char** buffer, unsigned long* length) {
    jpeg_compress_struct cinfo;
    JpegEncodeError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegEncodeErrorExit;
    // setjmp returns 0 on the first pass. It returns nonzero only when an error jumped here, and
    // then the compress object is destroyed to release libjpeg's memory.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and grows *buffer itself and sets *buffer and *length when compression
    // finishes.
    jpeg_mem_dest(&cinfo, buffer, length);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    // The component count picks the input colour space: 1 is grey, 4 is CMYK, and any other count
    // is read as RGB.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults must follow the colour-space settings, because it derives the
    // per-component defaults from them. jpeg_set_quality then scales the quantisation tables, with
    // TRUE forcing baseline-compatible values.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Sets every component's sampling factors to 1, so chroma keeps full resolution instead of
    // libjpeg's default subsampling.
    if (fullChroma && components >= 3)
        for (int i = 0; i < components; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are packed at width * components bytes. For example, with RGB at width 4, scanline
        // 2 starts at byte 24.
        JSAMPROW row = const_cast<uint8_t*>(samples) + static_cast<size_t>(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

// Copies the buffer only on success. std::free runs on both paths, because libjpeg may have
// allocated the buffer before an error, and freeing nullptr does nothing.
std::vector<uint8_t> EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples,
                                int quality, bool fullChroma, bool progressive) {
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const bool ok = JpegCompress(width, height, components, samples.data(), quality, fullChroma, progressive, &buffer,
                                 &length);
    std::vector<uint8_t> out;
    if (ok && buffer) out.assign(buffer, buffer + length);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> EncodeWebpLossless(int width, int height, const std::vector<uint8_t>& bgra) {
    uint8_t* output = nullptr;
    // The stride is width * 4 bytes of BGRA. libwebp returns size 0 on failure, and then the
    // vector is built empty.
    const size_t size = WebPEncodeLosslessBGRA(bgra.data(), width, height, width * 4, &output);
    std::vector<uint8_t> out(output, output + size);
    WebPFree(output);
    return out;
}

std::vector<uint8_t> EncodeWebpLossy(int width, int height, const std::vector<uint8_t>& bgra, float quality) {
    uint8_t* output = nullptr;
    // quality is libwebp's lossy quality factor, from 0 to 100.
    const size_t size = WebPEncodeBGRA(bgra.data(), width, height, width * 4, quality, &output);
    std::vector<uint8_t> out(output, output + size);
    WebPFree(output);
    return out;
}
