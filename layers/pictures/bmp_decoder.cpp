// BMP files: the 14-byte file header, an information header of at least 40 bytes, an optional
// palette right after the information header, and bottom-up rows padded to 4 bytes.
#include <array>
#include <bit>
#include <cstring>

#include "core/base/byte_reader.h"
#include "layers/pictures/picture_decoders.h"

namespace {

constexpr size_t kBmpFileHeaderBytes = 14;
constexpr uint32_t kBmpInfoHeaderBytes = 40;
constexpr uint32_t kBmpRgb = 0;
constexpr uint32_t kBmpBitFields = 3;       // red, green and blue masks
constexpr uint32_t kBmpAlphaBitFields = 6;  // the same with an alpha mask
// Headers from 52 bytes on hold the masks themselves (red, green, blue at 40), from 56 the alpha
// mask too; the 40-byte header has them right after it.
constexpr uint32_t kBmpMasksInHeaderBytes = 52;
constexpr uint32_t kBmpAlphaMaskInHeaderBytes = 56;

struct BmpHeader {
    uint16_t signature = 0;
    uint32_t dataOffset = 0;
    uint32_t infoSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
};

bool ReadBmpHeader(std::span<const uint8_t> file, BmpHeader& h) {
    ByteReader r(file);
    uint16_t planes;
    uint32_t skip32;
    return r.u16(h.signature) && r.u32(skip32) && r.u32(skip32) && r.u32(h.dataOffset) && r.u32(h.infoSize) &&
           r.i32(h.width) && r.i32(h.height) && r.u16(planes) && r.u16(h.bitCount) && r.u32(h.compression) &&
           r.u32(skip32) && r.u32(skip32) && r.u32(skip32) && r.u32(h.coloursUsed);
}

// Bytes of one file row, padded to 4 bytes; 0 for a bit count this decoder does not read.
uint64_t BmpRowBytes(int bitCount, uint64_t width) {
    switch (bitCount) {
        case 1: return (width + 31) / 32 * 4;
        case 4: return (width + 7) / 8 * 4;
        case 8: return (width + 3) & ~uint64_t{3};
        case 24: return (3 * width + 3) & ~uint64_t{3};
        case 32: return 4 * width;
        default: return 0;
    }
}

// The palette has every entry an index of that bit count can name; entries the file does not
// hold stay opaque black, so any index is safe.
std::array<uint32_t, 256> ReadBmpPalette(std::span<const uint8_t> file, const BmpHeader& h) {
    std::array<uint32_t, 256> palette;
    palette.fill(0xFF000000u);
    const uint32_t slots = 1u << h.bitCount;
    uint64_t count = h.coloursUsed != 0 ? h.coloursUsed : slots;
    if (count > slots) count = slots;
    const uint64_t start = kBmpFileHeaderBytes + uint64_t{h.infoSize};
    if (start >= file.size()) return palette;
    const uint64_t held = (file.size() - start) / 4;
    if (count > held) count = held;
    for (uint64_t i = 0; i < count; ++i) palette[i] = LoadLe32(file.data() + start + 4 * i) | 0xFF000000u;
    return palette;
}

void DecodeBmpRow(const uint8_t* src, int bitCount, int width, const std::array<uint32_t, 256>& palette,
                  uint32_t* dst) {
    switch (bitCount) {
        case 1:
            for (int x = 0; x < width; ++x) dst[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int x = 0; x < width; ++x) dst[x] = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
            break;
        case 8:
            for (int x = 0; x < width; ++x) dst[x] = palette[src[x]];
            break;
        case 24:
            for (int x = 0; x < width; ++x, src += 3)
                dst[x] = 0xFF000000u | uint32_t{src[2]} << 16 | uint32_t{src[1]} << 8 | src[0];
            break;
        case 32:
            std::memcpy(dst, src, static_cast<size_t>(width) * 4);
            break;
    }
}

// One channel of a bit-field pixel: where its bits are and how many.
struct BmpChannel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    uint8_t Of(uint32_t pixel) const {
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        const uint32_t top = (1u << bits) - 1;  // scaled so that the top value is 255, rounded
        return static_cast<uint8_t>((v * 255 + top / 2) / top);
    }
};

struct BmpMasks {
    BmpChannel red, green, blue, alpha;
};

// A mask must be one run of bits; false for a mask with gaps or none at all.
bool ChannelOf(uint32_t mask, BmpChannel& out) {
    if (mask == 0) return false;
    const int shift = std::countr_zero(mask);
    const uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) return false;
    out = {mask, shift, std::popcount(run)};
    return true;
}

// The masks of a 32-bit bit-field BMP; false when they are missing or unusable. No alpha mask (a
// 40-byte header with three masks, or a zero mask) leaves alpha.mask 0.
bool ReadBmpMasks(std::span<const uint8_t> file, const BmpHeader& h, BmpMasks& out) {
    const uint64_t at = h.infoSize >= kBmpMasksInHeaderBytes ? kBmpFileHeaderBytes + kBmpInfoHeaderBytes
                                                             : kBmpFileHeaderBytes + uint64_t{h.infoSize};
    const bool alphaPresent = h.infoSize >= kBmpAlphaMaskInHeaderBytes || h.compression == kBmpAlphaBitFields;
    const uint64_t count = alphaPresent ? 4 : 3;
    if (at + 4 * count > file.size()) return false;
    uint32_t masks[4] = {};
    for (uint64_t i = 0; i < count; ++i) masks[i] = LoadLe32(file.data() + at + 4 * i);
    if (!ChannelOf(masks[0], out.red) || !ChannelOf(masks[1], out.green) || !ChannelOf(masks[2], out.blue)) return false;
    out.alpha = {};
    return masks[3] == 0 || ChannelOf(masks[3], out.alpha);
}

void DecodeBitFieldRow(const uint8_t* src, int width, const BmpMasks& m, uint32_t* dst) {
    for (int x = 0; x < width; ++x, src += 4) {
        const uint32_t p = LoadLe32(src);
        const uint32_t a = m.alpha.mask != 0 ? m.alpha.Of(p) : 0xFFu;
        dst[x] = a << 24 | uint32_t{m.red.Of(p)} << 16 | uint32_t{m.green.Of(p)} << 8 | m.blue.Of(p);
    }
}

// Many writers leave the fourth byte of 32-bit pixels 0: such a picture is opaque, not invisible.
// Returns true when it made the pixels opaque.
bool OpaqueWhenAlphaAllZero(uint32_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (pixels[i] >> 24 != 0) return false;
    for (size_t i = 0; i < count; ++i) pixels[i] |= 0xFF000000u;
    return true;
}

}  // namespace

int DecodeBmp(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report) {
    out = DecodedPicture{};
    BmpHeader h;
    // A file too short for both headers is no BMP this decoder can read.
    if (file.size() < kBmpFileHeaderBytes + kBmpInfoHeaderBytes || !ReadBmpHeader(file, h) || h.signature != 0x4D42 || h.infoSize < kBmpInfoHeaderBytes) {
        SetScriptErrorReport(report, kErrBmpSignature, name);
        return -1;
    }
    if (h.dataOffset <= 10) {
        SetScriptErrorReport(report, kErrBmpDataOffset, name);
        return -1;
    }
    if (h.width > kMaxPictureSide || h.height > kMaxPictureSide) {
        SetScriptErrorReport(report, kErrPictureTooLarge, name);
        return -1;
    }
    if (h.height < 0) {
        SetScriptErrorReport(report, kErrBmpNegativeHeight, name);
        return -1;
    }
    if (h.width < 1 || h.height < 1) {
        SetScriptErrorReport(report, kErrPictureTooLarge, name);
        return -1;
    }
    const int bits = h.bitCount;
    const uint64_t rowBytes = BmpRowBytes(bits, static_cast<uint64_t>(h.width));
    const bool bitFields = h.compression == kBmpBitFields || h.compression == kBmpAlphaBitFields;
    BmpMasks masks;
    // Bit fields are read for 32-bit pixels; on other depths they are refused rather than ignored.
    if (rowBytes == 0 || ((bits == 4 || bits == 8) && h.compression != kBmpRgb) || (bitFields && bits == 24) ||
        (bitFields && bits == 32 && !ReadBmpMasks(file, h, masks))) {
        SetErrorFReport(report, kErrBmpCompressed, name);
        return -1;
    }
    const bool readMasks = bitFields && bits == 32;
    // Every row must lie inside the file.
    if (uint64_t{h.dataOffset} + rowBytes * static_cast<uint64_t>(h.height) > file.size()) {
        SetScriptErrorReport(report, kErrBmpDataOffset, name);
        return -1;
    }

    DecodedPicture picture;
    uint32_t* pixels = AllocDecodedPixels(picture, h.width, h.height, name, report);
    if (!pixels) return -1;
    std::array<uint32_t, 256> palette{};
    if (bits <= 8) palette = ReadBmpPalette(file, h);
    for (int fileRow = 0; fileRow < h.height; ++fileRow) {
        const uint8_t* src = file.data() + h.dataOffset + rowBytes * static_cast<uint64_t>(fileRow);
        uint32_t* dst = pixels + static_cast<size_t>(h.height - 1 - fileRow) * static_cast<size_t>(h.width);
        if (readMasks)
            DecodeBitFieldRow(src, h.width, masks, dst);
        else
            DecodeBmpRow(src, bits, h.width, palette, dst);
    }
    if (readMasks)
        picture.hasAlpha = masks.alpha.mask != 0;
    else
        picture.hasAlpha = bits == 32 && !OpaqueWhenAlphaAllZero(pixels, picture.PixelCount());
    out = std::move(picture);
    return 0;
}
