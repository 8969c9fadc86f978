// The per-mode row-blend kernels in AVX2; the ends of rows go to the SSE2 kernels. Only the code
// between the target pragmas is built for AVX2, and it runs only when the host has AVX2.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "render/kernels_local.h"

#if QOKARI_X86_KERNELS
#include "render/avx2_target_begin.h"
#include "render/blend_kernels_simd.h"
#include "render/simd_ops_avx2.h"

namespace {

struct Avx2BlendKernels {
    using O = Avx2Ops;
    static const BlendKernelTable& Next() { return Sse2GenericBlendKernels(); }
};

constexpr BlendKernelTable kAvx2Generic =
    BlendSimd<Avx2BlendKernels>::MakeTable(std::make_index_sequence<kBlendModeCount>{});

}  // namespace
#include "render/avx2_target_end.h"

const BlendKernelTable& Avx2GenericBlendKernels() { return kAvx2Generic; }
#endif
