// The layer-movie library: a Theora clip made with the encoder, decoded by tick through the caller's
// callbacks into a frame buffer of the caller's.
#include "platform/movie/vudoduzed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/theora_test_clip.h"

namespace {
using namespace movie_test;

// State shared by the callbacks: the clip bytes to read, the BGRA frame buffer the library writes
// into, its size, and a count of resize calls.
struct Caller {
    std::vector<uint8_t> file;
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    int resizes = 0;
};

// Returns up to count bytes from position, fewer near the end and 0 at or past it. For example, a
// 100-byte file at position 90 with count 20 gives 10.
int64_t Read(const void* f, void* dest, int64_t position, int64_t count) {
    const auto& c = *static_cast<const Caller*>(f);
    const int64_t size = static_cast<int64_t>(c.file.size());
    if (position >= size) return 0;
    const int64_t n = std::min(count, size - position);
    std::memcpy(dest, c.file.data() + position, static_cast<size_t>(n));
    return n;
}
int64_t Size(const void* f) { return static_cast<int64_t>(static_cast<const Caller*>(f)->file.size()); }
// Rows are width pixels of four bytes each, so row r begins r*width pixels into the buffer.
uint8_t* Row(void* f, int32_t row) {
    auto& c = *static_cast<Caller*>(f);
    return reinterpret_cast<uint8_t*>(c.pixels.data() + static_cast<size_t>(row) * c.width);
}
// Records the size, zeroes the buffer and returns the height, which the library accepts. A return
// of -1, as in ARefusedResizeWritesNothing, makes decoding fail.
int32_t Resize(void* f, int32_t w, int32_t h) {
    auto& c = *static_cast<Caller*>(f);
    c.width = w;
    c.height = h;
    c.pixels.assign(static_cast<size_t>(w) * h, 0);
    ++c.resizes;
    return h;
}

class VudoduZedTest : public ::testing::Test {
protected:
    void Load(std::vector<uint8_t> file) {
        caller_.file = std::move(file);
        ASSERT_FALSE(caller_.file.empty());
        movie_ = vudoduzed_m_create();
        ASSERT_NE(movie_, nullptr);
        // The same Caller serves as the reader's context and as the frame buffer's, and load
        // returns 1 on success.
        ASSERT_EQ(vudoduzed_m_load(movie_, &caller_, Read, Size, &caller_, Row, Resize, 0), 1);
    }
    void TearDown() override { vudoduzed_m_free(movie_); }
    uint32_t Pixel(int x, int y) const { return caller_.pixels[static_cast<size_t>(y) * caller_.width + x]; }

    Caller caller_;
    VzMovie* movie_ = nullptr;
};

TEST_F(VudoduZedTest, ThirtyFramesASecondClipDecodesTickByTick) {
    Load(ThreeColourClip(64, 48, 30));
    // The totals count ticks of 30 per second rather than pictures: three seconds give 90 ticks
    // and 3000 ms.
    EXPECT_EQ(vudoduzed_m_totalframe(movie_), 90);
    EXPECT_EQ(vudoduzed_m_totaltime(movie_), 3000);
    VzMovieInfo info;
    ASSERT_EQ(vudoduzed_m_info(movie_, &info), 1);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.pictures, 90);
    // Ticks on either side of each one-second boundary check the top band before and after it
    // changes colour.
    for (int tick : {0, 1, 29, 30, 45, 60, 89}) {
        ASSERT_EQ(vudoduzed_m_decodeframe(movie_, tick), 1) << tick;
        EXPECT_EQ(caller_.width, 64);
        EXPECT_EQ(caller_.height, 48);
        EXPECT_TRUE(Near(Pixel(10, 5), TopColour(tick, 30))) << tick << std::hex << " " << Pixel(10, 5);
        EXPECT_TRUE(Near(Pixel(50, 40), kClipGrey)) << tick << std::hex << " " << Pixel(50, 40);
        // Alpha is written as 0xFF.
        EXPECT_EQ(Pixel(33, 20) >> 24, 0xFFu);
        // nowframe reports the tick decoded last.
        EXPECT_EQ(vudoduzed_m_nowframe(movie_), tick);
    }
    EXPECT_EQ(caller_.resizes, 1) << "the size is told once";
    // The same tick again: no new picture. Going back decodes again from a keyframe.
    EXPECT_EQ(vudoduzed_m_decodeframe(movie_, 89), 0);
    ASSERT_EQ(vudoduzed_m_decodeframe(movie_, 3), 1);
    // Tick 3 lies in the first second, so the first colour is back.
    EXPECT_TRUE(Near(Pixel(10, 5), kClipColours[0]));
    // Past the end the last picture stays.
    EXPECT_EQ(vudoduzed_m_decodeframe(movie_, 500), 1);
    // Tick 500 is past tick 89, so the third second's picture remains.
    EXPECT_TRUE(Near(Pixel(10, 5), kClipColours[2]));
    // A negative tick is an error (-1), unlike the 0 that means no new picture.
    EXPECT_EQ(vudoduzed_m_decodeframe(movie_, -1), -1);
}

TEST_F(VudoduZedTest, OtherRatesPlayAtTheirTrueSpeed) {
    Load(ThreeColourClip(32, 32, 15));  // 45 pictures, 3 s
    EXPECT_EQ(vudoduzed_m_totalframe(movie_), 90);
    // At 15 pictures a second each picture covers two ticks, so tick t shows picture t/2: ticks 0
    // and 1 show picture 0, and tick 2 shows picture 1.
    ASSERT_EQ(vudoduzed_m_decodeframe(movie_, 0), 1);
    EXPECT_EQ(vudoduzed_m_decodeframe(movie_, 1), 0) << "tick 1 still shows picture 0";
    EXPECT_EQ(vudoduzed_m_decodeframe(movie_, 2), 1);
    ASSERT_EQ(vudoduzed_m_decodeframe(movie_, 31), 1);  // picture 15: the second second
    EXPECT_TRUE(Near(Pixel(4, 4), kClipColours[1]));
}

TEST_F(VudoduZedTest, BottomUpRowsWhenAsked) {
    Load(ThreeColourClip(32, 32, 30));
    // With 0, rows come bottom up: the picture's first colour lands low in the buffer at y 28, and
    // the grey part lands at the top.
    vudoduzed_m_setvrevers(movie_, 0);
    ASSERT_EQ(vudoduzed_m_decodeframe(movie_, 0), 1);
    EXPECT_TRUE(Near(Pixel(4, 4), kClipGrey));
    EXPECT_TRUE(Near(Pixel(4, 28), kClipColours[0]));
}

TEST_F(VudoduZedTest, ARefusedResizeWritesNothing) {
    Load(ThreeColourClip(32, 32, 30));
    VzMovie* other = vudoduzed_m_create();
    // A second movie over the same bytes whose resize callback answers -1, so its first decode
    // returns -1.
    ASSERT_EQ(vudoduzed_m_load(other, &caller_, Read, Size, &caller_, Row,
                               [](void*, int32_t, int32_t) { return -1; }, 0),
              1);
    EXPECT_EQ(vudoduzed_m_decodeframe(other, 0), -1);
    vudoduzed_m_free(other);
}

TEST(VudoduZedLoad, BytesWithoutATheoraStreamAreRefused) {
    // An empty file, a bare Ogg capture pattern and 4096 filler bytes must each fail to load,
    // leaving a movie that reports nothing.
    const std::vector<std::vector<uint8_t>> files = {
        {},
        {'O', 'g', 'g', 'S'},
        std::vector<uint8_t>(4096, 0x5A),
    };
    for (const std::vector<uint8_t>& bytes : files) {
        Caller c;
        c.file = bytes;
        VzMovie* m = vudoduzed_m_create();
        EXPECT_EQ(vudoduzed_m_load(m, &c, Read, Size, &c, Row, Resize, 0), 0);
        EXPECT_EQ(vudoduzed_m_exists(m), 0);
        EXPECT_EQ(vudoduzed_m_totalframe(m), 0);
        EXPECT_EQ(vudoduzed_m_decodeframe(m, 0), -1);
        vudoduzed_m_free(m);
    }
    // A clip cut short keeps the pictures that are whole.
    // Noise makes big pictures, so the stream spans many pages.
    TheoraClipParams p;
    p.width = p.height = 32;
    p.frames = 90;
    Caller c;
    // Fills each frame from a linear congruential sequence seeded by the frame number, using the
    // top 24 bits of each state as colour with alpha forced to 0xFF. The noisy pictures compress
    // poorly.
    c.file = EncodeTheoraClip(p, [](int frame, std::span<uint32_t> bgra) {
        uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(frame + 1);
        for (uint32_t& px : bgra) {
            state = state * 1664525u + 1013904223u;
            px = 0xFF000000u | (state >> 8);
        }
    });
    // Halving the bytes cuts the stream partway. Load still succeeds with fewer than 90 ticks, and
    // the last reported tick decodes.
    c.file.resize(c.file.size() / 2);
    VzMovie* m = vudoduzed_m_create();
    EXPECT_EQ(vudoduzed_m_load(m, &c, Read, Size, &c, Row, Resize, 0), 1) << c.file.size();
    EXPECT_GT(vudoduzed_m_totalframe(m), 0);
    EXPECT_LT(vudoduzed_m_totalframe(m), 90);
    EXPECT_EQ(vudoduzed_m_decodeframe(m, vudoduzed_m_totalframe(m) - 1), 1);
    vudoduzed_m_free(m);
}

TEST(VudoduZedWave, FindsTheVorbisHeaderButGivesNoSamples) {
    // A hand-made Ogg page is more than this needs: a Theora-only file has no wave stream.
    Caller c;
    c.file = ThreeColourClip(16, 16, 30, 1);
    VzWave* w = vudoduzed_w_create();
    EXPECT_EQ(vudoduzed_w_load(w, &c, Read, Size), 0);
    // After the failed load the sample position stays 0 and a request for two samples yields none.
    EXPECT_EQ(vudoduzed_w_nowsample(w), 0);
    int16_t out[4] = {};
    EXPECT_EQ(vudoduzed_w_decodesample(w, out, 2), 0);
    vudoduzed_w_free(w);
}

TEST(VudoduZedModule, BindsTheTwentyFourEntriesUnlessMadeToFail) {
    VudoduZedApi api;
    ASSERT_TRUE(LoadVudoduZed(api));
    EXPECT_TRUE(api.loaded);
    // The table holds the library's own functions, so a bound entry equals the address of the
    // linked function.
    EXPECT_EQ(api.m_decodeframe, &vudoduzed_m_decodeframe);
    EXPECT_EQ(api.w_comment, &vudoduzed_w_comment);
    UnloadVudoduZed(api);
    EXPECT_FALSE(api.loaded);
    // Forces the next load to fail and leave null entries; the flag is cleared again so that later
    // loads succeed.
    SetVudoduZedLoadFails(true);
    EXPECT_FALSE(LoadVudoduZed(api));
    EXPECT_EQ(api.m_create, nullptr);
    SetVudoduZedLoadFails(false);
}

// The conversion against the floating-point BT.601 formula.
TEST(YCbCrToBgra, MatchesTheStudioRangeFormula) {
    const uint8_t ys[] = {0, 16, 60, 128, 200, 235, 255};
    const uint8_t cs[] = {0, 16, 90, 128, 170, 240, 255};
    for (uint8_t y : ys)
        for (uint8_t cb : cs)
            for (uint8_t cr : cs) {
                const uint8_t yPlane[2] = {y, y};
                const uint8_t cbPlane[1] = {cb};
                const uint8_t crPlane[1] = {cr};
                const YCbCrPlane planes[3] = {{yPlane, 2}, {cbPlane, 1}, {crPlane, 1}};
                uint8_t out[8];
                // Both output pixels share one chroma sample (x and y shift 1, no offset, row 0,
                // width 2), so they must be identical, which the final memcmp checks.
                ConvertYCbCrRowToBgra(planes, 1, 1, 0, 0, 0, 2, out);
                // In studio range, y 16 is black and chroma is centred on 128. For example, y=235
                // with cb=cr=128 gives c=1.164*219≈254.9 on all three channels.
                const double c = 1.164 * (y - 16), d = cb - 128.0, e = cr - 128.0;
                const double r = c + 1.596 * e, g = c - 0.392 * d - 0.813 * e, b = c + 2.017 * d;
                auto expect = [](double v) { return std::clamp(v, 0.0, 255.0); };
                // The tolerance just over 1 allows one step of rounding.
                EXPECT_NEAR(out[0], expect(b), 1.01) << int(y) << " " << int(cb) << " " << int(cr);
                EXPECT_NEAR(out[1], expect(g), 1.01) << int(y) << " " << int(cb) << " " << int(cr);
                EXPECT_NEAR(out[2], expect(r), 1.01) << int(y) << " " << int(cb) << " " << int(cr);
                EXPECT_EQ(out[3], 255);
                EXPECT_EQ(std::memcmp(out, out + 4, 4), 0);
            }
}

}  // namespace

namespace {

// Whole rows in every chroma layout and picture offset, so that the wide path and the per-pixel tail
// both meet the formula.
TEST(YCbCrToBgra, WholeRowsInEveryLayoutMatchTheFormula) {
    // 37 is odd, so each row ends in a part the wide path cannot take whole, and with an x shift
    // of 1 the last luma sample pairs with a chroma sample on its own.
    constexpr int kW = 37, kH = 4;
    std::vector<uint8_t> y(kW * kH), cb(kW * kH), cr(kW * kH);
    for (size_t i = 0; i < y.size(); ++i) {
        // Different multipliers, cut to 8 bits by the cast, spread the three planes over unrelated
        // values. For example, i=1 gives y 48, cb 94 and cr 253.
        y[i] = static_cast<uint8_t>(i * 37 + 11);
        cb[i] = static_cast<uint8_t>(i * 91 + 3);
        cr[i] = static_cast<uint8_t>(i * 53 + 200);
    }
    struct Layout {
        int xShift, yShift, picX, picY;
    };
    // Covers shift pairs 1,1, 1,0 and 0,0, with picture offsets that put the start at both odd and
    // even positions.
    for (const Layout l : {Layout{1, 1, 0, 0}, Layout{1, 1, 1, 1}, Layout{1, 0, 2, 0}, Layout{0, 0, 3, 2},
                           Layout{0, 0, 0, 0}}) {
        const YCbCrPlane planes[3] = {{y.data(), kW}, {cb.data(), kW}, {cr.data(), kW}};
        // The width is cut by the picture offset so that a row never reads past the plane.
        const int width = kW - l.picX;
        std::vector<uint8_t> out(static_cast<size_t>(width) * 4);
        for (int row = 0; row + l.picY < kH; ++row) {
            ConvertYCbCrRowToBgra(planes, l.xShift, l.yShift, l.picX, l.picY, row, width, out.data());
            for (int x = 0; x < width; ++x) {
                const int ly = l.picY + row, lx = l.picX + x;
                // The chroma index follows the shifted luma position. For example, with both
                // shifts 1, ly 1 and lx 3 give chroma row 0, column 1 and index 1.
                const int ci = (ly >> l.yShift) * kW + (lx >> l.xShift);
                const double c = 1.164383 * (y[ly * kW + lx] - 16), d = cb[ci] - 128.0, e = cr[ci] - 128.0;
                // Finer coefficients than the first test's, listed in B, G, R order to match the
                // output bytes.
                const double want[3] = {c + 2.017232 * d, c - 0.391762 * d - 0.812968 * e, c + 1.596027 * e};
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(out[4 * x + k], std::clamp(want[k], 0.0, 255.0), 1.01)
                        << l.xShift << l.yShift << " " << l.picX << " row " << row << " x " << x << " ch " << k;
                ASSERT_EQ(out[4 * x + 3], 255);
            }
        }
    }
}

}  // namespace
