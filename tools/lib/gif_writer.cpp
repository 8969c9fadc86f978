/*
 * Builds GIF89a files byte by byte from a GifSpec: the header and logical screen descriptor, an
 * optional global colour table, optional loop-count and comment extensions, then for each image an
 * optional graphic control extension, the image descriptor, an optional local table and its LZW
 * data. EncodeGifLzw runs a dictionary encoder alongside a model of the reader's code counter, so
 * every code is packed at the width a decoder will expect. BitPacker gathers the codes and cuts
 * them into the length-prefixed sub-blocks that GIF stores.
 */
#include "tools/lib/gif_writer.h"

#include <algorithm>
#include <cstddef>

namespace {

// GIF caps LZW codes at 12 bits, so the table holds at most 4096 codes.
constexpr int kLzwMaxBits = 12;
constexpr int kLzwCodes = 1 << kLzwMaxBits;

// GIF stores 16-bit fields lowest byte first.
void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Bits, least significant first, cut into sub-blocks of at most 255 bytes.
class BitPacker {
public:
    void Put(int code, int width) {
        // New codes go above the bits still waiting, so with two 3-bit codes the first fills bits
        // 0 to 2 and the second bits 3 to 5 of the same byte.
        acc_ |= static_cast<uint32_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void Finish(std::vector<uint8_t>& out) {
        // A partly filled byte is flushed with its high bits zero.
        if (bits_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
        // 300 bytes become a block of 255 and a block of 45, each led by its length.
        for (size_t i = 0; i < bytes_.size(); i += 255) {
            const size_t n = std::min<size_t>(255, bytes_.size() - i);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        // The zero-length block ends the image data.
        out.push_back(0);
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// The width a reader uses for the next code when its table's next free code is `next`: it widens
// as soon as that code reaches 2^width.
int CodeWidth(int next, int minCodeSize) {
    // With minCodeSize 2, codes start at 3 bits; when next reaches 8 the width becomes 4, and it
    // never goes past 12.
    int width = minCodeSize + 1;
    while (width < kLzwMaxBits && next >= (1 << width)) ++width;
    return width;
}

// Colour tables hold 2^(n + 1) entries; n goes into the low three bits of the flags.
int TableSizeBits(const std::vector<uint8_t>& palette) {
    // For five colours, 2 and 4 are below 5 but 8 is not, so n is 2 and the table has 8 entries; n
    // stops at 7, which means 256 entries.
    const size_t entries = palette.size() / 3;
    int n = 0;
    while (n < 7 && (size_t{2} << n) < entries) ++n;
    return n;
}

void PutPalette(std::vector<uint8_t>& out, const std::vector<uint8_t>& palette) {
    std::vector<uint8_t> padded = palette;
    // Pads with zeros to the 3 << (n + 1) bytes the flags promise; five colours become 24 bytes.
    padded.resize(size_t{3} << (TableSizeBits(palette) + 1), 0);
    out.insert(out.end(), padded.begin(), padded.end());
}

void PutExtraSubBlock(std::vector<uint8_t>& out, bool extra) {
    // Adds one fixed data sub-block ahead of the extension's terminating zero, and only when extra
    // is set.
    if (!extra) return;
    const uint8_t junk[] = {5, 0x21, 0xF9, 0x2C, 0x3B, 0x00};
    out.insert(out.end(), junk, junk + sizeof junk);
}

std::vector<uint8_t> InterlacedOrder(const GifImageSpec& image) {
    std::vector<uint8_t> rows;
    rows.reserve(image.indices.size());
    // The passes take every eighth row from 0, every eighth from 4, every fourth from 2 and every
    // second from 1; five rows come out as 0, 4, 2, 1, 3.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStride[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < image.height; y += kStride[pass])
            rows.insert(rows.end(), image.indices.begin() + static_cast<std::ptrdiff_t>(y) * image.width,
                        image.indices.begin() + static_cast<std::ptrdiff_t>(y + 1) * image.width);
    return rows;
}

}  // namespace

std::vector<uint8_t> EncodeGifLzw(const std::vector<uint8_t>& indices, int minCodeSize, bool clearWhenFull) {
    std::vector<uint8_t> out{static_cast<uint8_t>(minCodeSize)};
    // Codes below clear are the literal indices; clear and end follow, so the first string entry
    // is clear + 2.
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    // The string table by (prefix, byte), kept between calls; a stamp tells live entries from old ones.
    thread_local std::vector<uint16_t> table(size_t{kLzwCodes} * 256);
    thread_local std::vector<uint32_t> stamp(size_t{kLzwCodes} * 256);
    thread_local uint32_t generation = 0;
    ++generation;
    int next = clear + 2;

    // The reader's next free code lags the writer's by one entry: it adds an entry for every code
    // but the first after a clear.
    BitPacker packer;
    int readerNext = clear + 2;
    bool readerFirst = true;
    // Packs at the reader's current width, then advances its model: a clear resets it, and each
    // later code adds one entry, up to 4096. The first code after a clear adds none, since the
    // reader has no previous string to extend yet.
    auto emit = [&](int code) {
        packer.Put(code, CodeWidth(readerNext, minCodeSize));
        if (code == clear) {
            readerNext = clear + 2;
            readerFirst = true;
            return;
        }
        if (!readerFirst && readerNext < kLzwCodes) ++readerNext;
        readerFirst = false;
    };

    emit(clear);
    if (!indices.empty()) {
        // prefix is the code of the longest string matched so far, starting with the first index.
        int prefix = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            const int c = indices[i];
            const size_t key = static_cast<size_t>(prefix) * 256 + static_cast<size_t>(c);
            // The string prefix + c is already in the table: extend the match and read on.
            if (stamp[key] == generation) {
                prefix = table[key];
                continue;
            }
            // No match: send the code for what matched, add prefix + c as a new string, and start
            // again from c.
            emit(prefix);
            if (next < kLzwCodes) {
                table[key] = static_cast<uint16_t>(next);
                stamp[key] = generation;
                ++next;
                // When the 4096th code is taken, a clear follows straight after the code that
                // filled the table, and the dictionary starts over; with clearWhenFull off, next
                // stays at 4096 and no further strings are added.
                if (next == kLzwCodes && clearWhenFull) {
                    emit(clear);
                    ++generation;
                    next = clear + 2;
                }
            }
            prefix = c;
        }
        // The string still being matched is sent before end; empty input sends only clear and end.
        emit(prefix);
    }
    emit(end);
    packer.Finish(out);
    return out;
}

std::vector<uint8_t> EncodeGif(const GifSpec& spec) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, spec.screenWidth);
    Put16(out, spec.screenHeight);
    const bool global = !spec.globalPalette.empty();
    // 0x80 marks a global table, 0x70 sets the colour resolution bits to their top value, and the
    // low three bits give the table's size.
    out.push_back(static_cast<uint8_t>(global ? 0x80 | 0x70 | TableSizeBits(spec.globalPalette) : 0x70));
    out.push_back(0);  // background index
    out.push_back(0);  // aspect
    if (global) PutPalette(out, spec.globalPalette);

    // A negative loop count leaves the application extension out; 0 or more is written as its
    // 16-bit value.
    if (spec.loopCount >= 0) {
        const uint8_t app[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
        out.insert(out.end(), app, app + sizeof app);
        Put16(out, spec.loopCount);
        PutExtraSubBlock(out, spec.extraSubBlocks);
        out.push_back(0);
    }
    if (spec.comment) {
        const uint8_t comment[] = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 0x2C, 0x3B};
        out.insert(out.end(), comment, comment + sizeof comment);
        PutExtraSubBlock(out, spec.extraSubBlocks);
        out.push_back(0);
    }
    for (const GifImageSpec& image : spec.images) {
        if (image.control) {
            out.insert(out.end(), {0x21, 0xF9, 4});
            // Disposal goes in bits 2 to 4 and the transparency flag in bit 0; disposal 2 with
            // transparency gives 0x09.
            out.push_back(static_cast<uint8_t>((image.disposal & 7) << 2 | (image.transparent ? 1 : 0)));
            Put16(out, image.delay);
            out.push_back(static_cast<uint8_t>(image.transparentIndex));
            PutExtraSubBlock(out, spec.extraSubBlocks);
            out.push_back(0);
        }
        out.push_back(0x2C);
        Put16(out, image.left);
        Put16(out, image.top);
        Put16(out, image.width);
        Put16(out, image.height);
        const bool local = !image.localPalette.empty();
        // 0x80 marks a local table with its size in the low bits and 0x40 marks interlacing; with
        // no local table the size bits stay zero.
        out.push_back(static_cast<uint8_t>((local ? 0x80 | TableSizeBits(image.localPalette) : 0) |
                                           (image.interlaced ? 0x40 : 0)));
        if (local) PutPalette(out, image.localPalette);
        // Interlaced images are reordered only here, so the spec keeps its indices in picture
        // order.
        const std::vector<uint8_t> data = EncodeGifLzw(image.interlaced ? InterlacedOrder(image) : image.indices,
                                                       image.minCodeSize, image.clearWhenFull);
        out.insert(out.end(), data.begin(), data.end());
    }
    // With trailer off, the file ends without its closing 0x3B byte.
    if (spec.trailer) out.push_back(0x3B);
    return out;
}
