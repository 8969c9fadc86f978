/*
 * Checks the nearest and bilinear scalers against a reference computed here. Picture fills a
 * source block from a seeded generator, and Dest starts every pixel at kPoison so untouched pixels
 * stand out. BilinearPos and ExpectedBilinear rebuild each bilinear sample from positions given in
 * hundredths of a pixel. Most tests run both ISA choices and both rounding variants, plain and
 * Mmx, and compare every pixel, including the zeroes where a position falls outside the source.
 * The worker-pool tests start and stop worker threads around the calls and require identical
 * pictures whatever the worker count or concurrent caller.
 */
#include "render/scalers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/base/picture_block.h"
#include "core/threads/worker_pool.h"
#include "render/pixel_kernels.h"
#include "render/render_jobs.h"

namespace {

// Fill value for destinations, so a pixel the scaler never wrote is told apart from any written
// value, zero included.
constexpr uint32_t kPoison = 0xC0FFEE11u;

// A picture block whose pixel (x, y) follows a formula; the spare row and bytes stay zero.
struct Picture {
    int w, h;
    PixelBlock block;
    Picture(int w_, int h_, uint32_t seed) : w(w_), h(h_), block(AllocPictureBlock(w_, h_)) {
        std::mt19937 rng(seed);
        // Each pixel takes the next generator output, so the same seed always gives the same
        // picture.
        for (int i = 0; i < w * h; ++i) px()[i] = rng();
    }
    uint32_t* px() const { return reinterpret_cast<uint32_t*>(block.get()); }
    // Reads the block as the scalers do: the pixel right of a row's last one is the next row's
    // first, and past the last row lie the spare (zero) row and bytes.
    uint32_t At(int64_t x, int64_t y) const {
        // The index runs linearly through the block, so x == w reads the next row's first pixel,
        // and any index at or past w * h returns 0.
        const int64_t i = y * w + x;
        return i < int64_t(w) * h ? px()[i] : 0u;
    }
};

struct Dest {
    int w, h;
    std::vector<uint32_t> px;
    // Every pixel starts as kPoison.
    Dest(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, kPoison) {}
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(px.data()); }
    uint32_t At(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Channel 0 is the lowest byte of the pixel.
int Channel(uint32_t p, int c) { return (p >> (8 * c)) & 255; }

// Sharpens a horizontal fraction away from the midpoint and clamps it to 0..255. For example, 149
// gives 1.25 * 21 + 128 = 154.25, truncated to 154, while 0 gives -32, clamped to 0.
int Wt(int f) { return std::clamp(static_cast<int>(1.25 * (f - 128) + 128), 0, 255); }

// Bilinear sampling position of destination index i, from the definition.
struct Pos {
    int64_t whole;
    int frac;
};
// Maps destination index i to an 8.8 source position from corners aH and bH and a destination size
// sizeH, all in hundredths. For 0, 700, 1300: c = 700, u = 1200, h = 0, so i = 1 gives 700 * 256 /
// 1200 = 149 (whole 0, fraction 149), and i = 12 gives 1792 = 7.0. When the size is smaller than
// the span, the start fraction h is scaled with i instead of added after.
Pos BilinearPos(int64_t aH, int64_t bH, int64_t sizeH, int64_t i) {
    const int64_t c = bH - aH, u = sizeH == 100 ? 100 : sizeH - 100, h = (aH % 100) * 256 / 100;
    const int64_t p = sizeH < c ? c * (256 * i + h) / u : h + c * 256 * i / u;
    return {aH / 100 + (p >> 8), static_cast<int>(p & 255)};
}

// Blends horizontally with the sharpened x fraction and vertically with the raw y fraction. The
// plain variant drops 8 bits from each row blend before the vertical step. The Mmx variant shifts
// each product by 16 separately, so the two can differ by one. Channels over 255 are clamped.
uint32_t ExpectedBilinear(const Picture& s, Pos px, Pos py, bool mmx) {
    const int fx = Wt(px.frac), fy = py.frac;
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const int p00 = Channel(s.At(px.whole, py.whole), c), p01 = Channel(s.At(px.whole + 1, py.whole), c);
        const int p10 = Channel(s.At(px.whole, py.whole + 1), c), p11 = Channel(s.At(px.whole + 1, py.whole + 1), c);
        const int t = (256 - fx) * p00 + fx * p01, b = (256 - fx) * p10 + fx * p11;
        const int v = mmx ? (t * (256 - fy) >> 16) + (b * fy >> 16) : ((t >> 8) * (256 - fy) + (b >> 8) * fy) >> 8;
        out |= uint32_t(std::min(v, 255)) << (8 * c);
    }
    return out;
}

class ScalerTest : public ::testing::Test {
protected:
    void SetUp() override { SelectPixelKernels(true, true); }
    // Tests below switch the ISA, so it is set back to kSse2 afterwards.
    void TearDown() override { SetScalerIsa(ScalerIsa::kSse2); }
};

TEST_F(ScalerTest, NearestFourColumnsToSeven) {
    // stepX = (4 << 16) / 7 = 37449: the column map is 0, 0, 1, 1, 2, 2, 3.
    const int64_t want[7] = {0, 0, 1, 1, 2, 2, 3};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(NearestAxisPosition(0, 3, 7, i).source, want[i]);
    Picture src(4, 3, 1);
    Dest dst(7, 5);
    ScaleNearest(dst.bytes(), src.block.get(), 0, 0, 3, 2, 4, 3, 7, 5);
    // With stepY = (3 << 16) / 5 = 39321, rows 0 to 4 read source rows 0, 0, 1, 1, 2.
    const uint32_t stepY = (3u << 16) / 5;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(dst.At(x, y), src.px()[((y * stepY) >> 16) * 4 + want[x]]) << x << "," << y;
}

TEST_F(ScalerTest, NearestZeroesWhatFallsOutsideTheSource) {
    Picture src(6, 6, 2);
    Dest dst(12, 12);
    // Rectangle (-3, -3)-(8, 8): the map steps by one pixel, so columns and rows 0..2 and 9..11
    // fall outside the source.
    ScaleNearest(dst.bytes(), src.block.get(), -3, -3, 8, 8, 6, 6, 12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 3 && x < 9 && y >= 3 && y < 9;
            EXPECT_EQ(dst.At(x, y), inside ? src.px()[(y - 3) * 6 + (x - 3)] : 0u) << x << "," << y;
        }
}

TEST_F(ScalerTest, BilinearEightColumnsToThirteen) {
    // The second column lies at 7 x 256 / 12 = 149 (8.8), sharpened to Wt[149] = 154.
    const ScaleAxisMap second = BilinearAxisPosition(0, 700, 1300, 1, true);
    EXPECT_EQ(second.source, 0);
    EXPECT_EQ(second.fraction, 154);
    EXPECT_EQ(BilinearAxisPosition(0, 700, 1300, 1, false).fraction, 149);
    EXPECT_EQ(BilinearAxisPosition(0, 700, 1300, 12, true).source, 7);  // corners map onto corners
    EXPECT_EQ(BilinearAxisPosition(0, 700, 1300, 12, true).fraction, 0);

    Picture src(8, 5, 3);
    for (ScalerIsa isa : {ScalerIsa::kPortable, ScalerIsa::kSse2}) {
        SetScalerIsa(isa);
        for (bool mmx : {false, true}) {
            SCOPED_TRACE(mmx ? "vector arithmetic" : "plain arithmetic");
            Dest dst(13, 9);
            (mmx ? ScaleBilinearMmx : ScaleBilinear)(dst.bytes(), src.block.get(), 0, 0, 700, 400, 8, 5, 1300, 900);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 13; ++x)
                    ASSERT_EQ(dst.At(x, y),
                              ExpectedBilinear(src, BilinearPos(0, 700, 1300, x), BilinearPos(0, 400, 900, y), mmx))
                        << x << "," << y;
        }
    }
}

TEST_F(ScalerTest, BilinearFourByThreeToSevenByFiveHalfWay) {
    Picture src(4, 3, 4);
    Dest dst(7, 5);
    ScaleBilinear(dst.bytes(), src.block.get(), 0, 0, 300, 200, 4, 3, 700, 500);
    for (int x = 0; x < 7; ++x) {
        // With span 300 over 700 hundredths, p = 128 * i: odd columns sit half way between two
        // source columns, and even ones land exactly on a source column.
        const ScaleAxisMap m = BilinearAxisPosition(0, 300, 700, x, true);
        EXPECT_EQ(m.source, x / 2);
        EXPECT_EQ(m.fraction, x % 2 ? 128 : 0);
    }
    // Even columns of even rows are source pixels themselves.
    for (int y = 0; y < 5; y += 2)
        for (int x = 0; x < 7; x += 2) EXPECT_EQ(dst.At(x, y), src.px()[(y / 2) * 4 + x / 2]);
}

// Odd rectangles, fractions in hundredths, negative starts and rectangles past the edges: the
// vector rows give the pixels of the definition, and what falls outside is zero.
TEST_F(ScalerTest, BilinearMatchesTheDefinitionOnRandomRectangles) {
    std::mt19937 rng(99);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 60; ++round) {
        const int sw = uni(1, 23), sh = uni(1, 17), dw = uni(1, 41), dh = uni(1, 29);
        Picture src(sw, sh, round);
        // Starts may be up to 2.5 pixels before the source, and spans up to 1.2 times its size, so
        // rectangles cross both edges.
        const int64_t x0 = uni(-250, sw * 100), y0 = uni(-250, sh * 100);
        const int64_t x1 = x0 + uni(0, sw * 120), y1 = y0 + uni(0, sh * 120);
        for (ScalerIsa isa : {ScalerIsa::kPortable, ScalerIsa::kSse2}) {
            SetScalerIsa(isa);
            for (bool mmx : {false, true}) {
                Dest dst(dw, dh);
                (mmx ? ScaleBilinearMmx : ScaleBilinear)(dst.bytes(), src.block.get(), x0, y0, x1, y1, sw, sh,
                                                         dw * 100, dh * 100);
                // Valid ranges by the definition: after the last negative position, before the first
                // one at or past the source's size.
                auto range = [](int64_t a, int64_t b, int size, int limit) {
                    int first = 0, end = size;
                    for (int i = 0; i < size; ++i)
                        if (BilinearPos(a, b, int64_t(size) * 100, i).whole < 0) first = i + 1;
                    for (int i = first; i < size; ++i)
                        if (BilinearPos(a, b, int64_t(size) * 100, i).whole >= limit) {
                            end = i;
                            break;
                        }
                    return std::pair{first, std::max(first, end)};
                };
                const auto [cx0, cx1] = range(x0, x1, dw, sw);
                const auto [ry0, ry1] = range(y0, y1, dh, sh);
                for (int y = 0; y < dh; ++y)
                    for (int x = 0; x < dw; ++x) {
                        // Both axes must be non-empty and in range. Every other pixel must have
                        // been written as zero rather than left at kPoison.
                        const bool valid = x >= cx0 && x < cx1 && y >= ry0 && y < ry1 && cx0 < cx1 && ry0 < ry1;
                        const uint32_t want =
                            valid ? ExpectedBilinear(src, BilinearPos(x0, x1, dw * 100, x), BilinearPos(y0, y1, dh * 100, y), mmx)
                                  : 0u;
                        ASSERT_EQ(dst.At(x, y), want) << "round " << round << " at " << x << "," << y;
                    }
            }
        }
    }
}

TEST_F(ScalerTest, DestinationOfSizeZeroIsLeftAlone) {
    Picture src(4, 4, 5);
    Dest dst(1, 1);
    ScaleNearest(dst.bytes(), src.block.get(), 0, 0, 3, 3, 4, 4, 0, 1);
    ScaleNearest(dst.bytes(), src.block.get(), 0, 0, 3, 3, 4, 4, 1, 0);
    ScaleBilinear(dst.bytes(), src.block.get(), 0, 0, 300, 300, 4, 4, 0, 100);
    ScaleBilinearMmx(dst.bytes(), src.block.get(), 0, 0, 300, 300, 4, 4, 100, 0);
    // A destination width of 99 hundredths is under one pixel, and it also leaves the destination
    // untouched.
    ScaleBilinearForPresent(dst.bytes(), src.block.get(), 0, 0, 300, 300, 4, 4, 99, 100);
    EXPECT_EQ(dst.At(0, 0), kPoison);
}

// Large enough that the rows go to the workers; every worker count gives the same picture.
TEST(ScalerWorkerPool, OneAndFourWorkersGiveTheSamePicture) {
    SelectPixelKernels(true, true);
    Picture src(320, 200, 7);
    // Scales the whole 320 x 200 source to w x h, passing corners and sizes in hundredths when the
    // scaler expects them.
    auto run = [&](auto scaler, int64_t w, int64_t h, bool hundredths) {
        Dest dst(static_cast<int>(w), static_cast<int>(h));
        if (hundredths)
            scaler(dst.bytes(), src.block.get(), 0, 0, 31900, 19900, 320, 200, w * 100, h * 100);
        else
            scaler(dst.bytes(), src.block.get(), 0, 0, 319, 199, 320, 200, w, h);
        return dst.px;
    };
    // Adapts ScaleNearest's 32-bit destination sizes to the shared call shape used by run.
    auto nearest = [](uint8_t* d, const uint8_t* s, int64_t a, int64_t b, int64_t c, int64_t e, int32_t sw, int32_t sh,
                      int64_t w, int64_t h) { ScaleNearest(d, s, a, b, c, e, sw, sh, int32_t(w), int32_t(h)); };
    std::vector<std::vector<uint32_t>> results[3];
    // Zero workers leaves the pool unstarted. Slots 0, 1 and 2 hold the results for 0, 1 and 4
    // workers.
    for (int workers : {0, 1, 4}) {
        if (workers) {
            ASSERT_EQ(StartWorkerThreads(workers), 0);
        }
        const uint64_t pooled = PooledRenderJobCount();
        results[workers == 0 ? 0 : workers == 1 ? 1 : 2] = {
            run(nearest, 517, 333, false), run(ScaleBilinearMmx, 517, 333, true),
            run(ScaleBilinearForPresent, 517, 333, true), run(ScaleBilinear, 517, 333, true)};
        // Only with four workers do jobs reach the pool: three of the four calls, one job counted
        // each.
        EXPECT_EQ(PooledRenderJobCount() - pooled, workers == 4 ? 3u : 0u);  // ScaleBilinear stays on this thread
        if (workers) StopWorkerThreads();
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    // Slot 2 is ScaleBilinearForPresent and slot 3 is ScaleBilinear.
    EXPECT_EQ(results[0][2], results[0][3]);  // presentation's scaler gives ScaleBilinear's pixels
}

// Presentation scales on the window thread while the game thread scales pictures: each call has
// its own tables, so both get their own pictures.
TEST(ScalerWorkerPool, ConcurrentScalingsKeepTheirOwnTables) {
    SelectPixelKernels(true, true);
    ASSERT_EQ(StartWorkerThreads(4), 0);
    Picture a(300, 200, 11), b(160, 90, 12);
    Dest wantA(640, 400), wantB(97, 61);
    // References are made before the second thread starts, so they are computed without any
    // concurrent scaling.
    ScaleBilinearMmx(wantA.bytes(), a.block.get(), 0, 0, 29900, 19900, 300, 200, 64000, 40000);
    ScaleNearest(wantB.bytes(), b.block.get(), 0, 0, 159, 89, 160, 90, 97, 61);
    bool sameA = true, sameB = true;
    // sameA is written only by this thread and read after join, and sameB only by the calling
    // thread.
    std::thread present([&] {
        for (int i = 0; i < 20; ++i) {
            Dest d(640, 400);
            ScaleBilinearMmx(d.bytes(), a.block.get(), 0, 0, 29900, 19900, 300, 200, 64000, 40000);
            sameA = sameA && d.px == wantA.px;
        }
    });
    for (int i = 0; i < 20; ++i) {
        Dest d(97, 61);
        ScaleNearest(d.bytes(), b.block.get(), 0, 0, 159, 89, 160, 90, 97, 61);
        sameB = sameB && d.px == wantB.px;
    }
    present.join();
    // Workers stop only after both threads have finished scaling.
    StopWorkerThreads();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
}

}  // namespace
