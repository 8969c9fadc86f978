#include "platform/pictures/jpeg_codec.h"

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <climits>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// libjpeg's standard error manager with its exit replaced by a jump back into JpegDecodeBgra.
struct JpegErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegErrorJump*>(cinfo->err);
    std::longjmp(error->jump, 1);
}

// Warnings and traces stay silent: a damaged picture is the caller's business, not stderr's.
void JpegOutputNothing(j_common_ptr) {}

// CMYK JPEGs are written the way Adobe's tools write them, every sample inverted (255 = no ink), so
// each colour is its sample times K over 255, rounded.
uint8_t InkTimesBlack(uint8_t ink, uint8_t black) { return static_cast<uint8_t>((ink * black + 127) / 255); }

void CmykRowToBgra(const uint8_t* src, JDIMENSION width, uint8_t* dst) {
    for (JDIMENSION x = 0; x < width; ++x, src += 4, dst += 4) {
        dst[0] = InkTimesBlack(src[2], src[3]);
        dst[1] = InkTimesBlack(src[1], src[3]);
        dst[2] = InkTimesBlack(src[0], src[3]);
        dst[3] = 0xFF;
    }
}

}  // namespace

namespace {

// Chooses the output colour space (BGRA straight from libjpeg for YCbCr, RGB and grey; CMYK turned
// into BGRA per pixel; anything else through its first channel as grey), asks the target for the
// picture and reads every row into it. False when the target refuses the size (nothing is started).
bool ReadPictureRows(jpeg_decompress_struct& cinfo, const PictureTarget& target) {
    const bool bgra = cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB ||
                      cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (bgra) cinfo.out_color_space = JCS_EXT_BGRA;
    if (cmyk) cinfo.out_color_space = JCS_CMYK;
    jpeg_calc_output_dimensions(&cinfo);

    // The size is settled before start-up, so no coefficient buffer is built for a refused picture.
    uint8_t* dst = nullptr;
    if (cinfo.output_width <= INT_MAX && cinfo.output_height <= INT_MAX)
        dst = target.allocate(target.context, static_cast<int>(cinfo.output_width),
                              static_cast<int>(cinfo.output_height));
    if (!dst) return false;
    jpeg_start_decompress(&cinfo);

    const size_t stride = static_cast<size_t>(cinfo.output_width) * 4;
    JSAMPARRAY scratch = nullptr;
    if (!bgra) {
        const JDIMENSION scratchBytes = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components) + 16;
        scratch = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, scratchBytes, 1);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* row = dst + static_cast<size_t>(cinfo.output_scanline) * stride;
        if (bgra) {
            JSAMPROW rows[1] = {row};
            if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
            continue;
        }
        if (jpeg_read_scanlines(&cinfo, scratch, 1) != 1) break;
        if (cmyk) {
            CmykRowToBgra(scratch[0], cinfo.output_width, row);
            continue;
        }
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
            const uint8_t v = scratch[0][x];
            row[4 * x + 0] = v;
            row[4 * x + 1] = v;
            row[4 * x + 2] = v;
            row[4 * x + 3] = 0xFF;
        }
    }
    return true;
}

}  // namespace

// Only plain C records live in this frame and in ReadPictureRows: the long jump out of libjpeg must
// skip no destructor.
JpegDecodeStatus JpegDecodeBgra(std::span<const uint8_t> file, const PictureTarget& target) {
    jpeg_decompress_struct cinfo;
    JpegErrorJump error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = JpegOutputNothing;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return JpegDecodeStatus::kLibraryError;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (!ReadPictureRows(cinfo, target)) {
        jpeg_destroy_decompress(&cinfo);
        return JpegDecodeStatus::kRefused;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return JpegDecodeStatus::kOk;
}

namespace {

// The destination of the encoder: libjpeg's memory buffer, copied out and freed.
struct JpegMemoryOut {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

}  // namespace

bool JpegEncodeBgra(const uint8_t* bgra, int width, int height, int quality, std::vector<uint8_t>& out) {
    out.clear();
    if (!bgra || width <= 0 || height <= 0) return false;
    jpeg_compress_struct cinfo;
    JpegErrorJump error;
    JpegMemoryOut memory;
    std::vector<uint8_t>* result = &out;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = JpegOutputNothing;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(memory.buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &memory.buffer, &memory.size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;  // the alpha byte is skipped
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * 4;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgra + static_cast<size_t>(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    result->assign(memory.buffer, memory.buffer + memory.size);
    std::free(memory.buffer);
    return !result->empty();
}

struct JpegFrameDecoder::State {
    jpeg_decompress_struct cinfo;
    JpegErrorJump error;
    bool created = false;
};

JpegFrameDecoder::JpegFrameDecoder() : state_(new State) {}

JpegFrameDecoder::~JpegFrameDecoder() {
    if (state_->created) jpeg_destroy_decompress(&state_->cinfo);
    delete state_;
}

namespace {

// Makes the object on first use; its error exit jumps to the jump buffer each decode arms.
void EnsureCreated(jpeg_decompress_struct& cinfo, JpegErrorJump& error, bool& created) {
    if (created) return;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = JpegOutputNothing;
    jpeg_create_decompress(&cinfo);
    created = true;
}

}  // namespace

JpegDecodeStatus JpegFrameDecoder::DecodeBgra(std::span<const uint8_t> file, const PictureTarget& target) {
    State* s = state_;
    jpeg_decompress_struct& cinfo = s->cinfo;
    EnsureCreated(cinfo, s->error, s->created);
    if (setjmp(s->error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        s->created = false;
        return JpegDecodeStatus::kLibraryError;
    }
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (!ReadPictureRows(cinfo, target)) {
        jpeg_abort_decompress(&cinfo);
        return JpegDecodeStatus::kRefused;
    }
    jpeg_finish_decompress(&cinfo);
    return JpegDecodeStatus::kOk;
}

JpegDecodeStatus JpegFrameDecoder::DecodeAlpha(std::span<const uint8_t> file, uint8_t* bgra, size_t pixelCount) {
    State* s = state_;
    jpeg_decompress_struct& cinfo = s->cinfo;
    EnsureCreated(cinfo, s->error, s->created);
    if (setjmp(s->error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        s->created = false;
        return JpegDecodeStatus::kLibraryError;
    }
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE) {
        jpeg_abort_decompress(&cinfo);
        return JpegDecodeStatus::kOk;
    }
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width + 16, 1);
    size_t pixel = 0;
    while (cinfo.output_scanline < cinfo.output_height && pixel < pixelCount) {
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
        for (JDIMENSION x = 0; x < cinfo.output_width && pixel < pixelCount; ++x, ++pixel)
            bgra[4 * pixel + 3] = row[0][x];
    }
    // Rows left unread when the pixels ran out: abort instead of finishing.
    if (cinfo.output_scanline < cinfo.output_height)
        jpeg_abort_decompress(&cinfo);
    else
        jpeg_finish_decompress(&cinfo);
    return JpegDecodeStatus::kOk;
}
