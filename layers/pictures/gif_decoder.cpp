// GIF files with an LZW decoder of our own. Frame 0 is drawn on a canvas of the logical screen
// size; every image is kept as a GifFrame (clipped to the screen) for the layer's later frames.
#include <algorithm>
#include <cstddef>
#include <array>
#include <memory>

#include "layers/pictures/picture_decoders.h"

namespace {

constexpr int kLzwMaxBits = 12;
constexpr int kLzwCodes = 1 << kLzwMaxBits;
constexpr int kLzwMinMinCodeSize = 2;
constexpr int kLzwMaxMinCodeSize = 11;

// Reads over the file bytes; a read past the end gives 0.
class GifCursor {
public:
    explicit GifCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint8_t u8() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
    uint16_t u16() {
        const uint8_t lo = u8();
        return static_cast<uint16_t>(lo | u8() << 8);
    }
    void skip(size_t n) { pos_ = n > bytes_.size() - pos_ ? bytes_.size() : pos_ + n; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Skips data sub-blocks up to and including the terminator.
void SkipSubBlocks(GifCursor& in) {
    for (uint8_t size = in.u8(); size != 0; size = in.u8()) in.skip(size);
}

// Reads one sub-block into a zeroed buffer; false when it was the terminator.
bool ReadSubBlock(GifCursor& in, std::array<uint8_t, 256>& data) {
    data.fill(0);
    const uint8_t size = in.u8();
    for (int i = 0; i < size; ++i) data[i] = in.u8();
    return size != 0;
}

// The image data of one image: LZW codes, least significant bit first, carried in sub-blocks.
// Output is a stream that Read hands out a row at a time; a string may run on into the next row.
class GifLzwDecoder {
public:
    GifLzwDecoder(GifCursor& in, int minCodeSize) : in_(in), minCodeSize_(minCodeSize) {
        clear_ = 1 << minCodeSize;
        end_ = clear_ + 1;
        for (int c = 0; c < clear_; ++c) {
            suffix_[c] = static_cast<uint8_t>(c);
            first_[c] = static_cast<uint8_t>(c);
            prefix_[c] = 0;
            length_[c] = 1;
        }
        Reset();
    }

    // Writes up to n indices. Fewer mean the row ended: by a code that is neither in the dictionary
    // nor the next free one (the next row goes on reading), or by the end of the image data.
    size_t Read(uint8_t* dst, size_t n) {
        size_t got = 0;
        while (stackTop_ > 0 && got < n) dst[got++] = stack_[--stackTop_];
        while (got < n && !finished_) {
            int code;
            if (!NextCode(code) || code == end_) {
                finished_ = true;
                break;
            }
            if (code == clear_) {
                Reset();
                continue;
            }
            if (code < next_ && code != end_) {
                if (prev_ >= 0) AddEntry(prev_, first_[code]);
            } else if (code == next_ && prev_ >= 0) {
                AddEntry(prev_, first_[prev_]);
            } else {
                return got;
            }
            prev_ = code;
            got += EmitString(code, dst + got, n - got);
        }
        return got;
    }

    bool finished() const { return finished_; }

    // Moves past whatever is left of the image data, terminator included.
    void SkipRest() {
        if (dataEnded_) return;
        in_.skip(subBlockLeft_);
        SkipSubBlocks(in_);
        dataEnded_ = true;
    }

private:
    void Reset() {
        next_ = clear_ + 2;
        width_ = minCodeSize_ + 1;
        prev_ = -1;
    }

    // A full dictionary takes no more entries; codes keep their 12 bits until a clear code.
    void AddEntry(int prefix, uint8_t byte) {
        if (next_ >= kLzwCodes) return;
        prefix_[next_] = static_cast<uint16_t>(prefix);
        suffix_[next_] = byte;
        first_[next_] = first_[prefix];
        length_[next_] = static_cast<uint16_t>(length_[prefix] + 1);
        ++next_;
        if (next_ == (1 << width_) && width_ < kLzwMaxBits) ++width_;
    }

    // Writes the string of a code: straight into the row when it fits, else what fits and the
    // rest onto the stack for the next row. Prefix codes are always below their entry's code, so a
    // chain ends within kLzwCodes steps.
    size_t EmitString(int code, uint8_t* dst, size_t room) {
        const size_t length = length_[code];
        if (length <= room) {
            for (size_t i = length; i-- > 0;) {
                dst[i] = suffix_[code];
                code = prefix_[code];
            }
            return length;
        }
        for (size_t i = length; i-- > 0;) {
            if (i < room)
                dst[i] = suffix_[code];
            else
                stack_[stackTop_++] = suffix_[code];
            code = prefix_[code];
        }
        return room;
    }

    bool NextCode(int& code) {
        while (bitCount_ < width_) {
            if (subBlockLeft_ == 0) {
                if (dataEnded_) return false;
                subBlockLeft_ = in_.u8();
                if (subBlockLeft_ == 0) {
                    dataEnded_ = true;
                    return false;
                }
            }
            bits_ |= static_cast<uint32_t>(in_.u8()) << bitCount_;
            bitCount_ += 8;
            --subBlockLeft_;
        }
        code = static_cast<int>(bits_ & ((1u << width_) - 1));
        bits_ >>= width_;
        bitCount_ -= width_;
        return true;
    }

    GifCursor& in_;
    int minCodeSize_;
    int clear_ = 0;
    int end_ = 0;
    int next_ = 0;
    int width_ = 0;
    int prev_ = -1;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    int subBlockLeft_ = 0;
    bool dataEnded_ = false;
    bool finished_ = false;
    std::array<uint16_t, kLzwCodes> prefix_;
    std::array<uint8_t, kLzwCodes> suffix_;
    std::array<uint8_t, kLzwCodes> first_;
    std::array<uint16_t, kLzwCodes> length_;
    std::array<uint8_t, kLzwCodes> stack_;
    int stackTop_ = 0;
};

struct GraphicControl {
    int32_t disposal = 0;
    int32_t transparent = 0;
    int32_t delay = 0;
    int32_t transparentIndex = 0;
};

struct GifState {
    int screenWidth = 0;
    int screenHeight = 0;
    std::array<uint8_t, 768> globalPalette{};
    GraphicControl control;
    int32_t loopCount = 0;
    uint64_t keptBytes = 0;
};

void ReadPalette(GifCursor& in, int flags, std::array<uint8_t, 768>& palette) {
    palette.fill(0);
    const int entries = 1 << ((flags & 7) + 1);
    for (int i = 0; i < entries * 3; ++i) palette[i] = in.u8();
}

// The rows of an image in the order its data holds them.
int ImageRowAt(int step, int height, bool interlaced) {
    if (!interlaced) return step;
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStride[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = height > kStart[pass] ? (height - kStart[pass] + kStride[pass] - 1) / kStride[pass] : 0;
        if (step < rows) return kStart[pass] + step * kStride[pass];
        step -= rows;
    }
    return -1;
}

// One image: descriptor, optional local table and image data. Kept as a frame when the limits allow.
void ReadImage(GifCursor& in, GifState& state, std::vector<GifFrame>& frames) {
    const int left = in.u16();
    const int top = in.u16();
    const int width = in.u16();
    const int height = in.u16();
    const uint8_t flags = in.u8();
    const bool interlaced = (flags & 0x40) != 0;

    // A local table serves this image only; the next image goes back to the global one.
    std::array<uint8_t, 768> localPalette;
    if (flags & 0x80) ReadPalette(in, flags, localPalette);
    const std::array<uint8_t, 768>& palette = (flags & 0x80) ? localPalette : state.globalPalette;

    const int clipLeft = std::min(left, state.screenWidth);
    const int clipTop = std::min(top, state.screenHeight);
    const int clipRight = std::min(left + width, state.screenWidth);
    const int clipBottom = std::min(top + height, state.screenHeight);
    GifFrame frame;
    frame.left = clipLeft;
    frame.top = clipTop;
    frame.width = clipRight - clipLeft;
    frame.height = clipBottom - clipTop;
    frame.disposal = state.control.disposal;
    frame.transparent = state.control.transparent;
    frame.delay = state.control.delay;
    frame.transparentIndex = state.control.transparentIndex;
    frame.loopCount = state.loopCount;
    frame.palette = palette;
    const uint64_t bytes = static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);

    const int minCodeSize = in.u8();
    // Outside 2..11 the codes would not fit the 4096-entry table: such an image gets no pixels.
    const bool codeSizeValid = minCodeSize >= kLzwMinMinCodeSize && minCodeSize <= kLzwMaxMinCodeSize;
    auto lzw = std::make_unique<GifLzwDecoder>(in, codeSizeValid ? minCodeSize : kLzwMinMinCodeSize);
    const bool keep = frames.size() < kMaxGifFrames && state.keptBytes + bytes <= kMaxGifFrameBytes;
    if (keep) frame.indices.assign(bytes, 0);
    if (keep && codeSizeValid && bytes != 0) {
        // A visible frame starts inside the screen, so its row starts at the image's column 0.
        std::vector<uint8_t> row(static_cast<size_t>(width));
        const size_t visible = static_cast<size_t>(frame.width);
        for (int step = 0; step < height && !lzw->finished(); ++step) {
            const size_t got = lzw->Read(row.data(), row.size());
            const int y = top + ImageRowAt(step, height, interlaced);
            if (y >= clipBottom) continue;
            std::copy_n(row.begin(), std::min(got, visible),
                        frame.indices.begin() + static_cast<std::ptrdiff_t>(y - clipTop) * frame.width);
        }
    }
    lzw->SkipRest();
    if (!keep) return;
    state.keptBytes += bytes;
    frames.push_back(std::move(frame));
}

// Extensions after the introducer 0x21. False for a label this decoder does not know.
bool ReadExtension(GifCursor& in, GifState& state) {
    std::array<uint8_t, 256> data;
    switch (in.u8()) {
        case 0xF9:  // graphic control: applies to every later image until the next one
            if (ReadSubBlock(in, data)) SkipSubBlocks(in);
            state.control.disposal = (data[0] >> 2) & 7;
            state.control.transparent = data[0] & 1;
            state.control.delay = data[1] | data[2] << 8;
            state.control.transparentIndex = data[3];
            return true;
        case 0xFE:  // comment
        case 0x01:  // plain text
            SkipSubBlocks(in);
            return true;
        case 0xFF:  // application: the identifier, then the loop count of the first data sub-block
            if (!ReadSubBlock(in, data)) {
                state.loopCount = 1;
                return true;
            }
            if (ReadSubBlock(in, data)) {
                state.loopCount = data[1] | data[2] << 8;
                SkipSubBlocks(in);
            } else {
                state.loopCount = 1;
            }
            return true;
        default:
            return false;
    }
}

bool FrameLeavesScreenUncovered(const GifFrame& f, const GifState& state) {
    return f.left > 0 || f.top > 0 || f.left + f.width < state.screenWidth || f.top + f.height < state.screenHeight;
}

}  // namespace

int DecodeGif(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report) {
    out = DecodedPicture{};
    GifCursor in(file);
    in.skip(6);
    GifState state;
    state.screenWidth = in.u16();
    state.screenHeight = in.u16();
    const uint8_t flags = in.u8();
    in.u8();  // background index
    in.u8();  // aspect
    if (flags & 0x80) ReadPalette(in, flags, state.globalPalette);
    if (state.screenWidth > kMaxPictureSide || state.screenHeight > kMaxPictureSide || state.screenWidth < 1 ||
        state.screenHeight < 1) {
        SetScriptErrorReport(report, kErrPictureTooLarge, name);
        return -1;
    }

    DecodedPicture picture;
    for (bool trailer = false; !trailer;) {
        switch (in.u8()) {
            case 0x2C:
                ReadImage(in, state, picture.gifFrames);
                break;
            case 0x21:
                if (!ReadExtension(in, state)) return -1;
                break;
            case 0x3B:
                trailer = true;
                break;
            default:
                return -1;
        }
    }

    uint32_t* pixels = AllocDecodedPixels(picture, state.screenWidth, state.screenHeight, name, report);
    if (!pixels) return 1;
    // The picture shows frame 0: it has alpha when frame 0 has a transparent index, or leaves part
    // of the screen unpainted (those pixels stay 0 and read as transparent).
    picture.hasAlpha = picture.gifFrames.empty() || FrameLeavesScreenUncovered(picture.gifFrames.front(), state) ||
                       picture.gifFrames.front().transparent != 0;
    if (!picture.gifFrames.empty()) {
        const GifFrame& f = picture.gifFrames.front();
        for (int y = 0; y < f.height; ++y) {
            const uint8_t* src = f.indices.data() + static_cast<size_t>(y) * static_cast<size_t>(f.width);
            uint32_t* dst = pixels + static_cast<size_t>(f.top + y) * static_cast<size_t>(state.screenWidth) + f.left;
            for (int x = 0; x < f.width; ++x) {
                const uint8_t i = src[x];
                const uint32_t alpha = f.transparent && i == f.transparentIndex ? 0u : 0xFF000000u;
                dst[x] = alpha | uint32_t{f.palette[3 * i]} << 16 | uint32_t{f.palette[3 * i + 1]} << 8 |
                         f.palette[3 * i + 2];
            }
        }
    }
    out = std::move(picture);
    return 0;
}
