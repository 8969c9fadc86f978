// Picture scalers shared by presentation and picture scaling: nearest neighbour and bilinear, from
// a source rectangle of a picture into a whole destination picture. Destination pixels whose source
// position falls outside the source picture are zeroed.
//
// Sources are pixel blocks of 4 x width x (height + 1) + 4 bytes: the bilinear scalers read the row
// below and the pixel to the right of each sample, which at the picture's last row and column fall
// into the block's spare row and bytes. Destinations need width x height pixels.
//
// Every call builds its own position tables, so scalings on different threads (presentation on the
// window thread, picture scaling on the game thread) never share them; the rows run on the worker
// pool, whose posts follow one another.
#pragma once
#include <array>
#include <cstdint>

// Job codes of the scalers' row bands.
constexpr int32_t kJobScaleNearest = 11;
constexpr int32_t kJobScaleBilinearMmx = 21;
constexpr int32_t kJobScaleBilinearPresent = 29;

// Whole-pixel source rectangle [x0, x1] x [y0, y1] scaled to dstWidth x dstHeight. Nothing happens
// when a destination side is 0 or less.
void ScaleNearest(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                  int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);

// Bilinear with the source rectangle in 1/100 pixel and the destination size in 1/100 pixel (100 x
// width, 100 x height); the corners map onto the corners of the rectangle and the column fractions
// are sharpened (EdgeSharpenWeight). On the calling thread.
void ScaleBilinear(uint8_t* dst, const uint8_t* src, int64_t x0h, int64_t y0h, int64_t x1h, int64_t y1h,
                   int32_t srcWidth, int32_t srcHeight, int64_t dstWidthH, int64_t dstHeightH);
// The same pixels as ScaleBilinear, in row bands on the worker pool (job 29); presentation uses it.
void ScaleBilinearForPresent(uint8_t* dst, const uint8_t* src, int64_t x0h, int64_t y0h, int64_t x1h,
                             int64_t y1h, int32_t srcWidth, int32_t srcHeight, int64_t dstWidthH,
                             int64_t dstHeightH);
// The same positions with the arithmetic of the vector scaler: products are kept unshifted and the
// two rows are combined by their high 16 bits, so a value can be one below ScaleBilinear's. Rows on
// the worker pool (job 21).
void ScaleBilinearMmx(uint8_t* dst, const uint8_t* src, int64_t x0h, int64_t y0h, int64_t x1h, int64_t y1h,
                      int32_t srcWidth, int32_t srcHeight, int64_t dstWidthH, int64_t dstHeightH);
// ScaleBilinearMmx when the processor's SSE and the SSE switch are on (g_SseSwitchActive), else
// ScaleBilinear.
void ScaleBilinearByProcessor(uint8_t* dst, const uint8_t* src, int64_t x0h, int64_t y0h, int64_t x1h,
                              int64_t y1h, int32_t srcWidth, int32_t srcHeight, int64_t dstWidthH,
                              int64_t dstHeightH);

// Wt[f] = min(255, max(0, trunc(1.25 x (f - 128) + 128))).
uint8_t EdgeSharpenWeight(int f);

// The positions the scalers sample, exposed for tests and benchmarks.
struct ScaleAxisMap {
    int64_t source;     // whole source pixel
    int32_t fraction;   // 0..255: nearest 0; bilinear columns sharpened, rows plain
};
// Nearest: stepping (span << 16) / size, accumulated in unsigned 32 bits.
ScaleAxisMap NearestAxisPosition(int64_t first, int64_t last, int32_t size, int32_t i);
// Bilinear, in hundredths; sharpen applies Wt to the fraction.
ScaleAxisMap BilinearAxisPosition(int64_t firstH, int64_t lastH, int64_t sizeH, int32_t i, bool sharpen);

// The vector and the portable row of the bilinear scalers, for tests: both give the same pixels.
enum class ScalerIsa { kPortable, kSse2 };
void SetScalerIsa(ScalerIsa isa);  // the default is the fastest the host has
ScalerIsa GetScalerIsa();
