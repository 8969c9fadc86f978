// The pixel-row kernels of both tiers in AVX2; the ends of rows go to the SSE2 kernels. Only the
// code between the target pragmas is built for AVX2, and it runs only when the host has AVX2.
#include <cstddef>
#include <cstdint>

#include "render/kernels_local.h"

#if QOKARI_X86_KERNELS
#pragma GCC push_options
#pragma GCC target("avx2")
// Everything that passes 32-byte vectors is internal to this file, so the ABI note does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#include "render/simd_ops_avx2.h"
#include "render/pixel_kernels_simd.h"

namespace {

struct Avx2Kernels {
    using O = Avx2Ops;
    static const PixelKernelTable& Next(int tier) { return Sse2PixelKernels(tier); }
};

constexpr PixelKernelTable kAvx2Tier1 = MakeSimdPixelTable<Avx2Kernels, 1>();
constexpr PixelKernelTable kAvx2Tier2 = MakeSimdPixelTable<Avx2Kernels, 2>();

}  // namespace
#pragma GCC diagnostic pop
#pragma GCC pop_options

const PixelKernelTable& Avx2PixelKernels(int tier) { return tier <= 1 ? kAvx2Tier1 : kAvx2Tier2; }
#endif
