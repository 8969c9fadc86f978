// The per-mode row-blend kernels in AVX2; the ends of rows go to the SSE2 kernels. Only the code
// between the target pragmas is built for AVX2, and it runs only when the host has AVX2.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "render/kernels_local.h"

#if QOKARI_X86_KERNELS
#pragma GCC push_options
#pragma GCC target("avx2")
// Everything that passes 32-byte vectors is internal to this file, so the ABI note does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#include "render/simd_ops_avx2.h"
#include "render/blend_kernels_simd.h"

namespace {

struct Avx2BlendKernels {
    using O = Avx2Ops;
    static const BlendKernelTable& Next() { return Sse2GenericBlendKernels(); }
};

constexpr BlendKernelTable kAvx2Generic =
    BlendSimd<Avx2BlendKernels>::MakeTable(std::make_index_sequence<kBlendModeCount>{});

}  // namespace
#pragma GCC diagnostic pop
#pragma GCC pop_options

const BlendKernelTable& Avx2GenericBlendKernels() { return kAvx2Generic; }
#endif
