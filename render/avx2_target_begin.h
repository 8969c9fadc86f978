// Private to render/: everything from here to avx2_target_end.h is compiled for AVX2 (GCC and clang).
// Include it after every standard header, so that only our own internal functions get the target.
// Everything that passes 32-byte vectors is internal to the file, so the ABI note does not apply.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
