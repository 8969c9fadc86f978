/*
 * Fills the DecodeReport records that picture decoders hand back, allocates a DecodedPicture's
 * pixel block, and rewrites fully transparent pixels. Each Set*Report helper picks the reporter
 * kind, marks the error fatal, and sets or clears the name argument. AllocDecodedPixels checks the
 * size first, then allocates, and builds its failure report from those helpers.
 * NormaliseTransparentPixels works on four pixels at a time with SSE2 and finishes the remainder
 * one pixel at a time.
 */
#include "layers/pictures/decoded_picture.h"

#include <emmintrin.h>

#include <cinttypes>
#include <cstdio>

namespace {

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
constexpr char kTooLargeFormat[] =
    "\202b\202f\203T\203C\203Y\202\252\221\345\202\253\202\267\202\254\202\334\202\267\201BX=%" PRId64
    ", Y=%" PRId64;

}  // namespace

void SetScriptErrorReport(DecodeReport& report, int32_t code, std::string_view name) {
    report.errorCode = code;
    report.kind = ReportKind::kScriptErrorF;
    report.fatal = true;
    report.argument.assign(name);
}

void SetErrorFReport(DecodeReport& report, int32_t code, std::string_view name) {
    report.errorCode = code;
    report.kind = ReportKind::kErrorF;
    report.fatal = true;
    report.argument.assign(name);
}

void SetErrorReport(DecodeReport& report, int32_t code) {
    report.errorCode = code;
    report.kind = ReportKind::kError;
    report.fatal = true;
    report.argument.clear();
}

uint32_t* AllocDecodedPixels(DecodedPicture& picture, int64_t width, int64_t height,
                             std::optional<std::string_view> name, DecodeReport& report) {
    // A refused size fills the message from the two sides and then sets kErrOutOfMemory with no
    // argument. The picture is left untouched, and text longer than the 128-byte buffer is
    // truncated by snprintf.
    if (!PictureSizeValid(width, height)) {
        char text[128];
        std::snprintf(text, sizeof text, kTooLargeFormat, width, height);
        report.message = text;
        SetErrorReport(report, kErrOutOfMemory);
        return nullptr;
    }
    PixelBlock block = AllocPictureBlock(width, height);
    if (!block) {
        // With a name, the failure is kErrOutOfMemory with no argument; without one, it is
        // kErrFileOutOfMemory through the ErrorF shape with an empty argument.
        if (name)
            SetErrorReport(report, kErrOutOfMemory);
        else
            SetErrorFReport(report, kErrFileOutOfMemory, "");
        return nullptr;
    }
    // Size and block are stored only after allocation succeeds, so every failure path leaves the
    // picture as it was.
    picture.pixels = std::move(block);
    picture.width = static_cast<int32_t>(width);
    picture.height = static_cast<int32_t>(height);
    return picture.Pixels();
}

void NormaliseTransparentPixels(uint32_t* pixels, size_t count) {
    size_t i = 0;
    // Four pixels at a time: a lane whose alpha byte is 0 takes the fixed value.
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i grey = _mm_set1_epi32(static_cast<int>(kTransparentPixel));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(pixels + i);
        const __m128i v = _mm_loadu_si128(p);
        // A lane becomes all ones when its alpha byte is zero, and the and/andnot pair then picks
        // the grey value or the original pixel. For example, 0x00123456 becomes 0x00808080, while
        // 0x01000000 is kept.
        const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(v, alphaMask), zero);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(clear, grey), _mm_andnot_si128(clear, v)));
    }
    // This handles the count % 4 leftover pixels: for a count of 7, four go through SSE2 and three
    // through here.
    for (; i < count; ++i)
        if ((pixels[i] >> 24) == 0) pixels[i] = kTransparentPixel;
}

void NormaliseTransparentPixels(DecodedPicture& picture) {
    // A picture without a pixel block is left alone.
    if (picture.pixels) NormaliseTransparentPixels(picture.Pixels(), picture.PixelCount());
}
