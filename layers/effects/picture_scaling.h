// Picture scaling of the layer operation command: a rectangle of a layer's picture (in 1/100 pixel)
// to a new size (in 1/100 pixel), into the layer itself or an output layer, by one of five methods:
// 10 nearest, 21 bilinear, 31 bicubic, 41 bilinear with 2 x 2 supersampling on the workers, 51
// Lanczos-2 (which scales the whole picture and ignores the rectangle).
#pragma once
#include <cstdint>

struct ObjectNode;

constexpr int32_t kScaleNearest = 10;
constexpr int32_t kScaleBilinear = 21;
constexpr int32_t kScaleBicubic = 31;
constexpr int32_t kScaleBilinearThreaded = 41;
constexpr int32_t kScaleLanczos2 = 51;
constexpr int32_t kJobScaleRowsTwoWeight = 41;

// 0, or -1 when the result block cannot be made (reported; the target keeps its picture). An
// output layer of exactly the new size is written in place; one that may keep a larger block
// (keep-buffer flag) is written in place when the new size is smaller both ways. Other method codes
// leave the new picture transparent black.
int ScaleCg(ObjectNode* source, ObjectNode* output, int64_t x1h, int64_t y1h, int64_t x2h, int64_t y2h, int64_t wh,
            int64_t hh, bool hasOutput, int32_t method);

// The samplers, into a destination of w x h pixels from a source of sw x sh (blocks with the spare
// row and bytes). Whole pixels for bicubic and Lanczos, hundredths for the threaded bilinear.
void ScaleBicubic(uint8_t* dst, const uint8_t* src, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t sw,
                  int32_t sh, int32_t w, int32_t h);
void ScaleBilinearThreaded(uint8_t* dst, const uint8_t* src, int64_t x1h, int64_t y1h, int64_t x2h, int64_t y2h,
                           int32_t sw, int32_t sh, int64_t wh, int64_t hh);
// false when the intermediate picture could not be made (reported).
bool ScaleLanczos2(uint8_t* dst, const uint8_t* src, int32_t sw, int32_t sh, int32_t w, int32_t h);

// The Lanczos-2 kernel: sinc(|x|) x sinc(|x| / 2) inside |x| < 2, else 0.
double Lanczos2(double x);
