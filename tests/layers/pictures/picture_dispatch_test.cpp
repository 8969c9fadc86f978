/*
 * Checks how DecodePicture dispatches on the format code, using tiny BMP, GIF, PNG, JPEG and WebP
 * files built with the tools/lib writers. It covers which formats set hasAlpha, that alpha 0
 * becomes 0x00808080 in every format, and the outcomes for the PSB placeholder, PSD, unknown
 * format codes and a QKG decoder passed in DecodeOptions. The last test calls DecodePicture
 * directly to show that a failure resets the caller's record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "picture_test_util.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/gif_writer.h"
#include "tools/lib/picture_encoders.h"

namespace {

std::vector<uint8_t> Bmp(int bits) {
    BmpSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.bitCount = bits;
    // ARGB values for a 2 x 2 picture in row-major order. Pixel (1,0) has alpha 0 and (0,1) has
    // alpha 0x80, so a 32-bit file tests both normalisation and retained partial alpha.
    spec.values = {0xFF102030u, 0x00405060u, 0x80708090u, 0xFFA0B0C0u};
    return EncodeBmp(spec);
}

std::vector<uint8_t> Gif(bool transparent) {
    GifSpec spec;
    spec.screenWidth = 2;
    spec.screenHeight = 2;
    // Four palette colours: index 0 is 1,2,3, and index 1, the transparent index, is 4,5,6.
    spec.globalPalette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    GifImageSpec image;
    image.width = 2;
    image.height = 2;
    image.indices = {0, 1, 2, 3};
    image.minCodeSize = 2;
    // control and transparent follow the same flag, so the file made without transparency carries
    // neither.
    image.control = transparent;
    image.transparent = transparent;
    image.transparentIndex = 1;
    spec.images.push_back(image);
    return EncodeGif(spec);
}

std::vector<uint8_t> Png(uint8_t colourType) {
    PngSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.colourType = colourType;
    // Type 6 gets two RGBA pixels, the first with alpha 0; any other type gets two RGB pixels.
    spec.samples = colourType == 6 ? std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 255} : std::vector<uint8_t>{1, 2, 3, 4, 5, 6};
    return EncodePng(spec);
}

}  // namespace

TEST(DecodePicture, HasAlphaByFormat) {
    struct Case { const char* what; std::vector<uint8_t> file; int format; bool hasAlpha; };
    const std::vector<uint8_t> grey(64, 50);
    const Case cases[] = {
        {"BMP 24 bits", Bmp(24), kFormatBmp, false},
        {"BMP 32 bits", Bmp(32), kFormatBmp, true},
        {"GIF without transparency", Gif(false), kFormatGif, false},
        {"GIF with transparency", Gif(true), kFormatGif, true},
        {"PNG RGB", Png(2), kFormatPng, false},
        {"PNG RGBA", Png(6), kFormatPng, true},
        {"JPEG", EncodeJpeg(8, 8, 1, grey, 90), kFormatJpg, false},
        {"WebP", EncodeWebpLossless(2, 2, std::vector<uint8_t>(16, 255)), kFormatWebp, true},
        {"E-mote data", {'P', 'S', 'B', 0}, kFormatPsb, false},
    };
    // Every format must decode. WebP reports alpha even for an all-opaque file of 16 bytes of 255,
    // and four PSB bytes are accepted with no alpha.
    for (const Case& c : cases) {
        const DecodeRun run = RunDecode(c.file, c.format);
        ASSERT_EQ(run.result, 0) << c.what;
        EXPECT_EQ(run.picture.hasAlpha, c.hasAlpha) << c.what;
    }
}

TEST(DecodePicture, TransparentPixelsAreNormalisedWhateverTheFormat) {
    // A 32-bit BMP pixel of alpha 0, an RGBA PNG pixel of alpha 0, a transparent GIF index.
    const DecodeRun bmp = RunDecode(Bmp(32), kFormatBmp);
    EXPECT_EQ(PixelAt(bmp.picture, 1, 0), 0x00808080u);
    // Alpha 0x80 stays with its colour unchanged.
    EXPECT_EQ(PixelAt(bmp.picture, 0, 1), 0x80708090u);
    const DecodeRun png = RunDecode(Png(6), kFormatPng);
    EXPECT_EQ(PixelAt(png.picture, 0, 0), 0x00808080u);
    EXPECT_EQ(PixelAt(png.picture, 1, 0), 0xFF040506u);
    const DecodeRun gif = RunDecode(Gif(true), kFormatGif);
    EXPECT_EQ(PixelAt(gif.picture, 1, 0), 0x00808080u);
    // Index 0 is opaque, with palette colour 1,2,3.
    EXPECT_EQ(PixelAt(gif.picture, 0, 0), 0xFF010203u);
}

TEST(DecodePicture, EmoteDataGivesTheTransparentPlaceholder) {
    // Any bytes are accepted for kFormatPsb. The result is a 2 x 2 placeholder flagged by
    // emoteData, with every pixel transparent and no report.
    const DecodeRun run = RunDecode({1, 2, 3}, kFormatPsb);
    ASSERT_EQ(run.result, 0);
    EXPECT_TRUE(run.picture.emoteData);
    ASSERT_EQ(run.picture.width, 2);
    ASSERT_EQ(run.picture.height, 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run.picture.Pixels()[i], 0x00808080u);
    EXPECT_TRUE(run.report.empty());
}

TEST(DecodePicture, EmotePlayerFailureMessage) {
    // The message is a fixed Shift-JIS text, then ". = ", then the name exactly as given,
    // backslash included; the error code is 0.
    const DecodeReport report = EmoteLoadFailedReport("chara\\a.psb");
    // "E-mote 読込に失敗しました. = chara\a.psb" in Shift-JIS.
    EXPECT_EQ(report.message, "E-mote \x93\xC7\x8D\x9E\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD. = chara\\a.psb");
    EXPECT_EQ(report.errorCode, 0);
}

TEST(DecodePicture, PsdIsRefused) {
    // A PSD signature is refused with script error 100220, which names the file.
    const DecodeRun run = RunDecode({'8', 'B', 'P', 'S', 0, 1}, kFormatPsd);
    EXPECT_EQ(run.result, -1);
    ExpectScriptError(run.report, 100220);
    ExpectEmpty(run.picture);
}

TEST(DecodePicture, UnknownCodesAndQkgWithoutDecoderFailSilently) {
    // A valid BMP under any of these format codes fails with -1 and no report.
    for (int code : {0, 5, 6, 8, 11, -1}) {
        const DecodeRun run = RunDecode(Bmp(24), code);
        EXPECT_EQ(run.result, -1) << code;
        EXPECT_TRUE(run.report.empty());
        ExpectEmpty(run.picture);
    }
}

TEST(DecodePicture, QkgGoesToTheGivenDecoderAndIsNormalised) {
    DecodeOptions options;
    // Checks for exactly 3 bytes, then allocates 3 x 1 through AllocDecodedPixels and fills only
    // the first two pixels.
    options.decodeQkg = [](std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report) {
        if (file.size() != 3) return -1;
        if (!AllocDecodedPixels(out, 3, 1, name, report)) return -1;
        out.Pixels()[0] = 0x00112233u;
        out.Pixels()[1] = 0xFF445566u;
        return 0;
    };
    const DecodeRun run = RunDecode({1, 2, 3}, kFormatQkg, options);
    ASSERT_EQ(run.result, 0);
    // Alpha 0 is normalised after the options decoder returns, and the third pixel, never written,
    // is also expected to be transparent.
    EXPECT_EQ(run.picture.Pixels()[0], 0x00808080u);
    EXPECT_EQ(run.picture.Pixels()[1], 0xFF445566u);
    EXPECT_EQ(run.picture.Pixels()[2], 0x00808080u);
    // The decoder's -1 is passed straight through.
    EXPECT_EQ(RunDecode({1, 2}, kFormatQkg, options).result, -1);
}

TEST(DecodePicture, AFailedDecodeLeavesThePreviousRecordEmpty) {
    // The caller's record is reset on failure: nothing of an earlier picture survives in it.
    DecodedPicture picture;
    DecodeReport report;
    ASSERT_EQ(DecodePicture(Bmp(24), kFormatBmp, "a", {}, picture, report), 0);
    ASSERT_NE(picture.pixels, nullptr);
    // A two-byte BM file fails after a successful decode into the same record.
    EXPECT_NE(DecodePicture(std::vector<uint8_t>{'B', 'M'}, kFormatBmp, "a", {}, picture, report), 0);
    ExpectEmpty(picture);
}
