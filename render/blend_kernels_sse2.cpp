// The per-mode row-blend kernels in SSE2; the ends of rows go to the portable model.
#include <utility>

#include "render/kernels_local.h"

#if QOKARI_X86_KERNELS
#include "render/blend_kernels_simd.h"
#include "render/simd_ops_sse2.h"

namespace {

struct Sse2BlendKernels {
    using O = Sse2Ops;
    static const BlendKernelTable& Next() { return ModelGenericBlendKernels(); }
};

constexpr BlendKernelTable kSse2Generic =
    BlendSimd<Sse2BlendKernels>::MakeTable(std::make_index_sequence<kBlendModeCount>{});

}  // namespace

const BlendKernelTable& Sse2GenericBlendKernels() { return kSse2Generic; }
#endif
