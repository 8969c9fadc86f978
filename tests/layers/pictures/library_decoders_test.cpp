/*
 * Builds small PNG, JPEG and WebP files with the tools/lib encoders, runs each through
 * DecodePicture via RunDecode, and compares the decoded 32-bit ARGB pixels, hasAlpha and the
 * DecodeReport with values worked out from the same pixel functions that filled the file. For PNG
 * and lossless WebP, the encoder input and the expected output both come from Red, Green, Blue and
 * Alpha through RgbaPixel or RgbPixel, so the two cannot drift apart. Lossy JPEG and WebP results
 * are compared within a per-channel tolerance through ChannelDistance. Failure cases check the
 * return code, the report fields and that ExpectEmpty finds no picture left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/base/hash.h"
#include "picture_test_util.h"
#include "tools/lib/picture_encoders.h"

namespace {

// Fills only the header fields; samples stay empty, and the caller appends them in row-major order
// in whatever layout the colour type and bit depth need.
PngSpec MakePng(int w, int h, uint8_t colourType, uint8_t bitDepth) {
    PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colourType = colourType;
    spec.bitDepth = bitDepth;
    return spec;
}

// Alpha pattern with period 7 along x + 3y. Entries 1 and 5 are 0x00, so pixels such as (1,0),
// (5,0) and (2,1) are fully transparent and exercise normalisation. The other entries, including
// 0x7F, 0x01 and 0x20, check that partial alpha comes back as it was written.
uint32_t Alpha(int x, int y) {
    static const uint8_t kAlphas[] = {0xFF, 0x00, 0x7F, 0x01, 0xC0, 0x00, 0x20};
    return kAlphas[(x + 3 * y) % 7];
}
// The casts wrap modulo 256, so larger pictures still get defined bytes: Red(9,0) is 261, stored
// as 5, and Green(0,6) is 266, stored as 10.
uint8_t Red(int x, int y) { return static_cast<uint8_t>(x * 29 + y * 7); }
uint8_t Green(int x, int y) { return static_cast<uint8_t>(200 - x * 3 + y * 11); }
uint8_t Blue(int x, int y) { return static_cast<uint8_t>(x * y * 5 + 9); }

// Colour type 6 at 8 bits: four bytes per pixel in R, G, B, A order.
PngSpec RgbaPng(int w, int h) {
    PngSpec spec = MakePng(w, h, 6, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            spec.samples.insert(spec.samples.end(), {Red(x, y), Green(x, y), Blue(x, y), static_cast<uint8_t>(Alpha(x, y))});
    return spec;
}

// Colour type 2 at 8 bits: three bytes per pixel with no alpha, so every decoded pixel should be
// opaque.
PngSpec RgbPng(int w, int h) {
    PngSpec spec = MakePng(w, h, 2, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) spec.samples.insert(spec.samples.end(), {Red(x, y), Green(x, y), Blue(x, y)});
    return spec;
}

// Expected decode of RgbaPng: a pixel whose alpha is 0 becomes 0x00808080 whatever its colour, and
// every other pixel keeps its alpha and colour unchanged. RgbPixel below is always opaque, so
// Normalised would not change it and is not applied.
uint32_t RgbaPixel(int x, int y) { return Normalised(Argb(Alpha(x, y), Red(x, y), Green(x, y), Blue(x, y))); }
uint32_t RgbPixel(int x, int y) { return Argb(0xFF, Red(x, y), Green(x, y), Blue(x, y)); }

// Builds WebP encoder input in B, G, R, A byte order. With alpha false every alpha byte is 0xFF,
// so the decoded result should match RgbPixel instead of RgbaPixel.
std::vector<uint8_t> BgraOf(int w, int h, bool alpha) {
    std::vector<uint8_t> bgra;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bgra.insert(bgra.end(), {Blue(x, y), Green(x, y), Red(x, y), static_cast<uint8_t>(alpha ? Alpha(x, y) : 0xFF)});
    return bgra;
}

// Checks the result, then the size, then every pixel, streaming the failing coordinates. The
// ASSERT macros return only from this helper, so a mismatch ends this check while the calling test
// goes on with its later cases.
void ExpectPixels(const DecodeRun& run, int w, int h, uint32_t (*want)(int, int)) {
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.picture.width, w);
    ASSERT_EQ(run.picture.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(PixelAt(run.picture, x, y), want(x, y)) << x << "," << y;
}

// Rewrites the IHDR size of a PNG file and its CRC.
void SetPngSize(std::vector<uint8_t>& png, uint32_t w, uint32_t h) {
    // Writes v most significant byte first, as PNG stores its integers.
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // After the 8-byte signature come the IHDR length (bytes 8 to 11), type (12 to 15), width (16
    // to 19) and height (20 to 23). The CRC at 29 covers the 4 type bytes and the 13 data bytes,
    // 17 bytes from offset 12. It is recomputed so the chunk stays valid and only the size is
    // wrong.
    be32(16, w);
    be32(20, h);
    be32(29, Crc32(std::span<const uint8_t>(png.data() + 12, 17)));
}

}  // namespace

TEST(PngDecoder, ColourTypesGiveBgraWithoutGamma) {
    const DecodeRun rgba = RunDecode(EncodePng(RgbaPng(7, 5)), kFormatPng);
    ExpectPixels(rgba, 7, 5, RgbaPixel);
    EXPECT_TRUE(rgba.picture.hasAlpha);

    // A 13 x 11 picture is not a multiple of the 8 x 8 interlace pattern, so it exercises partial
    // interlace passes.
    PngSpec interlaced = RgbaPng(13, 11);
    interlaced.interlaced = true;
    ExpectPixels(RunDecode(EncodePng(interlaced), kFormatPng), 13, 11, RgbaPixel);

    const DecodeRun rgb = RunDecode(EncodePng(RgbPng(5, 3)), kFormatPng);
    ExpectPixels(rgb, 5, 3, RgbPixel);
    EXPECT_FALSE(rgb.picture.hasAlpha);

    // 16-bit grey with equal high and low bytes: the 8-bit value is the high byte.
    PngSpec grey = MakePng(6, 2, 0, 16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) grey.samples.insert(grey.samples.end(), 2, Red(x, y));
    const DecodeRun g = RunDecode(EncodePng(grey), kFormatPng);
    // The grey expectation is opaque, with red, green and blue all equal to the high byte.
    ExpectPixels(g, 6, 2, [](int x, int y) { return Argb(0xFF, Red(x, y), Red(x, y), Red(x, y)); });
    EXPECT_FALSE(g.picture.hasAlpha);
}

TEST(PngDecoder, TransparencyChunkSetsHasAlpha) {
    // Palette with tRNS, 4 bits per index.
    PngSpec pal = MakePng(5, 2, 3, 4);
    pal.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    pal.paletteAlpha = {0, 128};  // entry 2 has no alpha entry: opaque
    const uint8_t indices[2][5] = {{0, 1, 2, 3, 0}, {2, 2, 1, 0, 3}};
    // Packs two 4-bit indices per byte, with the left pixel in the high nibble. With width 5 each
    // row takes three bytes, and the last low nibble is 0 padding: row 0 packs to 0x01, 0x23,
    // 0x00.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; x += 2)
            pal.samples.push_back(static_cast<uint8_t>(indices[y][x] << 4 | (x + 1 < 5 ? indices[y][x + 1] : 0)));
    const DecodeRun run = RunDecode(EncodePng(pal), kFormatPng);
    ASSERT_EQ(run.result, 0);
    EXPECT_TRUE(run.picture.hasAlpha);
    // Entry 0 has alpha 0 and is expected as the transparent value. Entry 1 keeps its colour
    // 40,50,60 beside alpha 128, so partial alpha is not premultiplied. Entries 2 and 3 lie past
    // paletteAlpha and come out at alpha 255.
    const uint32_t colours[4] = {0x00808080u, Argb(128, 40, 50, 60), Argb(255, 70, 80, 90), Argb(255, 100, 110, 120)};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(run.picture, x, y), colours[indices[y][x]]);

    // RGB with a colour key: the key colour becomes transparent.
    PngSpec keyed = RgbPng(4, 4);
    // The key is the colour of pixel (1,1), which is 36,208,14. Within 4 x 4 only that pixel has
    // red 36, so it alone should turn transparent, while its neighbour (2,1) stays opaque.
    keyed.colourKey = std::array<uint16_t, 3>{Red(1, 1), Green(1, 1), Blue(1, 1)};
    const DecodeRun k = RunDecode(EncodePng(keyed), kFormatPng);
    ASSERT_EQ(k.result, 0);
    EXPECT_TRUE(k.picture.hasAlpha);
    EXPECT_EQ(PixelAt(k.picture, 1, 1), 0x00808080u);
    EXPECT_EQ(PixelAt(k.picture, 2, 1), RgbPixel(2, 1));
}

TEST(PngDecoder, FailuresAndTheirReports) {
    const std::vector<uint8_t> good = EncodePng(RgbaPng(4, 4));

    std::vector<uint8_t> notPng = good;
    // Byte 1 lies inside the 8-byte signature, so the file no longer starts as PNG. This gives
    // result 101 and an error-kind report, unlike the zero-width case below, which gives 102 and a
    // script error.
    notPng[1] = 'Q';
    DecodeRun run = RunDecode(notPng, kFormatPng);
    EXPECT_EQ(run.result, 101);
    EXPECT_EQ(run.report.errorCode, 100200);
    EXPECT_EQ(run.report.kind, ReportKind::kError);
    ExpectEmpty(run.picture);

    std::vector<uint8_t> zeroWidth = good;
    SetPngSize(zeroWidth, 0, 4);
    run = RunDecode(zeroWidth, kFormatPng);
    EXPECT_EQ(run.result, 102);
    ExpectScriptError(run.report, 100091);

    // Damaged image data: silent failure.
    std::vector<uint8_t> damaged = good;
    // Cutting 20 bytes removes the 12-byte closing IEND chunk and the last 8 bytes of the chunk
    // before it, so the picture data is cut short. Only a non-zero result is required, with no
    // report at all.
    damaged.resize(damaged.size() - 20);
    run = RunDecode(damaged, kFormatPng);
    EXPECT_NE(run.result, 0);
    EXPECT_TRUE(run.report.empty());
    ExpectEmpty(run.picture);
}

TEST(PngDecoder, SizeOver8192IsRefusedByTheAllocatorInBothDirections) {
    struct Case { int w; int h; bool ok; };
    // 8192 is accepted and 8193 refused along each axis separately, with the other side kept at 1.
    const Case cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}};
    for (const Case& c : cases) {
        const DecodeRun run = RunDecode(EncodePng(RgbPng(c.w, c.h)), kFormatPng);
        if (c.ok) {
            ASSERT_EQ(run.result, 0);
            // Reading the far corner checks that the whole 8192-pixel row or column was decoded.
            EXPECT_EQ(PixelAt(run.picture, c.w - 1, c.h - 1), RgbPixel(c.w - 1, c.h - 1));
            continue;
        }
        EXPECT_NE(run.result, 0);
        // The refusal carries a message naming both sizes and code 100010. The JPEG and WebP
        // oversize cases instead give script error 100091 with no message.
        EXPECT_EQ(run.report.message, TooLargeMessage(c.w, c.h));
        EXPECT_EQ(run.report.errorCode, 100010);
        ExpectEmpty(run.picture);
    }
}

TEST(JpegDecoder, ColourAndGreyFilesGiveOpaqueBgra) {
    struct Case { int components; bool progressive; };
    // The three cases are baseline colour, progressive colour and single-component grey.
    for (const Case c : {Case{3, false}, Case{3, true}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message() << c.components << " components, progressive " << c.progressive);
        const int w = 24;
        const int h = 16;
        // Smooth ramps, so that quality 100 keeps every sample within a few steps.
        auto want = [&](int x, int y) {
            // The ramps stay within byte range: at x 23 and y 15, red is 132, green 135 and blue
            // 138.
            const uint32_t r = static_cast<uint32_t>(40 + x * 4);
            const uint32_t g = static_cast<uint32_t>(60 + y * 5);
            const uint32_t b = static_cast<uint32_t>(100 + x + y);
            return c.components == 1 ? Argb(0xFF, r, r, r) : Argb(0xFF, r, g, b);
        };
        std::vector<uint8_t> samples;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = want(x, y);
                // The first byte is red. For one component it is the only sample, which is why
                // want expects r, r, r for grey.
                samples.push_back(static_cast<uint8_t>(p >> 16));
                if (c.components == 3) samples.insert(samples.end(), {static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
            }
        const DecodeRun run = RunDecode(EncodeJpeg(w, h, c.components, samples, 100, true, c.progressive), kFormatJpg);
        ASSERT_EQ(run.result, 0);
        EXPECT_FALSE(run.picture.hasAlpha);
        ASSERT_EQ(run.picture.width, w);
        ASSERT_EQ(run.picture.height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Alpha is checked exactly. The tolerance of 3 is meant for the colour channels,
                // although ChannelDistance also measures alpha.
                EXPECT_EQ(PixelAt(run.picture, x, y) >> 24, 0xFFu);
                EXPECT_LE(ChannelDistance(PixelAt(run.picture, x, y), want(x, y)), 3) << x << "," << y;
            }
    }
}

// Four-component files are CMYK as Adobe writes it (inverted): each pixel's own four samples give
// red = C x K / 255 and so on.
TEST(JpegDecoder, CmykPixelsConvertFromTheirOwnSamples) {
    const int w = 16, h = 8;
    // C, M and Y fall by 3 per step in x, and K by 2 per step in y, so neighbouring pixels differ
    // and a pixel built from another pixel's samples would miss. The ranges are C 250 to 205, M 90
    // to 45, Y 160 to 115 and K 220 to 206.
    auto sample = [](int x, int y, int c) {
        static const uint8_t kBase[4] = {250, 90, 160, 220};
        return static_cast<uint8_t>(kBase[c] - (c == 3 ? y * 2 : x * 3));
    };
    std::vector<uint8_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) samples.push_back(sample(x, y, c));
    const DecodeRun run = RunDecode(EncodeJpeg(w, h, 4, samples, 100), kFormatJpg);
    ASSERT_EQ(run.result, 0);
    EXPECT_FALSE(run.picture.hasAlpha);
    ASSERT_EQ(run.picture.width, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Worked example at (0,0): K 220 gives k = 0.8627, so red = lround(250 x 0.8627) =
            // 216, green = lround(77.65) = 78 and blue = lround(138.04) = 138.
            const double k = sample(x, y, 3) / 255.0;
            const auto ink = [&](int c) { return static_cast<uint32_t>(std::lround(sample(x, y, c) * k)); };
            EXPECT_LE(ChannelDistance(PixelAt(run.picture, x, y), Argb(0xFF, ink(0), ink(1), ink(2))), 3) << x << "," << y;
        }
}

TEST(JpegDecoder, SizeOver8192IsRefusedInBothDirections) {
    struct Case { int w; int h; bool ok; };
    const Case cases[] = {{8192, 8, true}, {8, 8192, true}, {8193, 8, false}, {8, 8193, false}};
    for (const Case& c : cases) {
        // One grey sample per pixel, all 77, so any pixel can be checked against the same opaque
        // grey.
        const std::vector<uint8_t> grey(static_cast<size_t>(c.w) * static_cast<size_t>(c.h), 77);
        const DecodeRun run = RunDecode(EncodeJpeg(c.w, c.h, 1, grey, 90), kFormatJpg);
        if (c.ok) {
            ASSERT_EQ(run.result, 0);
            // A flat grey image allows a tolerance of only 1.
            EXPECT_LE(ChannelDistance(PixelAt(run.picture, c.w - 1, c.h - 1), Argb(0xFF, 77, 77, 77)), 1);
            continue;
        }
        // Oversize JPEG returns -3 with a script error, while the library failures in the next
        // test return -2 with no report.
        EXPECT_EQ(run.result, -3);
        ExpectScriptError(run.report, 100091);
        ExpectEmpty(run.picture);
    }
}

TEST(JpegDecoder, LibraryErrorsAreSilentAndLaterDecodesWork) {
    const std::vector<uint8_t> grey(64, 128);
    const std::vector<uint8_t> good = EncodeJpeg(8, 8, 1, grey, 90);
    std::vector<uint8_t> notJpeg = good;
    notJpeg[0] = 0;
    // These are three inputs the JPEG library rejects: an empty file, only the two start-of-image
    // bytes, and the good file with its first marker byte zeroed. Each must fail with -2 and no
    // report. A good decode straight after each one must still succeed, so a library failure must
    // leave nothing behind that breaks the next call.
    for (const auto& file : {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF, 0xD8}, notJpeg}) {
        const DecodeRun run = RunDecode(file, kFormatJpg);
        EXPECT_EQ(run.result, -2);
        EXPECT_TRUE(run.report.empty());
        ExpectEmpty(run.picture);
        EXPECT_EQ(RunDecode(good, kFormatJpg).result, 0);
    }
}

TEST(WebpDecoder, LosslessPicturesComeBackExactly) {
    const DecodeRun run = RunDecode(EncodeWebpLossless(9, 7, BgraOf(9, 7, true)), kFormatWebp);
    // Lossless round trip: even the alpha-0 pixels come back as the normalised value that
    // RgbaPixel expects.
    ExpectPixels(run, 9, 7, RgbaPixel);
    EXPECT_TRUE(run.picture.hasAlpha);
    const DecodeRun opaque = RunDecode(EncodeWebpLossless(5, 3, BgraOf(5, 3, false)), kFormatWebp);
    ExpectPixels(opaque, 5, 3, RgbPixel);
    EXPECT_TRUE(opaque.picture.hasAlpha);  // set for every WebP picture
}

TEST(WebpDecoder, LossyPictureIsClose) {
    std::vector<uint8_t> bgra;
    // Uniform bytes B 40, G 120, R 200, A 255, so every pixel is expected near Argb(255, 200, 120,
    // 40). The tolerance of 4 allows for lossy rounding.
    for (int i = 0; i < 32 * 16; ++i) bgra.insert(bgra.end(), {40, 120, 200, 255});
    const DecodeRun run = RunDecode(EncodeWebpLossy(32, 16, bgra, 100), kFormatWebp);
    ASSERT_EQ(run.result, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) EXPECT_LE(ChannelDistance(PixelAt(run.picture, x, y), Argb(255, 200, 120, 40)), 4);
}

TEST(WebpDecoder, ChecksAndMessages) {
    const std::vector<uint8_t> good = EncodeWebpLossless(4, 4, BgraOf(4, 4, true));
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    std::vector<uint8_t> notWebp = good;
    // Byte 10 lies inside the WEBP form type at offset 8, so the RIFF header stays intact but the
    // type reads WEXP.
    notWebp[10] = 'X';
    // A RIFF/WEBP/VP8L header whose chunk has only three bytes and no complete size field, even
    // though the RIFF size claims 40.
    std::vector<uint8_t> garbage = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 1, 2, 3};
    const std::vector<uint8_t> files[] = {notRiff, notWebp, garbage, {'R', 'I', 'F', 'F'}, {}};
    for (const auto& file : files) {
        const DecodeRun run = RunDecode(file, kFormatWebp);
        // Every malformed file gets the same check message with error code 0, not a script error.
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.report.message, "File Check Error.");
        EXPECT_EQ(run.report.errorCode, 0);
        ExpectEmpty(run.picture);
    }
    DecodeOptions without;
    // With webpAvailable false even a good file is refused, with a different message from the one
    // the check failures get.
    without.webpAvailable = false;
    const DecodeRun missing = RunDecode(good, kFormatWebp, without);
    EXPECT_EQ(missing.result, -1);
    // "WebP の読込に対応していません。"
    EXPECT_EQ(missing.report.message,
              "WebP \202\314\223\307\215\236\202\311\221\316\211\236\202\265\202\304\202\242\202\334\202\271\202\361\201B");
    ExpectEmpty(missing.picture);
}

namespace {

// Appends x little-endian in the given number of bytes: PutLe(v, 0x123456, 3) pushes 0x56, 0x34,
// 0x12. Any higher bytes beyond that count are dropped.
void PutLe(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Writes a RIFF chunk: the four-byte id, the little-endian body size, the body, then one pad byte
// when the size is odd. The size field counts the body only, not the pad.
void PutChunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& body) {
    v.insert(v.end(), id, id + 4);
    PutLe(v, static_cast<uint32_t>(body.size()), 4);
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1) v.push_back(0);
}

// An animated WebP: VP8X with the animation flag, ANIM, and one ANMF per frame around the image
// chunk of a still lossless picture.
std::vector<uint8_t> AnimatedWebp(int w, int h, int frames) {
    std::vector<uint8_t> vp8x = {0x12, 0, 0, 0};  // animation and alpha
    // VP8X stores the canvas width and height minus one, in 3 bytes each, after 4 bytes of flags
    // and reserved space.
    PutLe(vp8x, static_cast<uint32_t>(w - 1), 3);
    PutLe(vp8x, static_cast<uint32_t>(h - 1), 3);
    std::vector<uint8_t> anim;
    PutLe(anim, 0xFFFFFFFF, 4);  // background
    PutLe(anim, 0, 2);           // loop for ever
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
    PutChunk(body, "VP8X", vp8x);
    PutChunk(body, "ANIM", anim);
    for (int f = 0; f < frames; ++f) {
        // Only the first frame has varying alpha; the later frames are opaque.
        const std::vector<uint8_t> still = EncodeWebpLossless(w, h, BgraOf(w, h, f == 0));
        std::vector<uint8_t> anmf;
        PutLe(anmf, 0, 3);  // x / 2
        PutLe(anmf, 0, 3);  // y / 2
        PutLe(anmf, static_cast<uint32_t>(w - 1), 3);
        PutLe(anmf, static_cast<uint32_t>(h - 1), 3);
        PutLe(anmf, 100, 3);  // duration
        anmf.push_back(0);
        // A still file starts with RIFF, its size and WEBP, 12 bytes in all. Skipping them leaves
        // its image chunk as the frame data.
        anmf.insert(anmf.end(), still.begin() + 12, still.end());  // the still file's image chunk
        PutChunk(body, "ANMF", anmf);
    }
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after the size field, starting with the WEBP tag at the
    // front of body.
    PutLe(file, static_cast<uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace

// The still-picture decoder cannot draw an animation: the file is refused with the check message
// instead of failing without a word.
TEST(WebpDecoder, AnimatedFileIsRefusedWithTheCheckMessage) {
    // A single frame is refused just as three frames are.
    for (int frames : {1, 3}) {
        const DecodeRun run = RunDecode(AnimatedWebp(6, 5, frames), kFormatWebp);
        EXPECT_EQ(run.result, -1) << frames;
        EXPECT_EQ(run.report.message, "File Check Error.") << frames;
        EXPECT_EQ(run.report.errorCode, 0) << frames;
        ExpectEmpty(run.picture);
    }
}

TEST(WebpDecoder, SizeOver8192IsRefusedInBothDirections) {
    struct Case { int w; int h; bool ok; };
    const Case cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bgra;
        // B 1, G 2, R 3 and opaque, so the corner pixel should read Argb(255, 3, 2, 1).
        for (int i = 0; i < c.w * c.h; ++i) bgra.insert(bgra.end(), {1, 2, 3, 255});
        const DecodeRun run = RunDecode(EncodeWebpLossless(c.w, c.h, bgra), kFormatWebp);
        if (c.ok) {
            ASSERT_EQ(run.result, 0);
            EXPECT_EQ(PixelAt(run.picture, c.w - 1, c.h - 1), Argb(255, 3, 2, 1));
            continue;
        }
        // Oversize WebP returns -1 with script error 100091. That is the same report as oversize
        // JPEG, but a different result code.
        EXPECT_EQ(run.result, -1);
        ExpectScriptError(run.report, 100091);
        ExpectEmpty(run.picture);
    }
}
