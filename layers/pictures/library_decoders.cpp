// The decoders that hand the file to a picture library of the platform layer: PNG, JPEG, WebP.
#include <cstring>

#include "layers/pictures/picture_decoders.h"
#include "platform/pictures/jpeg_codec.h"
#include "platform/pictures/png_codec.h"
#include "platform/pictures/webp_codec.h"

namespace {

// "WebP の読込に対応していません。"
constexpr char kWebpMissingMessage[] =
    "WebP \202\314\223\307\215\236\202\311\221\316\211\236\202\265\202\304\202\242\202\334\202\271\202\361\201B";
// Set when the RIFF and WEBP tags or the library's header read fail.
constexpr char kFileCheckMessage[] = "File Check Error.";

// Where a library puts its pixels: a fresh block of the picture being decoded.
struct DecodeTarget {
    DecodedPicture* picture;
    std::string_view name;
    DecodeReport* report;
    // With checkSize, a 9000-pixel-wide JPEG is refused here with kErrPictureTooLarge; without it
    // AllocDecodedPixels alone decides on the size.
    bool checkSize;  // refuse a side over 8192 with 100091 before the allocator sees it
};

uint8_t* AllocateDecodeTarget(void* context, int width, int height) {
    auto* t = static_cast<DecodeTarget*>(context);
    if (t->checkSize && (width > kMaxPictureSide || height > kMaxPictureSide)) {
        SetScriptErrorReport(*t->report, kErrPictureTooLarge, t->name);
        return nullptr;
    }
    // The library writes BGRA rows as bytes into the picture's 32-bit pixel block.
    return reinterpret_cast<uint8_t*>(AllocDecodedPixels(*t->picture, width, height, t->name, *t->report));
}

}  // namespace

int DecodePng(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report) {
    // out is cleared first, so every failure leaves an empty picture behind.
    out = DecodedPicture{};
    DecodedPicture picture;
    // Sizes over 8192 are the allocator's to refuse (message and 100010).
    DecodeTarget target{&picture, name, &report, false};
    PngInfo info;
    const int result = PngDecodeBgra(file, PictureTarget{&target, AllocateDecodeTarget}, info);
    switch (result) {
        case 0:
            // Alpha follows what the library saw: an opaque PNG gets no alpha.
            picture.hasAlpha = !info.opaque;
            out = std::move(picture);
            return 0;
        case kPngNotReadable:
            SetErrorReport(report, kErrPngLibrary);
            return kPngResultLibraryError;
        case kPngBadSize:
            SetScriptErrorReport(report, kErrPictureTooLarge, name);
            return kPngResultBadSize;
        default:  // the allocator refused (and reported), or the data is damaged (silent)
            return result;
    }
}

int DecodeJpeg(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report) {
    out = DecodedPicture{};
    DecodedPicture picture;
    DecodeTarget target{&picture, name, &report, true};
    switch (JpegDecodeBgra(file, PictureTarget{&target, AllocateDecodeTarget})) {
        case JpegDecodeStatus::kOk:
            out = std::move(picture);
            return 0;
        // -2 is silent here; -3 means the target refused, after the allocation callback has
        // already reported.
        case JpegDecodeStatus::kLibraryError:
            return -2;
        case JpegDecodeStatus::kRefused:
            return -3;
    }
    // Reached only by a status value outside the cases above, which is treated like a library
    // error.
    return -2;
}

int DecodeWebp(std::span<const uint8_t> file, std::string_view name, bool webpAvailable, DecodedPicture& out,
               DecodeReport& report) {
    out = DecodedPicture{};
    if (!webpAvailable) {
        report.message = kWebpMissingMessage;
        return -1;
    }
    int width = 0;
    int height = 0;
    // Twelve bytes are needed so both the tag at 0 and the tag at 8 can be compared before the
    // library reads the header.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WEBP", 4) != 0 ||
        !WebpReadInfo(file, width, height)) {
        report.message = kFileCheckMessage;
        return -1;
    }
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        SetScriptErrorReport(report, kErrPictureTooLarge, name);
        return -1;
    }
    DecodedPicture picture;
    // Every decoded WebP is marked as having alpha, whatever its content.
    picture.hasAlpha = true;
    uint32_t* pixels = AllocDecodedPixels(picture, width, height, name, report);
    // A library decode failure returns -1 without setting a report here.
    if (!pixels || !WebpDecodeBgraInto(file, reinterpret_cast<uint8_t*>(pixels), width, height)) return -1;
    out = std::move(picture);
    return 0;
}
