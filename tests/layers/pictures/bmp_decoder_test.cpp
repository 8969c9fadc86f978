/*
 * Checks the BMP decoder by encoding pictures described by a BmpSpec with EncodeBmp, decoding them
 * through RunDecode and comparing each pixel with what the spec implies. MakeSpec derives palette
 * entries, indices, colours and alphas from the small formulas below, so ExpectedPixel can
 * recompute any pixel from its bit count and position. Other tests start from such a spec, or from
 * hand-written bytes, and change fields, masks or raw header bytes. They then check either the
 * decoded pixels or, for a refusal, the error code, report kind and empty picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/byte_reader.h"
#include "picture_test_util.h"
#include "tools/lib/bmp_writer.h"

namespace {

// Red is (i*37+11)%256, green (i*91+3)%256 and blue 255-i, so i=1 gives 0x305EFE. The blue byte
// alone tells the 256 entries apart.
uint32_t PaletteColour(uint32_t i) { return (i * 37 + 11) % 256 << 16 | (i * 91 + 3) % 256 << 8 | (255 - i); }
// The index is reduced modulo the palette size, so it always names an entry: x=2, y=1 at 4 bits
// gives (14+3+2)%16 = 3.
uint32_t PaletteIndex(int x, int y, int bits) { return static_cast<uint32_t>(x * 7 + y * 3 + x * y) % (1u << bits); }
uint32_t TrueColour(int x, int y) {
    return static_cast<uint32_t>((x * 40 + y) % 256) << 16 | static_cast<uint32_t>((y * 60 + 7) % 256) << 8 |
           static_cast<uint32_t>((x * y * 13) % 256);
}
// Alphas of 32-bit pictures, 0 among them.
uint32_t Alpha(int x, int y) {
    // The alpha is picked by (x + 2y) % 6.
    static const uint32_t kAlphas[] = {0xFF, 0x00, 0x80, 0x01, 0x00, 0xFE};
    return kAlphas[(x + 2 * y) % 6];
}

// Values are stored row by row from y = 0. They are palette indices for up to 8 bits, plain
// colours for 24 bits, and colours with alpha in the top byte for 32 bits. Only bit counts up to 8
// get a palette, which holds all 2^bits entries.
BmpSpec MakeSpec(int bits, int width, int height) {
    BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = bits;
    if (bits <= 8)
        for (uint32_t i = 0; i < (1u << bits); ++i) spec.palette.push_back(PaletteColour(i));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t v = TrueColour(x, y);
            if (bits <= 8) v = PaletteIndex(x, y, bits);
            if (bits == 32) v |= Alpha(x, y) << 24;
            spec.values.push_back(v);
        }
    return spec;
}

// Palette and 24-bit pixels decode as opaque; 32-bit pixels keep their alpha and are compared
// after Normalised.
uint32_t ExpectedPixel(int bits, int x, int y) {
    if (bits <= 8) return 0xFF000000u | PaletteColour(PaletteIndex(x, y, bits));
    if (bits == 24) return 0xFF000000u | TrueColour(x, y);
    return Normalised(Alpha(x, y) << 24 | TrueColour(x, y));
}

}  // namespace

TEST(BmpDecoder, BitCountsByOddWidthsBottomUp) {
    // Odd widths leave rows ending inside a byte or needing padding. At 24 bits, 3 pixels take 9
    // bytes, padded to a 12-byte row as in the hand-written file below. Only the 32-bit pictures,
    // whose alphas are not all 0, report an alpha channel.
    for (int bits : {1, 4, 8, 24, 32}) {
        for (int width : {1, 3, 5, 7, 9, 13, 31, 33}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
            const DecodeRun run = RunDecode(EncodeBmp(MakeSpec(bits, width, 3)), kFormatBmp);
            ASSERT_EQ(run.result, 0);
            EXPECT_TRUE(run.report.empty());
            ASSERT_EQ(run.picture.width, width);
            ASSERT_EQ(run.picture.height, 3);
            EXPECT_EQ(run.picture.hasAlpha, bits == 32);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x) ASSERT_EQ(PixelAt(run.picture, x, y), ExpectedPixel(bits, x, y)) << x << "," << y;
        }
    }
}

TEST(BmpDecoder, TopDownRowsAreRefusedWithNegativeHeightError) {
    // A top-down spec is refused with script error 100092 for every bit count, and no picture is
    // left.
    for (int bits : {1, 8, 24, 32}) {
        BmpSpec spec = MakeSpec(bits, 5, 3);
        spec.topDown = true;
        const DecodeRun run = RunDecode(EncodeBmp(spec), kFormatBmp);
        EXPECT_EQ(run.result, -1);
        ExpectScriptError(run.report, 100092);
        ExpectEmpty(run.picture);
    }
}

// Written by hand: 3 x 2 pixels, 24 bits; the file's first row is the picture's last.
TEST(BmpDecoder, HandWritten24BitFile) {
    // Each row holds 9 bytes of pixels in blue, green, red order, then 3 bytes of padding. The
    // first stored triple 01 02 03 becomes red 03, green 02, blue 01, which is 0xFF030201 at
    // want[1][0], the bottom-left pixel.
    const std::vector<uint8_t> file = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                                    // file header
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,          // width 3, height 2
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0, 0, 0,                      // bottom row
        0x31, 0x32, 0x33, 0x41, 0x42, 0x43, 0x51, 0x52, 0x53, 0, 0, 0,                      // top row
    };
    const DecodeRun run = RunDecode(file, kFormatBmp);
    ASSERT_EQ(run.result, 0);
    EXPECT_FALSE(run.picture.hasAlpha);
    const uint32_t want[2][3] = {{0xFF333231u, 0xFF434241u, 0xFF535251u}, {0xFF030201u, 0xFF131211u, 0xFF232221u}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(run.picture, x, y), want[y][x]);
}

TEST(BmpDecoder, PaletteFollowsTheInformationHeaderOfAnySize) {
    BmpSpec spec = MakeSpec(8, 6, 2);
    // The expected colours come out only if the palette is read after the header's stated 124
    // bytes, not after 40.
    spec.infoSize = 124;  // the largest information header in use
    const DecodeRun run = RunDecode(EncodeBmp(spec), kFormatBmp);
    ASSERT_EQ(run.result, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(run.picture, x, y), ExpectedPixel(8, x, y));
}

TEST(BmpDecoder, IndicesPastThePaletteAreOpaqueBlack) {
    struct Case { uint32_t coloursUsed; size_t written; };
    // Fewer colours than indices; a count larger than the bit count allows.
    const Case cases[] = {{3, 3}, {1000, 256}};
    for (const Case& c : cases) {
        BmpSpec spec = MakeSpec(8, 16, 16);
        // Values 0..255 fill the 16 x 16 picture, so index i sits at (i % 16, i / 16).
        for (int i = 0; i < 256; ++i) spec.values[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
        spec.palette.resize(c.written);
        spec.coloursUsed = c.coloursUsed;
        const std::vector<uint8_t> file = EncodeBmp(spec);
        const DecodeRun run = RunDecode(file, kFormatBmp);
        ASSERT_EQ(run.result, 0);
        // known is the smallest of the entries written, the count declared and 256. In the first
        // case indices 3 to 255 decode as opaque black. In the second, 1000 declared colours are
        // limited to the 256 an 8-bit index can reach.
        const size_t known = std::min<size_t>({c.written, c.coloursUsed, 256});
        for (int i = 0; i < 256; ++i) {
            const uint32_t want = i < static_cast<int>(known) ? 0xFF000000u | PaletteColour(static_cast<uint32_t>(i)) : 0xFF000000u;
            ASSERT_EQ(PixelAt(run.picture, i % 16, i / 16), want) << "index " << i << " colours used " << c.coloursUsed;
        }
    }
}

TEST(BmpDecoder, PaletteEndingWithTheFileLeavesTheRestBlack) {
    BmpSpec spec = MakeSpec(8, 4, 4);
    for (int i = 0; i < 16; ++i) spec.values[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
    std::vector<uint8_t> file = EncodeBmp(spec);
    // An information header so large that only the file's last 8 bytes (two entries) are palette.
    StoreLe32(file.data() + 14, static_cast<uint32_t>(file.size() - 14 - 8));
    const DecodeRun run = RunDecode(file, kFormatBmp);
    ASSERT_EQ(run.result, 0);
    for (int i = 0; i < 16; ++i) {
        // The two entries are the file's last 8 bytes, read as little-endian words with the alpha
        // byte forced to FF; indices 2 to 15 have no entry.
        const uint32_t want = i < 2 ? 0xFF000000u | LoadLe32(file.data() + file.size() - 8 + 4 * i) : 0xFF000000u;
        EXPECT_EQ(PixelAt(run.picture, i % 4, i / 4), want) << "index " << i;
    }
}

// Offsets follow the BMP layout: 10 data offset, 14 information header size, 18 width, 22 height,
// 28 bit count, 30 compression. 53 bytes is one short of 14 + 40. Malformed headers give 100070,
// data outside the file 100080, and sides outside 1 to 8192 give 100091, all as script errors.
// Unsupported encodings give 100090 as a plain error.
TEST(BmpDecoder, HeaderFaultsAreRefusedWithTheirErrors) {
    struct Case {
        const char* what;
        void (*mutate)(std::vector<uint8_t>&);
        int32_t code;
        ReportKind kind;
    };
    const Case cases[] = {
        {"signature", [](std::vector<uint8_t>& f) { f[1] = 'A'; }, 100070, ReportKind::kScriptErrorF},
        {"shorter than both headers", [](std::vector<uint8_t>& f) { f.resize(53); }, 100070, ReportKind::kScriptErrorF},
        {"information header under 40", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 14, 12); }, 100070, ReportKind::kScriptErrorF},
        {"data offset 10", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 10, 10); }, 100080, ReportKind::kScriptErrorF},
        {"data offset past the file", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 10, 0xFFFFFFF0u); }, 100080, ReportKind::kScriptErrorF},
        {"rows cut short", [](std::vector<uint8_t>& f) { f.pop_back(); }, 100080, ReportKind::kScriptErrorF},
        {"height larger than the rows", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 22, 4); }, 100080, ReportKind::kScriptErrorF},
        {"width 8193", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 18, 8193); }, 100091, ReportKind::kScriptErrorF},
        {"height 8193", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 22, 8193); }, 100091, ReportKind::kScriptErrorF},
        {"width 0", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 18, 0); }, 100091, ReportKind::kScriptErrorF},
        {"negative width", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 18, 0xFFFFFFFFu); }, 100091, ReportKind::kScriptErrorF},
        {"height 0", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 22, 0); }, 100091, ReportKind::kScriptErrorF},
        {"8 bits compressed", [](std::vector<uint8_t>& f) { StoreLe32(f.data() + 30, 1); }, 100090, ReportKind::kErrorF},
        {"16 bits", [](std::vector<uint8_t>& f) { f[28] = 16; }, 100090, ReportKind::kErrorF},
        {"0 bits", [](std::vector<uint8_t>& f) { f[28] = 0; }, 100090, ReportKind::kErrorF},
    };
    // Every case damages its own copy of one valid 8-bit 5 x 3 file.
    const std::vector<uint8_t> good = EncodeBmp(MakeSpec(8, 5, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = good;
        c.mutate(file);
        const DecodeRun run = RunDecode(file, kFormatBmp);
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.report.errorCode, c.code);
        EXPECT_EQ(run.report.kind, c.kind);
        EXPECT_EQ(run.report.argument, "pic\\test");
        ExpectEmpty(run.picture);
    }
}

// Writers that do not use the fourth byte leave it 0: the picture is opaque. One non-zero alpha keeps
// every alpha as written.
TEST(BmpDecoder, ThirtyTwoBitsWithAllAlphaZeroIsOpaque) {
    BmpSpec spec = MakeSpec(32, 5, 3);
    // With every alpha cleared, the decoder drops the alpha channel and makes all 15 pixels
    // opaque.
    for (uint32_t& v : spec.values) v &= 0x00FFFFFFu;
    DecodeRun run = RunDecode(EncodeBmp(spec), kFormatBmp);
    ASSERT_EQ(run.result, 0);
    EXPECT_FALSE(run.picture.hasAlpha);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(run.picture, x, y), 0xFF000000u | TrueColour(x, y)) << x << "," << y;

    // values[7] is pixel (2, 1) in a row of 5. Giving it alpha 1 keeps every alpha, so (0, 0),
    // whose alpha is 0, comes back normalised.
    spec.values[7] |= 0x01000000u;
    run = RunDecode(EncodeBmp(spec), kFormatBmp);
    ASSERT_EQ(run.result, 0);
    EXPECT_TRUE(run.picture.hasAlpha);
    EXPECT_EQ(PixelAt(run.picture, 2, 1), 0x01000000u | TrueColour(2, 1));
    EXPECT_EQ(PixelAt(run.picture, 0, 0), 0x00808080u);
}

// Bit-field masks place and size each channel; a channel of n bits is scaled so that its top value
// is 255 (rounded below 8 bits, the top 8 bits above).
TEST(BmpDecoder, BitFieldMasksAreHonoured) {
    // A zero mask stands for a missing channel and gives 255. shift finds the lowest set bit and
    // bits counts the run above it. At 8 bits or more the top 8 are kept, so a 10-bit 1023 gives
    // 255. Below 8 bits the value is scaled, so a 5-bit 16 gives 16 * 255 / 31 = 131.6, rounded to
    // 132.
    auto scaled = [](uint32_t pixel, uint32_t mask) -> uint32_t {
        if (mask == 0) return 0xFF;
        int shift = 0;
        const uint64_t m = mask;
        while (!((m >> shift) & 1)) ++shift;
        int bits = 0;
        while ((m >> (shift + bits)) & 1) ++bits;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return v >> (bits - 8);
        return static_cast<uint32_t>(std::lround(v * 255.0 / ((1u << bits) - 1)));
    };
    struct Case { const char* name; uint32_t infoSize; uint32_t compression; std::vector<uint32_t> masks; bool hasAlpha; };
    // Three masks, or a zero alpha mask, leave the picture without alpha.
    const Case cases[] = {
        {"standard, 40-byte header, no alpha mask", 40, 3, {0xFF0000, 0xFF00, 0xFF}, false},
        {"RGBA byte order, alpha bit fields", 40, 6, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, true},
        {"10-10-10-2 in a 124-byte header", 124, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, true},
        {"5-6-5 in a 56-byte header, alpha mask 0", 56, 3, {0xF800, 0x07E0, 0x001F, 0}, false},
        {"blue high, 108-byte header", 108, 3, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec = MakeSpec(32, 7, 3);
        uint32_t seed = 12345;
        for (uint32_t& v : spec.values) {
            // A linear congruential sequence gives each pixel an unrelated word, so every channel
            // sees many values. values[0], all ones, must decode to 0xFFFFFFFF in every case.
            seed = seed * 1664525u + 1013904223u;
            v = seed;
        }
        spec.values[0] = 0xFFFFFFFFu;
        spec.values[1] = 0;
        spec.infoSize = c.infoSize;
        spec.compression = c.compression;
        spec.masks = c.masks;
        const DecodeRun run = RunDecode(EncodeBmp(spec), kFormatBmp);
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(run.picture.hasAlpha, c.hasAlpha);
        // With only three masks the alpha mask counts as 0, so scaled yields 255 and the expected
        // pixel is opaque.
        const uint32_t alphaMask = c.masks.size() > 3 ? c.masks[3] : 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                const uint32_t p = spec.values[static_cast<size_t>(y * 7 + x)];
                const uint32_t want = scaled(p, alphaMask) << 24 | scaled(p, c.masks[0]) << 16 |
                                      scaled(p, c.masks[1]) << 8 | scaled(p, c.masks[2]);
                ASSERT_EQ(PixelAt(run.picture, x, y), Normalised(want)) << x << "," << y;
            }
        EXPECT_EQ(PixelAt(run.picture, 0, 0), 0xFFFFFFFFu);
    }

    // A mask whose set bits are not one run, a zero red mask and an alpha mask with a gap are each
    // refused with 100090, as are masks on a 24-bit picture.
    const Case refused[] = {
        {"mask with a gap", 40, 3, {0x00FF00FF, 0xFF00, 0xFF000000}, false},
        {"no red mask", 40, 3, {0, 0xFF00, 0xFF}, false},
        {"alpha mask with a gap", 124, 3, {0xFF0000, 0xFF00, 0xFF, 0x05000000}, false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        BmpSpec spec = MakeSpec(32, 4, 2);
        spec.infoSize = c.infoSize;
        spec.compression = c.compression;
        spec.masks = c.masks;
        const DecodeRun run = RunDecode(EncodeBmp(spec), kFormatBmp);
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.report.errorCode, 100090);
        ExpectEmpty(run.picture);
    }
    BmpSpec bits24 = MakeSpec(24, 4, 2);
    bits24.compression = 3;
    bits24.masks = {0xFF0000, 0xFF00, 0xFF};
    EXPECT_EQ(RunDecode(EncodeBmp(bits24), kFormatBmp).report.errorCode, 100090);
}

TEST(BmpDecoder, FourBitsCompressedIsRefused) {
    // Compression 2 at 4 bits is refused as a plain error.
    BmpSpec spec = MakeSpec(4, 5, 3);
    spec.compression = 2;
    const DecodeRun run = RunDecode(EncodeBmp(spec), kFormatBmp);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.report.errorCode, 100090);
    EXPECT_EQ(run.report.kind, ReportKind::kErrorF);
}

TEST(BmpDecoder, Side8192IsTakenAnd8193RefusedInBothDirections) {
    struct Case { int w; int h; bool ok; };
    // The 8192 limit applies to width and height separately. Pixels get 24-bit values from a
    // multiplicative hash of their index, and the first and last pixels are checked.
    const Case cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}};
    for (const Case& c : cases) {
        BmpSpec spec;
        spec.width = c.w;
        spec.height = c.h;
        spec.bitCount = 24;
        spec.values.assign(static_cast<size_t>(c.w) * static_cast<size_t>(c.h), 0);
        for (size_t i = 0; i < spec.values.size(); ++i) spec.values[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
        const DecodeRun run = RunDecode(EncodeBmp(spec), kFormatBmp);
        if (!c.ok) {
            EXPECT_EQ(run.result, -1);
            ExpectScriptError(run.report, 100091);
            continue;
        }
        ASSERT_EQ(run.result, 0) << c.w << "x" << c.h;
        EXPECT_EQ(PixelAt(run.picture, c.w - 1, c.h - 1), 0xFF000000u | spec.values.back());
        EXPECT_EQ(PixelAt(run.picture, 0, 0), 0xFF000000u | spec.values.front());
    }
}
