// BMP files: the 14-byte file header, an information header of at least 40 bytes, an optional
// palette right after the information header, and bottom-up rows padded to 4 bytes.
#include <array>
#include <cstring>

#include "core/base/byte_reader.h"
#include "layers/pictures/picture_decoders.h"

namespace {

constexpr size_t kBmpFileHeaderBytes = 14;
constexpr uint32_t kBmpInfoHeaderBytes = 40;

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
    if (rowBytes == 0 || ((bits == 4 || bits == 8) && h.compression != 0)) {
        SetErrorFReport(report, kErrBmpCompressed, name);
        return -1;
    }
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
        DecodeBmpRow(src, bits, h.width, palette, dst);
    }
    picture.hasAlpha = bits == 32;
    out = std::move(picture);
    return 0;
}
