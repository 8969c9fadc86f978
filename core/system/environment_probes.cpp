/*
 * Reports a fixed DirectX version and its script value, and handles the screen-saver preview.
 * ReadPreviewPicture takes the raw bitmap bytes out of the block appended to the program file.
 * ParsePreviewPicture checks such bytes and turns them into top-down BGRA pixels. The two
 * functions share no state.
 */
#include "core/system/environment_probes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/byte_reader.h"

namespace {
constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint64_t kPreviewSizeOffset = 8;
constexpr uint64_t kPreviewDataOffset = 16;

// Repeats pread until all n bytes have arrived, since one call may return fewer; an error or end
// of file (0) gives false.
bool ReadAt(int fd, uint64_t offset, void* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, static_cast<uint8_t*>(out) + done, n - done, static_cast<off_t>(offset + done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}
}  // namespace

DirectXVersion GetDirectXVersion() { return {9, 0, ' '}; }

int32_t DirectXReservedValue(const DirectXVersion& v) {
    // Any letter outside a to z, including the space, counts as 0.
    const int64_t letter = (v.letter >= 'a' && v.letter <= 'z') ? v.letter - 'a' + 1 : 0;
    const int64_t value = (int64_t{v.major} * 256 + v.minor) * 256 + letter;
    // For 9.0 with a space the value is (9 x 256 + 0) x 256 = 589824, and shifting right by 16
    // leaves 9: minor and letter only reach the dropped low bits.
    return static_cast<int32_t>((static_cast<uint64_t>(value) >> 16) & 0xFFFF);
}

void WriteEnvironmentReport() {}

std::optional<PreviewPicture> ParsePreviewPicture(std::span<const uint8_t> bytes) {
    // The bytes must start with "BM" and hold the 14-byte file header plus at least a 40-byte info
    // header.
    if (bytes.size() < kFileHeaderBytes + kInfoHeaderBytes || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    ByteReader r(bytes.subspan(kFileHeaderBytes));
    uint32_t headerSize = 0, compression = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bits = 0;
    if (!r.u32(headerSize) || !r.i32(width) || !r.i32(height) || !r.u16(planes) || !r.u16(bits) || !r.u32(compression))
        return std::nullopt;
    // A larger info header is accepted: the pixels start after the whole header, wherever it ends.
    if (headerSize < kInfoHeaderBytes || bits != 24 || compression != 0) return std::nullopt;
    // A height of 0 or less is refused, which includes top-down files with a negative height.
    if (width <= 0 || height <= 0 || width > kPreviewMaxSide || height > kPreviewMaxSide) return std::nullopt;
    // Rows are rounded up to 4 bytes: a width of 5 gives 15 bytes, padded to 16.
    const uint64_t rowBytes = (uint64_t(width) * 3 + 3) & ~uint64_t{3};
    const uint64_t start = kFileHeaderBytes + uint64_t(headerSize);
    // The subtraction runs only once start is known to lie within the bytes, so it cannot wrap;
    // sides of at most 8192 keep the product far inside 64 bits.
    if (start > bytes.size() || rowBytes * uint64_t(height) > bytes.size() - start) return std::nullopt;
    PreviewPicture p;
    p.width = width;
    p.height = height;
    p.bgra.resize(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        // Output row y comes from stored row height - 1 - y, which turns the bottom-up file into
        // top-down rows; each pixel's three bytes keep their file order (blue, green, red) and
        // gain alpha 255.
        const uint8_t* src = bytes.data() + start + rowBytes * uint64_t(height - 1 - y);
        uint8_t* dst = p.bgra.data() + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
            dst[4 * x + 3] = 255;
        }
    }
    return p;
}

std::vector<uint8_t> ReadPreviewPicture(const std::string& programFile, uint32_t resOffset) {
    const int fd = open(programFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<uint8_t> out;
    struct stat st {};
    uint8_t sizeBytes[4];
    if (fstat(fd, &st) == 0 && ReadAt(fd, resOffset + kPreviewSizeOffset, sizeBytes, 4)) {
        // The size is read little-endian from the four bytes at resOffset + 8.
        const uint32_t size = uint32_t(sizeBytes[0]) | uint32_t(sizeBytes[1]) << 8 | uint32_t(sizeBytes[2]) << 16 |
                              uint32_t(sizeBytes[3]) << 24;
        // Summed in 64 bits, so resOffset + 16 + size cannot wrap before it is compared with the
        // file size.
        const uint64_t end = uint64_t(resOffset) + kPreviewDataOffset + size;
        if (size != 0 && end <= static_cast<uint64_t>(st.st_size)) {
            out.resize(size);
            // A short read empties the result rather than returning part of the picture.
            if (!ReadAt(fd, resOffset + kPreviewDataOffset, out.data(), size)) out.clear();
        }
    }
    close(fd);
    return out;
}
