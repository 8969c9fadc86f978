// Integer arithmetic for script values: wraps like the original 32/64-bit machine code did, but
// without undefined behaviour. Division by zero is left to callers (each command has its own rule).
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

inline int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t WrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t WrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
inline int64_t WrapNeg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }

// Truncating division; INT64_MIN / -1 gives INT64_MIN instead of trapping. b must not be 0.
inline int64_t WrapDiv(int64_t a, int64_t b) {
    if (b == -1) return WrapNeg(a);
    return a / b;
}
// Remainder with the sign of a; INT64_MIN % -1 gives 0. b must not be 0.
inline int64_t WrapMod(int64_t a, int64_t b) {
    if (b == -1) return 0;
    return a % b;
}

// Shift counts are taken modulo 64, as the processor does.
inline int64_t WrapShl(int64_t a, int64_t n) { return static_cast<int64_t>(static_cast<uint64_t>(a) << (n & 63)); }
inline int64_t ArithShr(int64_t a, int64_t n) { return a >> (n & 63); }

// double -> int64 truncating toward zero. NaN gives 0; values outside the range saturate
// (the x87/SSE conversion gives INT64_MIN there; saturation keeps the sign, which callers expect).
inline int64_t DoubleToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// double -> int32 truncating, saturating like DoubleToInt64.
inline int32_t DoubleToInt32(double d) {
    int64_t v = DoubleToInt64(d);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Clamp a 64-bit value into [lo, hi].
inline int64_t ClampI64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
