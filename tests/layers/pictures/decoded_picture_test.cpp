/*
 * Tests two helpers for decoded pictures. NormaliseTransparentPixels replaces every alpha-0 pixel
 * with 0x00808080 and leaves the others alone. AllocDecodedPixels allocates zeroed pixels for
 * sides from 1 to 8192; outside that range it returns null with a fatal error 100010 and leaves
 * the picture empty.
 */
#include <gtest/gtest.h>

#include <vector>

#include "layers/pictures/decoded_picture.h"
#include "picture_test_util.h"

TEST(NormaliseTransparentPixels, OnlyAlphaZeroChanges) {
    struct Case { uint32_t in; uint32_t want; };
    const Case cases[] = {
        {0x00000000u, 0x00808080u}, {0x00FFFFFFu, 0x00808080u}, {0x00123456u, 0x00808080u},
        {0x01000000u, 0x01000000u}, {0x80FF0000u, 0x80FF0000u}, {0xFF000000u, 0xFF000000u},
        {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x00808080u, 0x00808080u}, {0x7F00FF00u, 0x7F00FF00u},
    };
    // Every count up to 19 so that both the four-pixel path and the tail see each value at every lane.
    for (size_t count = 0; count < 20; ++count) {
        std::vector<uint32_t> pixels(count + 1, 0xDEADBEEFu);  // one guard pixel past the end
        // The case index (i * 5 + count) % 9 shifts which case lands in each lane as count
        // changes.
        for (size_t i = 0; i < count; ++i) pixels[i] = cases[(i * 5 + count) % std::size(cases)].in;
        NormaliseTransparentPixels(pixels.data(), count);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(pixels[i], cases[(i * 5 + count) % std::size(cases)].want) << "count " << count << " at " << i;
        EXPECT_EQ(pixels[count], 0xDEADBEEFu) << "wrote past the end, count " << count;
    }
}

TEST(AllocDecodedPixels, SidesUpTo8192AreAllocatedZeroed) {
    const int sizes[][2] = {{1, 1}, {8192, 1}, {1, 8192}, {3, 5}};
    for (const auto& s : sizes) {
        DecodedPicture p;
        DecodeReport r;
        uint32_t* px = AllocDecodedPixels(p, s[0], s[1], "a.bmp", r);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(p.width, s[0]);
        EXPECT_EQ(p.height, s[1]);
        EXPECT_TRUE(r.empty());
        // The block holds one spare row and four spare bytes, all zero.
        const size_t words = static_cast<size_t>(s[0]) * static_cast<size_t>(s[1] + 1) + 1;
        for (size_t i = 0; i < words; ++i) ASSERT_EQ(px[i], 0u);
    }
}

TEST(AllocDecodedPixels, SideOver8192InEitherDirectionIsRefused) {
    // Zero sides fail with the same message and code as oversized ones.
    const int sizes[][2] = {{8193, 1}, {1, 8193}, {8193, 8193}, {0, 4}, {4, 0}};
    for (const auto& s : sizes) {
        DecodedPicture p;
        DecodeReport r;
        EXPECT_EQ(AllocDecodedPixels(p, s[0], s[1], "a.bmp", r), nullptr);
        EXPECT_EQ(r.message, TooLargeMessage(s[0], s[1]));
        EXPECT_EQ(r.errorCode, 100010);
        EXPECT_EQ(r.kind, ReportKind::kError);
        EXPECT_TRUE(r.fatal);
        EXPECT_EQ(p.pixels, nullptr);
        EXPECT_EQ(p.width, 0);
    }
}
