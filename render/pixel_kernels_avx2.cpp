// The pixel-row kernels of both tiers in AVX2; the ends of rows go to the SSE2 kernels. Only the
// code between the target pragmas is built for AVX2, and it runs only when the host has AVX2.
#include <cstddef>
#include <cstdint>

#include "render/kernels_local.h"

#if QOKARI_X86_KERNELS
#include "render/avx2_target_begin.h"
#include "render/pixel_kernels_simd.h"
#include "render/simd_ops_avx2.h"

namespace {

struct Avx2Kernels {
    using O = Avx2Ops;
    static const PixelKernelTable& Next(int tier) { return Sse2PixelKernels(tier); }
};

constexpr PixelKernelTable kAvx2Tier1 = MakeSimdPixelTable<Avx2Kernels, 1>();
constexpr PixelKernelTable kAvx2Tier2 = MakeSimdPixelTable<Avx2Kernels, 2>();

}  // namespace
#include "render/avx2_target_end.h"

const PixelKernelTable& Avx2PixelKernels(int tier) { return tier <= 1 ? kAvx2Tier1 : kAvx2Tier2; }
#endif
