/*
 * Tests the GIF decoder by describing files as GifSpec values, encoding them with EncodeGif and
 * decoding them through RunDecode. Each test then checks the canvas pixels, hasAlpha and the
 * per-image gifFrames records against the indices and palettes that went in. The helpers make
 * palettes and index patterns from fixed formulas, so Colour can recompute the expected pixel for
 * any position. The tests cover interlacing, LZW code growth with a full table, local palettes,
 * control values carried between images, clipping, the frame limit, the side limit, damaged
 * structure and bad minimum code sizes. One test uses a literal byte file, so the decoder is not
 * checked only against this writer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "picture_test_util.h"
#include "tools/lib/gif_writer.h"

namespace {

// Returns 3 * entries bytes of RGB triples, each channel from its own linear formula mod 256, so
// that neighbouring entries differ and each seed gives a different table; for example, i = 1 with
// seed = 1 gives (54, 20, 255).
std::vector<uint8_t> Palette(int entries, int seed) {
    std::vector<uint8_t> p;
    for (int i = 0; i < entries; ++i) {
        p.push_back(static_cast<uint8_t>((i * 53 + seed) % 256));
        p.push_back(static_cast<uint8_t>((i * 17 + seed * 3) % 256));
        p.push_back(static_cast<uint8_t>((255 - i + seed) % 256));
    }
    return p;
}

// Packs palette entry i as an opaque 0xAARRGGBB value, the form PixelAt is compared against; the
// triple (54, 20, 255) becomes 0xFF3614FF. The caller must keep i below the palette's entry count.
uint32_t Colour(const std::vector<uint8_t>& palette, int i) {
    return 0xFF000000u | uint32_t{palette[3 * i]} << 16 | uint32_t{palette[3 * i + 1]} << 8 | palette[3 * i + 2];
}

// Indices are stored row-major, and the x * y term keeps rows from being plain shifts of one
// another; every value lies in [0, colours). For example, with seed 0 and 16 colours, pixel (2, 1)
// is (6 + 5 + 0 + 2) % 16 = 13.
GifImageSpec Image(int width, int height, int colours, int seed) {
    GifImageSpec image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.indices.push_back(static_cast<uint8_t>((x * 3 + y * 5 + seed + x * y) % colours));
    return image;
}

// Indices that compress badly, so that the codes climb to 12 bits and the table fills.
GifImageSpec NoisyImage(int width, int height, int colours, uint32_t seed) {
    GifImageSpec image;
    image.width = width;
    image.height = height;
    uint32_t s = seed;
    for (int i = 0; i < width * height; ++i) {
        // One step of a 32-bit linear congruential generator that wraps mod 2^32; only the top
        // byte is used, because the low bits of such a generator cycle with short periods.
        s = s * 1664525u + 1013904223u;
        image.indices.push_back(static_cast<uint8_t>((s >> 24) % static_cast<uint32_t>(colours)));
    }
    return image;
}

// Checks only the image's own rectangle, placed at its left and top offsets, so the image must lie
// wholly on the canvas. ASSERT_EQ leaves this helper at the first wrong pixel and reports that
// pixel's x,y.
void ExpectCanvasShows(const DecodedPicture& p, const GifImageSpec& image, const std::vector<uint8_t>& palette) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const int i = image.indices[static_cast<size_t>(y * image.width + x)];
            ASSERT_EQ(PixelAt(p, image.left + x, image.top + y), Colour(palette, i)) << x << "," << y;
        }
}

}  // namespace

TEST(GifDecoder, PlainAndInterlacedImagesFillTheCanvas) {
    for (bool interlaced : {false, true}) {
        // GIF interlacing writes rows in four passes (every 8th row from 0, every 8th from 4,
        // every 4th from 2, every 2nd from 1). Heights such as 1, 2, 3 and 5 leave the later
        // passes short or empty, and 9, 11 and 17 make the passes wrap past a multiple of 8.
        for (int height : {1, 2, 3, 5, 8, 9, 11, 17}) {
            SCOPED_TRACE(testing::Message() << "interlaced " << interlaced << " height " << height);
            GifSpec spec;
            spec.screenWidth = 7;
            spec.screenHeight = height;
            spec.globalPalette = Palette(16, 1);
            spec.images.push_back(Image(7, height, 16, 0));
            spec.images[0].interlaced = interlaced;
            // A minimum code size of 4 matches the 16-entry palette.
            spec.images[0].minCodeSize = 4;
            const DecodeRun run = RunDecode(EncodeGif(spec), kFormatGif);
            ASSERT_EQ(run.result, 0);
            EXPECT_TRUE(run.report.empty());
            EXPECT_FALSE(run.picture.hasAlpha);
            ExpectCanvasShows(run.picture, spec.images[0], spec.globalPalette);
            ASSERT_EQ(run.picture.gifFrames.size(), 1u);
            // The stored frame indices are expected in plain row order even for interlaced input,
            // so the decoder must de-interlace before it keeps them.
            EXPECT_EQ(run.picture.gifFrames[0].indices, spec.images[0].indices);
        }
    }
}

TEST(GifDecoder, CodesGrowPastNineBitsAndTheTableFills) {
    struct Case { int colours; int minCodeSize; bool clearWhenFull; };
    // Each case pairs a colour count with a minimum code size, including 2 colours at size 2,
    // which is larger than needed. The writer is run with its clearWhenFull switch both on and
    // off, so the decoder meets both a clear code and a table that stays full while 12-bit codes
    // go on.
    const Case cases[] = {{256, 8, true}, {256, 8, false}, {4, 2, true}, {4, 2, false}, {2, 2, true}, {128, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours, clear when full " << c.clearWhenFull);
        GifSpec spec;
        spec.screenWidth = 97;
        spec.screenHeight = 83;
        spec.globalPalette = Palette(c.colours, 5);
        spec.images.push_back(NoisyImage(97, 83, c.colours, 7));
        spec.images[0].minCodeSize = c.minCodeSize;
        spec.images[0].clearWhenFull = c.clearWhenFull;
        const DecodeRun run = RunDecode(EncodeGif(spec), kFormatGif);
        ASSERT_EQ(run.result, 0);
        ExpectCanvasShows(run.picture, spec.images[0], spec.globalPalette);
    }
}

// Written by hand: a 10 x 10 picture of four colours whose data uses 3- to 5-bit codes.
TEST(GifDecoder, HandWrittenFile) {
    const std::vector<uint8_t> file = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x0A, 0x00, 0x0A, 0x00, 0x91, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
        0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x00, 0x02, 0x16, 0x8C, 0x2D, 0x99,
        0x87, 0x2A, 0x1C, 0xDC, 0x33, 0xA0, 0x02, 0x75, 0xEC, 0x95, 0xFA, 0xA8, 0xDE, 0x60, 0x8C, 0x04,
        0x91, 0x4C, 0x01, 0x00, 0x3B,
    };
    // Each character is the expected palette index of one pixel, row by row; rows[y][x] - '0'
    // picks from colours below.
    const char* rows[10] = {"1111122222", "1111122222", "1111122222", "1110000222", "1110000222",
                            "2220000111", "2220000111", "2222211111", "2222211111", "2222211111"};
    // Expected opaque 0xAARRGGBB values for palette indices 0, 1 and 2.
    const uint32_t colours[3] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF0000FFu};
    const DecodeRun run = RunDecode(file, kFormatGif);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.picture.width, 10);
    ASSERT_EQ(run.picture.height, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(PixelAt(run.picture, x, y), colours[rows[y][x] - '0']) << x << "," << y;
}

TEST(GifDecoder, TransparentIndexGivesNormalisedPixelsAndHasAlpha) {
    GifSpec spec;
    spec.screenWidth = 6;
    spec.screenHeight = 4;
    spec.globalPalette = Palette(8, 2);
    spec.images.push_back(Image(6, 4, 8, 1));
    spec.images[0].minCodeSize = 3;
    spec.images[0].control = true;
    spec.images[0].transparent = true;
    // Index 3 occurs in this image; for example, pixel (0, 2) is (0 + 10 + 1 + 0) % 8 = 3.
    spec.images[0].transparentIndex = 3;
    const DecodeRun run = RunDecode(EncodeGif(spec), kFormatGif);
    ASSERT_EQ(run.result, 0);
    EXPECT_TRUE(run.picture.hasAlpha);
    int seen = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const int i = spec.images[0].indices[static_cast<size_t>(y * 6 + x)];
            seen += i == 3;
            // Every index-3 pixel must read as the same fixed value whatever colour the palette
            // holds at 3; every other pixel is its opaque palette colour.
            EXPECT_EQ(PixelAt(run.picture, x, y), i == 3 ? 0x00808080u : Colour(spec.globalPalette, i));
        }
    // Guards against an image with no index 3, which would let the loop pass without testing
    // transparency at all.
    EXPECT_GT(seen, 0);
}

TEST(GifDecoder, LocalTableServesItsOwnImageOnly) {
    GifSpec spec;
    spec.screenWidth = 5;
    spec.screenHeight = 3;
    spec.globalPalette = Palette(4, 9);
    // The three images share a size and minimum code size, so only the palette choice separates
    // them.
    spec.images = {Image(5, 3, 4, 0), Image(5, 3, 4, 1), Image(5, 3, 4, 2)};
    for (GifImageSpec& image : spec.images) image.minCodeSize = 2;
    // Images 0 and 1 get their own tables, and image 2 has none, so it must fall back to the
    // global palette.
    spec.images[0].localPalette = Palette(4, 100);
    spec.images[1].localPalette = Palette(4, 200);
    const DecodeRun run = RunDecode(EncodeGif(spec), kFormatGif);
    ASSERT_EQ(run.result, 0);
    ExpectCanvasShows(run.picture, spec.images[0], spec.images[0].localPalette);
    ASSERT_EQ(run.picture.gifFrames.size(), 3u);
    // Builds the stored form of a table: 768 bytes (256 RGB entries) with the unused tail left
    // zero.
    const auto tableOf = [](const std::vector<uint8_t>& p) {
        std::array<uint8_t, 768> t{};
        std::copy(p.begin(), p.end(), t.begin());
        return t;
    };
    EXPECT_EQ(run.picture.gifFrames[0].palette, tableOf(spec.images[0].localPalette));
    EXPECT_EQ(run.picture.gifFrames[1].palette, tableOf(spec.images[1].localPalette));
    EXPECT_EQ(run.picture.gifFrames[2].palette, tableOf(spec.globalPalette));
}

TEST(GifDecoder, EveryImageIsKeptWithItsControlValues) {
    GifSpec spec;
    spec.screenWidth = 8;
    spec.screenHeight = 6;
    spec.globalPalette = Palette(16, 3);
    spec.loopCount = 7;
    spec.comment = true;
    spec.extraSubBlocks = true;  // every extension carries a further sub-block to skip
    GifImageSpec a = Image(4, 3, 16, 0);
    a.left = 1;
    a.top = 2;
    a.control = true;
    a.disposal = 2;
    a.delay = 15;
    // Image b has no control block, so its record must inherit disposal and delay from the block
    // before it.
    GifImageSpec b = Image(8, 6, 16, 4);  // no control block: keeps the values in force
    GifImageSpec c = Image(2, 2, 16, 8);
    c.left = 6;
    c.top = 4;
    c.control = true;
    c.disposal = 1;
    c.transparent = true;
    c.transparentIndex = 5;
    c.delay = 300;
    spec.images = {a, b, c};
    for (GifImageSpec& image : spec.images) image.minCodeSize = 4;
    const DecodeRun run = RunDecode(EncodeGif(spec), kFormatGif);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.picture.gifFrames.size(), 3u);
    // Only frame 0 is drawn; the rest of the canvas is empty and so transparent.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Image a covers x 1..4 and y 2..4, since it is 4 x 3 at (1, 2).
            const bool inside = x >= 1 && x < 5 && y >= 2 && y < 5;
            if (inside)
                EXPECT_EQ(PixelAt(run.picture, x, y), Colour(spec.globalPalette, a.indices[static_cast<size_t>((y - 2) * 4 + x - 1)]));
            else
                EXPECT_EQ(PixelAt(run.picture, x, y), 0x00808080u) << x << "," << y;
        }
    // Frame 0 leaves most of the screen unpainted.
    EXPECT_TRUE(run.picture.hasAlpha);
    struct Want { int left, top, width, height, disposal, transparent, delay, transparentIndex; };
    // The second row shows the carry-over: image b has no control block yet reports disposal 2 and
    // delay 15 from image a. The loop count of 7 is expected on every frame.
    const Want want[3] = {{1, 2, 4, 3, 2, 0, 15, 0}, {0, 0, 8, 6, 2, 0, 15, 0}, {6, 4, 2, 2, 1, 1, 300, 5}};
    for (int i = 0; i < 3; ++i) {
        const GifFrame& f = run.picture.gifFrames[static_cast<size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(f.left, want[i].left);
        EXPECT_EQ(f.top, want[i].top);
        EXPECT_EQ(f.width, want[i].width);
        EXPECT_EQ(f.height, want[i].height);
        EXPECT_EQ(f.disposal, want[i].disposal);
        EXPECT_EQ(f.transparent, want[i].transparent);
        EXPECT_EQ(f.delay, want[i].delay);
        EXPECT_EQ(f.transparentIndex, want[i].transparentIndex);
        EXPECT_EQ(f.loopCount, 7);
        EXPECT_EQ(f.indices, spec.images[static_cast<size_t>(i)].indices);
    }
}

// Whether the picture has alpha follows what frame 0 shows, whatever later frames hold.
TEST(GifDecoder, HasAlphaFollowsFrameZero) {
    struct Case {
        const char* name;
        bool firstTransparent;
        // Frame 0 is on a 4 x 3 screen. The cases expect hasAlpha whenever frame 0 leaves part of
        // the screen uncovered, even when it is opaque, and no alpha when an oversized frame 0
        // covers the whole screen after clipping.
        int firstLeft, firstWidth, firstHeight;  // frame 0's place on a 4 x 3 screen (top 0)
        bool laterTransparent;
        bool want;
    };
    const Case cases[] = {
        {"frame 0 transparent, later opaque", true, 0, 4, 3, false, true},
        {"frame 0 opaque, later transparent", false, 0, 4, 3, true, false},
        {"frame 0 opaque and smaller", false, 1, 3, 3, false, true},
        {"frame 0 opaque, short of the bottom", false, 0, 4, 2, false, true},
        {"frame 0 opaque, larger than the screen", false, 0, 9, 5, false, false},
    };
    for (const Case& c : cases) {
        GifSpec spec;
        spec.screenWidth = 4;
        spec.screenHeight = 3;
        spec.globalPalette = Palette(4, 1);
        GifImageSpec first = Image(c.firstWidth, c.firstHeight, 4, 0);
        first.left = c.firstLeft;
        first.control = true;
        first.transparent = c.firstTransparent;
        // The first pixel's own index is made transparent, so pixel (0, 0) shows transparency when
        // firstTransparent is set.
        first.transparentIndex = first.indices[0];
        GifImageSpec later = Image(4, 3, 4, 1);
        later.control = true;
        later.transparent = c.laterTransparent;
        later.transparentIndex = 2;
        spec.images = {first, later};
        for (GifImageSpec& image : spec.images) image.minCodeSize = 2;
        const DecodeRun run = RunDecode(EncodeGif(spec), kFormatGif);
        ASSERT_EQ(run.result, 0) << c.name;
        EXPECT_EQ(run.picture.hasAlpha, c.want) << c.name;
        // Frame 0's transparent index is see-through; the other frame's index is not.
        if (c.firstTransparent) {
            EXPECT_EQ(PixelAt(run.picture, 0, 0), 0x00808080u) << c.name;
        } else if (c.firstLeft == 0) {
            EXPECT_EQ(PixelAt(run.picture, 0, 0), Colour(spec.globalPalette, first.indices[0])) << c.name;
        }
    }
}

TEST(GifDecoder, ImagesAreClippedToTheScreen) {
    GifSpec spec;
    spec.screenWidth = 5;
    spec.screenHeight = 4;
    spec.globalPalette = Palette(16, 4);
    // At (3, 2) on a 5 x 4 screen, only a 2 x 2 corner (x 3..4, y 2..3) stays visible.
    GifImageSpec first = Image(6, 5, 16, 2);  // runs off the right and the bottom
    first.left = 3;
    first.top = 2;
    GifImageSpec outside = Image(3, 3, 16, 1);  // wholly off the screen
    outside.left = 9;
    outside.top = 1;
    GifImageSpec huge = Image(300, 2, 16, 0);  // wider than the screen, from the left edge
    huge.interlaced = true;
    spec.images = {first, outside, huge};
    for (GifImageSpec& image : spec.images) image.minCodeSize = 4;
    const DecodeRun run = RunDecode(EncodeGif(spec), kFormatGif);
    ASSERT_EQ(run.result, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // Only the first image is painted. Inside its visible corner, the source index is
            // found with the image's own row stride of 6; every other pixel holds the empty value.
            const uint32_t want = x >= 3 && y >= 2
                                      ? Colour(spec.globalPalette, first.indices[static_cast<size_t>((y - 2) * 6 + x - 3)])
                                      : 0x00808080u;
            EXPECT_EQ(PixelAt(run.picture, x, y), want) << x << "," << y;
        }
    ASSERT_EQ(run.picture.gifFrames.size(), 3u);
    const GifFrame& f0 = run.picture.gifFrames[0];
    EXPECT_EQ(f0.width, 2);
    EXPECT_EQ(f0.height, 2);
    // The clipped record keeps the source rows' first two columns: indices 0, 1 and then 6, 7 (one
    // row of 6 further on).
    EXPECT_EQ(f0.indices, (std::vector<uint8_t>{first.indices[0], first.indices[1], first.indices[6], first.indices[7]}));
    // An image whose left edge (9) lies past the screen width (5) is kept as a record with no area
    // and no indices.
    EXPECT_EQ(run.picture.gifFrames[1].width * run.picture.gifFrames[1].height, 0);
    EXPECT_TRUE(run.picture.gifFrames[1].indices.empty());
    const GifFrame& f2 = run.picture.gifFrames[2];
    EXPECT_EQ(f2.width, 5);
    EXPECT_EQ(f2.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(f2.indices[static_cast<size_t>(y * 5 + x)], huge.indices[static_cast<size_t>(y * 300 + x)]);
}

TEST(GifDecoder, FramesPastTheLimitAreReadButNotKept) {
    GifSpec spec;
    spec.screenWidth = 1;
    spec.screenHeight = 1;
    spec.globalPalette = Palette(4, 0);
    // Three images past the limit; a 1 x 1 image with seed i has index i % 4, so neighbouring
    // frames differ and the last kept frame can be identified.
    for (size_t i = 0; i < kMaxGifFrames + 3; ++i) {
        GifImageSpec image = Image(1, 1, 4, static_cast<int>(i));
        image.minCodeSize = 2;
        spec.images.push_back(image);
    }
    const DecodeRun run = RunDecode(EncodeGif(spec), kFormatGif);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.picture.gifFrames.size(), kMaxGifFrames);
    // A result of 0 shows that the images past the limit were still parsed through to the end of
    // the file, and only the first kMaxGifFrames were stored.
    EXPECT_EQ(run.picture.gifFrames.back().indices[0], spec.images[kMaxGifFrames - 1].indices[0]);
}

TEST(GifDecoder, Side8192IsTakenAnd8193RefusedInBothDirections) {
    struct Case { int w; int h; bool ok; };
    // The other side is always 1, so only the side limit is tested and the pixel count stays
    // small.
    const Case cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}};
    for (const Case& c : cases) {
        GifSpec spec;
        spec.screenWidth = c.w;
        spec.screenHeight = c.h;
        spec.globalPalette = Palette(4, 0);
        spec.images.push_back(Image(c.w, c.h, 4, 0));
        spec.images[0].minCodeSize = 2;
        const DecodeRun run = RunDecode(EncodeGif(spec), kFormatGif);
        if (!c.ok) {
            EXPECT_EQ(run.result, -1);
            // A refused size must fail with -1, put this code in the report and leave no picture.
            ExpectScriptError(run.report, 100091);
            ExpectEmpty(run.picture);
            continue;
        }
        ASSERT_EQ(run.result, 0);
        ExpectCanvasShows(run.picture, spec.images[0], spec.globalPalette);
    }
}

TEST(GifDecoder, DamagedStructureFails) {
    GifSpec spec;
    spec.screenWidth = 4;
    spec.screenHeight = 4;
    spec.globalPalette = Palette(4, 0);
    spec.images.push_back(Image(4, 4, 4, 0));
    spec.images[0].minCodeSize = 2;
    const std::vector<uint8_t> good = EncodeGif(spec);

    std::vector<uint8_t> noTrailer = good;
    // Removes the file's last byte, which is the trailer.
    noTrailer.pop_back();
    std::vector<uint8_t> strangeBlock = good;
    // Replaces the trailer with a byte that starts no known block.
    strangeBlock.back() = 0x99;
    std::vector<uint8_t> strangeExtension = good;
    // Replaces the trailer with an extension introducer, label 0x42 and an empty sub-block
    // terminator, then restores the trailer, so only the unknown label is wrong.
    strangeExtension.back() = 0x21;
    strangeExtension.push_back(0x42);
    strangeExtension.push_back(0);
    strangeExtension.push_back(0x3B);
    std::vector<uint8_t> zeroScreen = good;
    // Bytes 6 and 7 follow the 6-byte signature and hold the screen width as a little-endian
    // 16-bit value, so this makes the width 0.
    zeroScreen[6] = zeroScreen[7] = 0;
    for (const auto& file : {noTrailer, strangeBlock, strangeExtension, zeroScreen}) {
        const DecodeRun run = RunDecode(file, kFormatGif);
        EXPECT_NE(run.result, 0);
        ExpectEmpty(run.picture);
    }
    // A truncated file fails but is expected to add nothing to the report.
    EXPECT_TRUE(RunDecode(noTrailer, kFormatGif).report.empty());
}

TEST(GifDecoder, UnusableMinimumCodeSizeLeavesTheImageEmpty) {
    for (uint8_t size : {0, 1, 12, 255}) {
        GifSpec spec;
        spec.screenWidth = 3;
        spec.screenHeight = 2;
        spec.globalPalette = Palette(4, 6);
        spec.images.push_back(Image(3, 2, 4, 0));
        spec.images[0].minCodeSize = 2;
        std::vector<uint8_t> file = EncodeGif(spec);
        // 13 bytes of header and screen descriptor, 12 bytes of global table (4 entries of 3
        // bytes) and a 10-byte image descriptor put the LZW minimum code size at byte 35. This
        // assumes the image descriptor directly follows the global table.
        file[13 + 12 + 10] = size;  // header, global table, image descriptor, then the code size
        const DecodeRun run = RunDecode(file, kFormatGif);
        // A bad code size does not fail the file; every pixel is then expected to read as opaque
        // palette entry 0.
        ASSERT_EQ(run.result, 0) << int{size};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(run.picture, x, y), Colour(spec.globalPalette, 0));
    }
}
