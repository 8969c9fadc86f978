// The picture writers: exact BMP bytes, round trips through the engine's own decoders, and files
// that are whole or absent.
#include "layers/pictures/picture_writers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/files/game_folder.h"
#include "layers/cg_layer.h"
#include "layers/pictures/picture_decoders.h"
#include "platform/files/host_path.h"

namespace {

// Every channel varies; alpha runs through 0 and 255 too.
uint32_t Pixel(int x, int y) {
    // Alpha is (53x + 31y) mod 256, so Pixel(0,0) has alpha 0. The other three channels are each
    // masked to one byte. For example, Pixel(1,0) is alpha 0x35, red 9, green 3 and blue 1, which
    // gives 0x35090301.
    const uint32_t a = static_cast<uint32_t>((x * 53 + y * 31) % 256);
    return a << 24 | ((uint32_t(x * 9 + y) << 16) & 0xFF0000u) | ((uint32_t(y * 17 + 3) << 8) & 0xFF00u) | (uint32_t(x ^ y) & 0xFFu);
}

class PictureWritersTest : public GameFolderTest {
protected:
    // Gives the layer a fresh w by h block and fills it row by row, so index y*w+x holds
    // Pixel(x,y). The hasAlpha flag set here decides what each writer keeps. Calling it again
    // replaces the block, as the PNG loop does.
    void MakePicture(int w, int h, bool alpha) {
        ReplaceCgPixels(&layer, AllocPictureBlock(w, h), w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) layer.pixels()[y * w + x] = Pixel(x, y);
        layer.hasAlpha = alpha ? 1 : 0;
    }
    // An unreadable file gives an empty vector instead of an error, so size and content checks
    // fail in the usual way.
    std::vector<uint8_t> Read(const std::string& rel) { return ReadWholeFile(Host(rel)).value_or(std::vector<uint8_t>{}); }
    DecodedPicture Decode(const std::string& rel, int format) {
        DecodedPicture out;
        DecodeReport report;
        // A nonzero decode result fails the test, tagged with the path, but the picture is still
        // returned so the caller's checks run.
        EXPECT_EQ(DecodePicture(Read(rel), format, rel, DecodeOptions{}, out, report), 0) << rel;
        return out;
    }
    CgLayer layer;
};

// 66 bytes is a 54-byte header plus one row of 3 pixels × 3 bytes = 9, rounded up to the next
// multiple of 4, which is 12.
TEST_F(PictureWritersTest, BmpOfThreeByOneIsExactly66Bytes) {
    MakePicture(3, 1, false);
    ASSERT_EQ(SaveBMP(&layer, "shot.bmp"), 0);
    const std::vector<uint8_t> bytes = Read("shot.bmp");
    ASSERT_EQ(bytes.size(), 66u);
    // The array lists "BM", file size 66, reserved zeros, pixel offset 54, info size 40, width 3,
    // height 1, one plane and 24 bits, all little-endian. Its remaining elements are zero, so the
    // rest of the header must be zero too.
    const uint8_t header[54] = {'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
    EXPECT_TRUE(std::equal(header, header + 54, bytes.begin()));
    // Each pixel is stored as blue, green, red, and its alpha byte is not written.
    for (int x = 0; x < 3; ++x) {
        const uint32_t p = Pixel(x, 0);
        EXPECT_EQ(bytes[54 + 3 * x], p & 0xFF);
        EXPECT_EQ(bytes[55 + 3 * x], p >> 8 & 0xFF);
        EXPECT_EQ(bytes[56 + 3 * x], p >> 16 & 0xFF);
    }
    // Offset 63 is 54 + 9, the first padding byte after the three pixels.
    EXPECT_EQ(bytes[63], 0);  // row padding to 12 bytes
}

TEST_F(PictureWritersTest, BmpRoundTripIsExactWithoutAlpha) {
    MakePicture(7, 5, false);
    ASSERT_EQ(SaveBMP(&layer, "a.bmp"), 0);
    const DecodedPicture d = Decode("a.bmp", kFormatBmp);
    ASSERT_EQ(d.width, 7);
    ASSERT_EQ(d.height, 5);
    // Width 7 gives 21 bytes per row, padded to 24, so the padding path is covered. Alpha comes
    // back as 0xFF and RGB unchanged, with i mapping to x = i % 7 and y = i / 7.
    for (int i = 0; i < 35; ++i) EXPECT_EQ(d.Pixels()[i], 0xFF000000u | (Pixel(i % 7, i / 7) & 0xFFFFFFu)) << i;
}

TEST_F(PictureWritersTest, PngKeepsAlphaOnlyWithHasAlpha) {
    for (bool alpha : {true, false}) {
        MakePicture(6, 4, alpha);
        ASSERT_EQ(SavePNG(&layer, "p.png", 9), 0);
        const DecodedPicture d = Decode("p.png", kFormatPng);
        EXPECT_EQ(d.hasAlpha, alpha);
        for (int i = 0; i < 24; ++i) {
            const uint32_t p = Pixel(i % 6, i / 6);
            // Without hasAlpha the PNG must decode opaque whatever alpha the layer held.
            uint32_t expected = alpha ? p : (0xFF000000u | (p & 0xFFFFFFu));
            // A fully transparent pixel is expected to decode as 0x00808080 whatever its colour.
            // Pixel(0,0) is such a pixel in the alpha pass.
            if ((expected >> 24) == 0) expected = 0x00808080u;
            EXPECT_EQ(d.Pixels()[i], expected) << i << (alpha ? " alpha" : " opaque");
        }
    }
}

TEST_F(PictureWritersTest, LosslessWebpRoundTripIsExact) {
    MakePicture(9, 3, true);
    ASSERT_EQ(SaveWEBP(&layer, "w.webp", -1), 0);
    const DecodedPicture d = Decode("w.webp", kFormatWebp);
    for (int i = 0; i < 27; ++i) {
        const uint32_t p = Pixel(i % 9, i / 9);
        // Apart from fully transparent pixels, which come back as 0x00808080, every pixel must
        // match exactly.
        EXPECT_EQ(d.Pixels()[i], (p >> 24) == 0 ? 0x00808080u : p) << i;
    }
}

TEST_F(PictureWritersTest, JpegRoundTripWithinTolerance) {
    // A smooth picture: JPEG at quality 95 stays within a few steps of every channel.
    ReplaceCgPixels(&layer, AllocPictureBlock(32, 16), 32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) layer.pixels()[y * 32 + x] = 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 12) << 8 | 128u;
    ASSERT_EQ(SaveJPEG(&layer, 95, "j.jpg"), 0);
    const DecodedPicture d = Decode("j.jpg", kFormatJpg);
    ASSERT_EQ(d.width, 32);
    for (int i = 0; i < 32 * 16; ++i) {
        const uint32_t want = layer.pixels()[i], got = d.Pixels()[i];
        // The shifts 0, 8, 16 and 24 check all four bytes, so alpha must also stay within 6 of
        // 0xFF.
        for (int s = 0; s < 32; s += 8) EXPECT_NEAR(int(got >> s & 0xFF), int(want >> s & 0xFF), 6) << i;
    }
}

// A write that cannot happen leaves nothing behind and says so; an encoder failure too.
TEST_F(PictureWritersTest, FailuresLeaveNoFile) {
    MakePicture(2, 2, false);
    EXPECT_EQ(SaveBMP(&layer, "missing/folder/a.bmp"), -1);
    EXPECT_EQ(SaveJPEG(&layer, 90, "missing/folder/a.jpg"), -1);
    EXPECT_EQ(SavePNG(&layer, "missing/folder/a.png", 5), -1);
    EXPECT_EQ(SaveWEBP(&layer, "missing/folder/a.webp", 90), -1);
    // No writer creates the missing folder on failure.
    EXPECT_FALSE(std::filesystem::exists(Host("missing")));
    // One box per failed write. The BMP box is the bare message, while the PNG box adds the
    // function name, a blank line and the path.
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "File Create Error.");
    EXPECT_EQ(boxes[2], "[SavePNG] File Create Error.\r\n\r\nmissing/folder/a.png");
    // An encoder that fails (quality outside its range): the WebP message and no file.
    EXPECT_EQ(SaveWEBP(&layer, "bad.webp", 200), -1);
    EXPECT_FALSE(std::filesystem::exists(Host("bad.webp")));
    // The last box holds the encoder's own message, not a file error.
    EXPECT_EQ(BoxTexts().back(), "\203G\203\223\203R\201[\203h\203G\203\211\201[.");
    // An old file stays whole when the new picture cannot be encoded.
    Write("keep.webp", std::string("old"));
    EXPECT_EQ(SaveWEBP(&layer, "keep.webp", 200), -1);
    // The encoder fails before the old file is touched, so its three bytes survive.
    EXPECT_EQ(Read("keep.webp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(PictureWritersTest, DirectoryTreeCreatesEveryFolderBeforeASeparator) {
    // Backslash is the separator, and each folder before one is created in turn.
    EXPECT_EQ(CreateDirectoryTree("a\\b\\c\\"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Host("a/b/c")));
    EXPECT_EQ(CreateDirectoryTree("x\\y\\file"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Host("x/y")));
    // The part after the last separator is treated as a file name and is not created.
    EXPECT_FALSE(std::filesystem::exists(Host("x/y/file")));
    // "表" is 0x95 0x5C: its second byte is no separator.
    EXPECT_EQ(CreateDirectoryTree("\x95\x5C\\z\\"), 0);
    // The host folder's name has different bytes from the argument, so the name's encoding is
    // converted, not only its separators.
    EXPECT_TRUE(std::filesystem::is_directory(Host("\xE8\xA1\xA8/z")));
    // A 524-character name before its separator is refused with -1.
    EXPECT_EQ(CreateDirectoryTree(std::string(524, 'a') + "\\"), -1);
}

}  // namespace
