// Every prefix of a small file of each format, each in a buffer of its own size so that any read
// past the end shows under AddressSanitizer. A prefix either fails and leaves nothing, or decodes
// to a picture of the full size; the whole file still decodes afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "picture_test_util.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/gif_writer.h"
#include "tools/lib/picture_encoders.h"

namespace {

// Holds a trace label, the decoder's format code, the encoded bytes and the size a successful
// decode must report.
struct Fixture {
    const char* what;
    int format;
    std::vector<uint8_t> file;
    int width;
    int height;
};

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> all;
    for (int bits : {1, 4, 8, 24, 32}) {
        BmpSpec spec;
        spec.width = 5;
        spec.height = 3;
        spec.bitCount = bits;
        // Paletted depths use index i mod 2^bits, so 1-bit cycles 0,1,0,1 and so on. Deeper depths
        // get direct colours 0x80000000 + i × 0x030507.
        for (int i = 0; i < 15; ++i) spec.values.push_back(bits <= 8 ? static_cast<uint32_t>(i) % (1u << bits) : 0x80000000u + static_cast<uint32_t>(i) * 0x030507u);
        // Every palette entry is the same colour, so only the structure varies between depths.
        if (bits <= 8) spec.palette.assign(1u << bits, 0x123456);
        all.push_back({"BMP", kFormatBmp, EncodeBmp(spec), 5, 3});
    }

    GifSpec gif;
    gif.screenWidth = 9;
    gif.screenHeight = 7;
    gif.globalPalette.assign(3 * 16, 7);
    gif.loopCount = 0;
    gif.comment = true;
    // Two frames: the first covers the 9×7 screen with transparency; the second is 8×6,
    // interlaced, with its own 4-entry palette. Together with the comment and loop count, a prefix
    // can end inside each kind of block.
    for (int f = 0; f < 2; ++f) {
        GifImageSpec image;
        image.width = 9 - f;
        image.height = 7 - f;
        image.interlaced = f == 1;
        image.control = true;
        image.transparent = f == 0;
        image.minCodeSize = 4;
        if (f == 1) image.localPalette.assign(3 * 4, 9);
        for (int i = 0; i < image.width * image.height; ++i) image.indices.push_back(static_cast<uint8_t>((i * 7 + f) % 16));
        gif.images.push_back(image);
    }
    all.push_back({"GIF", kFormatGif, EncodeGif(gif), 9, 7});

    PngSpec png;
    png.width = 7;
    png.height = 5;
    png.colourType = 6;
    for (int i = 0; i < 7 * 5 * 4; ++i) png.samples.push_back(static_cast<uint8_t>(i * 13));
    all.push_back({"PNG", kFormatPng, EncodePng(png), 7, 5});
    // The same PNG samples again with Adam7 interlacing, a second row layout to cut through.
    png.interlaced = true;
    all.push_back({"PNG interlaced", kFormatPng, EncodePng(png), 7, 5});

    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 16 * 3; ++i) rgb.push_back(static_cast<uint8_t>(i * 7));
    all.push_back({"JPEG", kFormatJpg, EncodeJpeg(16, 16, 3, rgb, 80, false), 16, 16});
    // Baseline and progressive JPEG are built from the same 16×16 RGB data.
    all.push_back({"JPEG progressive", kFormatJpg, EncodeJpeg(16, 16, 3, rgb, 80, false, true), 16, 16});

    std::vector<uint8_t> bgra;
    for (int i = 0; i < 6 * 4 * 4; ++i) bgra.push_back(static_cast<uint8_t>(i * 11));
    all.push_back({"WebP lossless", kFormatWebp, EncodeWebpLossless(6, 4, bgra), 6, 4});
    // The same 6×4 BGRA data is encoded both lossless and lossy.
    all.push_back({"WebP lossy", kFormatWebp, EncodeWebpLossy(6, 4, bgra, 80), 6, 4});
    return all;
}

}  // namespace

TEST(TruncatedPictures, EveryPrefixFailsCleanlyOrDecodesWhole) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.what);
        ASSERT_FALSE(f.file.empty());
        const DecodeRun whole = RunDecode(f.file, f.format);
        // The whole file must decode, or a failing prefix would prove nothing.
        ASSERT_EQ(whole.result, 0);
        // Prefix lengths run from 0 (empty input) up to one byte short of the file.
        for (size_t n = 0; n < f.file.size(); ++n) {
            // A fresh vector of exactly n bytes, so its allocation ends where the prefix ends.
            const std::vector<uint8_t> prefix(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(n));
            const DecodeRun run = RunDecode(prefix, f.format);
            if (run.result != 0) {
                // A failure must leave no picture behind.
                ExpectEmpty(run.picture);
                continue;
            }
            // A decode that succeeds may leave pixels unfilled but must report the full width and
            // height; pixel values are not compared here.
            ASSERT_EQ(run.picture.width, f.width) << "prefix " << n;
            ASSERT_EQ(run.picture.height, f.height) << "prefix " << n;
        }
        // The decoder keeps no state from the failures: the whole file gives the same picture.
        const DecodeRun again = RunDecode(f.file, f.format);
        ASSERT_EQ(again.result, 0);
        // The second whole-file decode is compared pixel for pixel with the first.
        ASSERT_EQ(again.picture.PixelCount(), whole.picture.PixelCount());
        EXPECT_TRUE(std::equal(again.picture.Pixels(), again.picture.Pixels() + again.picture.PixelCount(), whole.picture.Pixels()));
    }
}
