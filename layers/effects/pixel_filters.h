// Pixel filters of the layer operation command: one entry, ApplyCgFilter, runs the filter of an
// operation code over a rectangle of a layer's picture and installs the result in the layer itself
// (which takes the rectangle's size) or in an output layer. Every kernel is integer or double
// arithmetic over 32-bit BGRA pictures on the calling thread.
#pragma once
#include <cstdint>

struct CgLayer;
struct ObjectNode;

// Operation codes.
enum CgFilterCode : int32_t {
    kFilterBrightness = 1,
    kFilterBlur = 2,
    kFilterBoxBlurHorizontal = 3,
    kFilterBoxBlurVertical = 4,
    kFilterBoxBlur2D = 5,
    kFilterColouredShadow = 6,
    kFilterBlackShadow = 7,
    kFilterCopyWithAttributes = 8,
    kFilterCopy = 9,
    kFilterScatter = 10,
    kFilterMirror = 11,
    kFilterTone = 12,
    kFilterThreshold = 19,
    kFilterMosaic = 20,
    kFilterWaveRows = 21,
    kFilterWaveColumns = 22,
    kFilterWaveBoth = 23,
    kFilterFill = 24,
    kFilterFill2 = 25,
    kFilterFill3 = 26,
    kFilterFadeAlpha = 27,
    kFilterNegate = 28,
    kFilterSaturation = 30,
    kFilterFlip = 38,
    kFilterSepia = 39,
    kFilterSwirl = 40,
};

// Fill types of the fill codes.
constexpr int32_t kFillOpaqueColour = 1;
constexpr int32_t kFillAlpha = 2;
constexpr int32_t kFillColourAndAlpha = 3;

// Runs filter code over the inclusive rectangle (x1, y1)-(x2, y2) of source's picture (already
// clamped to it). Without an output layer the source takes the result; with one the output does.
// 0; -1 after a reported size or memory failure (nothing changed then). A source without pixels
// changes nothing and gives 0; an unknown code changes nothing.
int ApplyCgFilter(int32_t code, ObjectNode* source, ObjectNode* output, int64_t x1, int64_t y1, int64_t x2,
                  int64_t y2, int32_t value, int32_t value2, bool hasOutput, int32_t fillType);

// Copies the display attributes that code 8 hands from one layer to another.
void CopyCgAttributes(const CgLayer* from, CgLayer* to);

// Called after codes 8 and 9 handed an E-mote character from source to output, so that E-mote
// support moves the character's slot with it. Null (no E-mote support): nothing to move.
using EmoteHandOverHook = void (*)(CgLayer* source, CgLayer* output);
void SetEmoteHandOverHook(EmoteHandOverHook hook);

// A rectangle of a picture, the input of every kernel: pixels with row stride 4 x sourceWidth.
struct FilterInput {
    const uint8_t* pixels = nullptr;
    int32_t sourceWidth = 0, sourceHeight = 0;
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool hasAlpha = false;
    int64_t Width() const { return x2 - x1 + 1; }
    int64_t Height() const { return y2 - y1 + 1; }
    const uint8_t* At(int64_t x, int64_t y) const { return pixels + (y * sourceWidth + x) * 4; }
};

// The rectangle-class kernels: a Width() x Height() result (row stride 4 x Width()).
void AdjustBrightness(uint8_t* out, const FilterInput& in, int32_t value);
void BlurRgb(uint8_t* out, const FilterInput& in, int32_t radius);
void BoxBlurHorizontal(uint8_t* out, const FilterInput& in, int32_t radius);
void BoxBlurVertical(uint8_t* out, const FilterInput& in, int32_t radius);
void BoxBlur2D(uint8_t* out, const FilterInput& in, int32_t radius);
void ColouredShadow(uint8_t* out, const FilterInput& in, int32_t radius, int32_t colour);
void BlackShadow(uint8_t* out, const FilterInput& in, int32_t radius);
void CopyPixelRect(uint8_t* out, const FilterInput& in);
void ScatterPixels(uint8_t* out, const FilterInput& in, int32_t value);
void MirrorHorizontal(uint8_t* out, const FilterInput& in);
void Mosaic(uint8_t* out, const FilterInput& in, int32_t cell);
void WaveDistort(uint8_t* out, const FilterInput& in, int type, int32_t amplitude, int32_t phase);
void Negate(uint8_t* out, const FilterInput& in);
void FlipVertical(uint8_t* out, const FilterInput& in);
void Sepia(uint8_t* out, const FilterInput& in);
void Swirl(uint8_t* out, const FilterInput& in, int32_t value);

// The whole-picture kernels work in place on a picture of width x height (row stride 4 x width) and
// change the rectangle. They return the picture's new has-alpha flag, or -1 when they leave it.
int ThresholdCg(uint8_t* pixels, int32_t width, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t value);
int FillCgRect(uint8_t* pixels, int32_t width, int32_t height, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
               int32_t value, int32_t fillType);
int FadeAlphaHorizontal(uint8_t* pixels, int32_t width, int64_t y1, int64_t y2, int32_t value, int32_t value2);
