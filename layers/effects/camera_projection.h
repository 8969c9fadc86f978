// The 2.5D camera (command slot 61): from a camera, depths and positions held in two script arrays
// it computes where a flat layer is to be drawn and how much it is to be scaled, and writes the four
// results back into the second array. It only computes; scripts apply the results with the layer
// command. A depth difference of 100 doubles or halves the size.
#pragma once
#include <cstdint>

constexpr int kCameraCommandSlot = 61;

// Elements 1 to 7 of the integer array A and 3 to 30 of the real array B, as read (missing: 0).
struct CameraInputs {
    int64_t a[8] = {};
    double b[31] = {};
};

struct CameraResult {
    double x = 0, y = 0, scaleX = 0, scaleY = 0;
};

// The depth factor 2^(d / 100).
double CameraDepthFactor(double depth);

// The projection of one layer (all arithmetic in double precision).
CameraResult ComputeCameraProjection(const CameraInputs& in);

// The camera's conversion of a result for an integer array: truncation toward zero; NaN, the
// infinities and values outside the 64-bit range give INT64_MIN, as the processor's conversion does.
int64_t CameraResultToInt64(double v);

// The handler of slot 61: reads A (argument id 0) and B (id 1), computes, and stores X, Y, SX and
// SY into B[31] to B[34] (an element B does not have is skipped). A result array that is neither
// integer nor real reports 101140 (fatal) for each element; the others are still tried. Nothing
// happens without both arguments. 0; -1 when the fetch failed or a store was refused.
int CmdCameraProjection();
