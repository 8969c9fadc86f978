// The pixel-row kernels of both tiers in SSE2; the ends of rows go to the portable model.
#include "render/kernels_local.h"

#if QOKARI_X86_KERNELS
#include "render/pixel_kernels_simd.h"
#include "render/simd_ops_sse2.h"

namespace {

struct Sse2Kernels {
    using O = Sse2Ops;
    static const PixelKernelTable& Next(int tier) { return ModelPixelKernels(tier); }
};

constexpr PixelKernelTable kSse2Tier1 = MakeSimdPixelTable<Sse2Kernels, 1>();
constexpr PixelKernelTable kSse2Tier2 = MakeSimdPixelTable<Sse2Kernels, 2>();

}  // namespace

const PixelKernelTable& Sse2PixelKernels(int tier) { return tier <= 1 ? kSse2Tier1 : kSse2Tier2; }
#endif
