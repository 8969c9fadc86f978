/*
 * Runs the 2.5D camera command: it reads elements 1 to 7 of an integer script array and 3 to 30 of
 * a real one, projects them with ComputeCameraProjection, and writes X, Y, SX and SY back into the
 * real array's elements 31 to 34. The arithmetic is kept apart from the script variables, so
 * ComputeCameraProjection and CameraResultToInt64 can be called on plain inputs.
 */
#include "layers/effects/camera_projection.h"

#include <cmath>
#include <limits>

#include "core/errors/error_report.h"
#include "script/argument_fetch.h"
#include "script/script_variable.h"
#include "script/variable_access.h"

namespace {

constexpr ErrorCode kErrorWrongResultType = 101140;
constexpr int kArgA = 0;
constexpr int kArgB = 1;
constexpr int kFirstIntElement = 1, kLastIntElement = 7;
constexpr int kFirstRealElement = 3, kLastRealElement = 30;
constexpr int kFirstResultElement = 31;
constexpr int kResultCount = 4;

// An array whose shape cannot be read counts as empty, so each of its result stores is skipped.
uint64_t ElementCount(uint32_t var) {
    VarShape shape;
    return VarShapeOf(var, shape) ? shape.elementCount : 0;
}

CameraInputs ReadInputs(uint32_t a, uint32_t b) {
    CameraInputs in;
    // Each element lands at its own index, so indices 0 (and 0 to 2 of B) stay 0.
    for (int i = kFirstIntElement; i <= kLastIntElement; ++i) in.a[i] = GetIntVarElement(a, i);
    for (int i = kFirstRealElement; i <= kLastRealElement; ++i) in.b[i] = GetRealVarElement(b, i);
    return in;
}

}  // namespace

// Depth 100 gives 2, -100 gives 0.5 and 0 gives 1.
double CameraDepthFactor(double depth) { return std::pow(2.0, depth / 100.0); }

CameraResult ComputeCameraProjection(const CameraInputs& in) {
    const int64_t* A = in.a;
    const double* B = in.b;
    CameraResult r;
    // Example: B[13] = 200, B[18] = 50, B[16] = 100 gives x = 200 - 50 x 100 / 100 = 150, with the
    // scale taken from B[16] unchanged.
    if (A[7] != 0) {  // flat: the projection is off
        r.x = B[13] - B[18] * B[16] / 100;
        r.y = B[14] - B[19] * B[17] / 100;
        r.scaleX = B[16];
        r.scaleY = B[17];
        return r;
    }
    // B[20] and B[21] are percentages made into fractions; s1 is the depth factor against B[8],
    // and s the one against B[15].
    const double px = B[20] / 100, py = B[21] / 100;
    const double z = B[5] + B[30];
    const double s1 = CameraDepthFactor(z + B[27] - B[8]);
    double s = CameraDepthFactor(z + B[27] - B[15]);
    const double vx = B[3] + B[28], vy = B[4] + B[29];
    double x = static_cast<double>(A[5]) * 0.5 + B[11] * px + (B[6] - B[9] - px * vx) * s1;
    double y = static_cast<double>(A[6]) * 0.5 + B[12] * py + (B[7] - B[10] - py * vy) * s1;
    // When A[4] is non-zero, s is worked out again against B[24], and that new s also scales the
    // final position and size.
    if (A[1] != A[2]) {  // parallax
        x = x + B[9] * s1;
        y = y + B[10] * s1;
        if (A[4] == 0) {
            x = x + (B[13] * px - B[18]) * s;
            y = y + (B[14] * py - B[19]) * s;
        } else {
            s = CameraDepthFactor(z + B[27] - B[24]);
            x = x + ((B[13] + B[22]) * px - B[18] - B[25]) * s;
            y = y + ((B[14] + B[23]) * py - B[19] - B[26]) * s;
        }
    }
    // With B[16] = 100 the offset term is 0, and the scale is 100 x s.
    r.x = x + (100 - B[16]) * B[18] * s / 100;
    r.y = y + (100 - B[17]) * B[19] * s / 100;
    r.scaleX = B[16] * s;
    r.scaleY = B[17] * s;
    return r;
}

int64_t CameraResultToInt64(double v) {
    // The range is [-2^63, 2^63): anything else (NaN and the infinities among it) is INT64_MIN.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int CmdCameraProjection() {
    if (FetchCommandArgs(kCameraCommandSlot) != 0) return -1;
    const ArgPosition* a = g_CommandArgs.Find(kArgA);
    const ArgPosition* b = g_CommandArgs.Find(kArgB);
    if (!a || !b) return 0;
    const CameraResult r = ComputeCameraProjection(ReadInputs(a->variable, b->variable));
    const double values[kResultCount] = {r.x, r.y, r.scaleX, r.scaleY};
    const uint32_t var = b->variable;
    const uint64_t count = ElementCount(var);
    const int type = VarTypeOf(var);
    int result = 0;
    for (int k = 0; k < kResultCount; ++k) {
        const int64_t element = kFirstResultElement + k;
        // For example, an array of 33 elements takes only X and Y, in elements 31 and 32.
        if (count <= static_cast<uint64_t>(element)) continue;
        if (type == kVarInt) {
            SetNumberVarElement(var, element, CameraResultToInt64(values[k]));
        } else if (type == kVarReal) {
            SetRealVarElement(var, element, values[k]);
        } else {
            ShowScriptError(kErrorWrongResultType, 1);
            result = -1;
        }
    }
    return result;
}
