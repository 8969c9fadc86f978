/*
 * Covers small shared helpers: wrapping 64-bit arithmetic and saturating double-to-integer
 * conversion, the bounds-checked little-endian ByteReader, lead-byte walking of two-byte text,
 * aligned picture blocks with a spare row, and the zlib and Snp compression wrappers. The tests
 * keep no shared state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/base/checked_math.h"
#include "core/base/lead_byte.h"
#include "core/base/picture_block.h"
#include "platform/compression/compression.h"

namespace {
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
}  // namespace

// Results wrap in two's complement instead of trapping. For example, kMax * 2 is 2^64 - 2 modulo
// 2^64, which is -2, and a shift of 65 acts as a shift of 1.
TEST(CheckedMath, LimitsWrapWithoutTrapping) {
    EXPECT_EQ(WrapAdd(kMax, 1), kMin);
    EXPECT_EQ(WrapSub(kMin, 1), kMax);
    EXPECT_EQ(WrapMul(kMax, 2), -2);
    EXPECT_EQ(WrapNeg(kMin), kMin);
    EXPECT_EQ(WrapDiv(kMin, -1), kMin);
    EXPECT_EQ(WrapMod(kMin, -1), 0);
    EXPECT_EQ(WrapDiv(-7, 2), -3);  // truncates toward zero
    EXPECT_EQ(WrapMod(-7, 2), -1);
    EXPECT_EQ(WrapShl(1, 65), 2);
    EXPECT_EQ(ArithShr(-8, 1), -4);
}

// Conversion truncates toward zero and saturates out-of-range values and infinities, and NaN gives
// 0. -2^63 is exactly representable and maps to kMin.
TEST(CheckedMath, DoubleConversions) {
    struct Case { double in; int64_t want; };
    const Case cases[] = {
        {0.0, 0}, {-0.9, 0}, {2.9, 2}, {-2.9, -2}, {9.3e18, kMax}, {-9.3e18, kMin},
        {std::numeric_limits<double>::infinity(), kMax}, {-std::numeric_limits<double>::infinity(), kMin},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {-9223372036854775808.0, kMin},
    };
    for (const Case& c : cases) EXPECT_EQ(DoubleToInt64(c.in), c.want) << c.in;
    EXPECT_EQ(DoubleToInt32(3e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(DoubleToInt32(-3e9), std::numeric_limits<int32_t>::min());
}

TEST(ByteReader, BoundedReads) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 'a', 'b', 0, 'c'};
    ByteReader r(bytes, sizeof bytes);
    uint32_t v32;
    // Four bytes 01 02 03 04 read little-endian give 0x04030201.
    ASSERT_TRUE(r.u32(v32));
    EXPECT_EQ(v32, 0x04030201u);
    uint8_t b;
    ASSERT_TRUE(r.u8(b));
    EXPECT_EQ(b, 0xFF);
    std::string_view s;
    ASSERT_TRUE(r.cstring(s));
    EXPECT_EQ(s, "ab");
    EXPECT_FALSE(r.cstring(s));  // "c" has no NUL before the end
    // Position 8 is 4 (u32) + 1 (u8) + 3 ("ab" and its NUL); the failed cstring left it there.
    EXPECT_EQ(r.pos(), 8u);      // a failed read does not move
    uint64_t v64;
    EXPECT_FALSE(r.u64(v64));
    // Only 'c' remains, so skipping 2 fails and skipping 1 reaches the end.
    EXPECT_FALSE(r.skip(2));
    EXPECT_TRUE(r.skip(1));
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(r.seek(10));
    const uint8_t minusTwo[] = {0xFE, 0xFF, 0xFF, 0xFF};
    int32_t neg;
    ByteReader n(minusTwo, 4);
    ASSERT_TRUE(n.i32(neg));
    EXPECT_EQ(neg, -2);
}

TEST(LeadBytes, TableAndWalkers) {
    // Lead bytes: 0x81..0x9F, 0xA1..0xC6, 0xC9..0xFC.
    for (int b = 0; b < 256; ++b) {
        bool want = (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xFC);
        EXPECT_EQ(IsLeadByte(uint8_t(b)), want) << b;
    }
    // 0x83 0x41 is one character; 'A' after it is lower-cased, the second byte 0x41 is not.
    EXPECT_EQ(AsciiLowerSjis("AB\x83" "A" "C"), "ab\x83" "Ac");
    // A cut at 2 would split the two-byte character at bytes 1 and 2, so it falls back to 1; a cut
    // at 3 keeps the whole character.
    EXPECT_EQ(CutAtCharBoundary("a\x83\x41" "b", 2), 1u);
    EXPECT_EQ(CutAtCharBoundary("a\x83\x41" "b", 3), 3u);
    EXPECT_EQ(CutAtCharBoundary("a\x83", 5), 2u);  // a lead byte at the end counts alone
    EXPECT_TRUE(EqualNoCaseSjis("Bg\\Title.PNG", "bg\\title.png"));
    EXPECT_FALSE(EqualNoCaseSjis("\x83\x41", "\x83\x61"));  // second bytes compare exactly
    EXPECT_LT(CompareNoCaseSjis("abc", "ABD"), 0);
}

TEST(PictureBlocks, SizesAndLimits) {
    struct Case { int64_t w, h; bool ok; };
    const Case cases[] = {{1, 1, true}, {8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false},
                          {0, 5, false}, {5, 0, false}, {-1, 5, false}};
    for (const Case& c : cases) {
        PixelBlock b = AllocPictureBlock(c.w, c.h);
        EXPECT_EQ(b != nullptr, c.ok) << c.w << "x" << c.h;
        if (!b) continue;
        // Blocks are 64-byte aligned.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % 64, 0u);
        uint64_t n = PictureBlockBytes(c.w, c.h);
        // Each block is 4 bytes per pixel for w by h + 1 rows plus 4 bytes; for 1x1 that is 4 * 1
        // * 2 + 4 = 12.
        EXPECT_EQ(n, 4ull * c.w * (c.h + 1) + 4);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[n - 1], 0);  // the spare bytes are there and zeroed
    }
    // The largest block is computed in 64 bits: 4 * 8192 * 8193 + 4 = 268,468,228 bytes.
    EXPECT_EQ(PictureBlockBytes(8192, 8192), 4ull * 8192 * 8193 + 4);
}

// The block for a picture its writer fills: same limits and alignment, the spare row and bytes zeroed.
TEST(PictureBlocks, ForOverwriteZeroesOnlyWhatFollowsThePixels) {
    EXPECT_EQ(AllocPictureBlockForOverwrite(8193, 1), nullptr);
    EXPECT_EQ(AllocPictureBlockForOverwrite(0, 1), nullptr);
    PixelBlock b = AllocPictureBlockForOverwrite(3, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % 64, 0u);
    // The 24 pixel bytes of a 3x2 picture (4 * 3 * 2) are left for the writer, and bytes 24
    // through 39 of the 40-byte block must be zero.
    for (uint64_t i = 4 * 3 * 2; i < PictureBlockBytes(3, 2); ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST(Compression, ZlibRoundTripTable) {
    std::mt19937 rng(7);
    for (size_t size : {size_t(0), size_t(1), size_t(10), size_t(64 * 1024), size_t(1024 * 1024)}) {
        std::vector<uint8_t> src(size);
        // Every seventh byte is random and the rest rise slowly, so the data is partly
        // compressible.
        for (size_t i = 0; i < size; ++i) src[i] = uint8_t(i % 7 == 0 ? rng() : i / 100);
        for (int level : {1, 9}) {
            std::vector<uint8_t> packed(ZlibPackBound(size));
            size_t packedLen = packed.size();
            ASSERT_EQ(ZlibPack(packed.data(), &packedLen, src.data(), size, level), kZlibOk) << size;
            std::vector<uint8_t> out(size + 1);
            // The output buffer has one spare byte, but the length passed in states the room as
            // exactly size.
            size_t outLen = size;
            ASSERT_EQ(ZlibUnpack(out.data(), &outLen, packed.data(), packedLen), kZlibOk);
            EXPECT_EQ(outLen, size);
            EXPECT_TRUE(std::equal(src.begin(), src.end(), out.begin()));
            if (size >= 10) {
                size_t shortLen = size - 1;
                // One byte too little room gives kZlibBufError, not truncated data.
                EXPECT_EQ(ZlibUnpack(out.data(), &shortLen, packed.data(), packedLen), kZlibBufError);
                std::vector<uint8_t> damaged(packed.begin(), packed.begin() + packedLen);
                // Flipping a header byte and the last byte, part of the checksum, must be detected
                // as kZlibDataError.
                damaged[2] ^= 0xFF;
                damaged[damaged.size() - 1] ^= 0x55;  // the checksum too
                size_t dl = size;
                EXPECT_EQ(ZlibUnpack(out.data(), &dl, damaged.data(), damaged.size()), kZlibDataError);
            }
        }
    }
}

TEST(Compression, ShortInputsFitTheBound) {
    // n x 12 / 10 is too little room for tiny inputs; the bound is not.
    const uint8_t one = 0x42;
    std::vector<uint8_t> packed(ZlibPackBound(1));
    size_t n = packed.size();
    // For 1 byte, 12/10 is 1 byte of room, and the bound is larger.
    EXPECT_GT(packed.size(), 1u * 12 / 10);
    EXPECT_EQ(ZlibPack(packed.data(), &n, &one, 1, 9), kZlibOk);
    size_t tiny = 1;
    // The length argument is both the room in and the packed size out, so a room of 1 fails.
    EXPECT_EQ(ZlibPack(packed.data(), &tiny, &one, 1, 9), kZlibBufError);
}

TEST(Compression, SnpRoundTripAndDamage) {
    std::vector<uint8_t> src(100000);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 31) >> 5);
    // SnpCompressedLength gives the worst-case room for the input.
    std::vector<uint8_t> packed(SnpCompressedLength(src.size()));
    size_t packedLen = packed.size();
    ASSERT_EQ(SnpCompress(src.data(), src.size(), packed.data(), &packedLen), 0);
    size_t recorded = 0;
    // The original length is recorded in the packed stream and can be read back without unpacking.
    ASSERT_EQ(SnpUncompressedLength(packed.data(), packedLen, &recorded), 0);
    EXPECT_EQ(recorded, src.size());
    std::vector<uint8_t> out(src.size());
    size_t outLen = out.size();
    ASSERT_EQ(SnpUncompress(packed.data(), packedLen, out.data(), &outLen), 0);
    EXPECT_EQ(out, src);
    size_t shortLen = src.size() - 1;
    // A nonzero result means failure, here from one byte too little room.
    EXPECT_NE(SnpUncompress(packed.data(), packedLen, out.data(), &shortLen), 0);
    size_t room = 3;
    EXPECT_NE(SnpCompress(src.data(), src.size(), packed.data(), &room), 0);
}
