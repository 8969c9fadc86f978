// Private to render/: the per-instruction-set kernel tables behind g_PixelKernels and
// g_BlendKernels. The portable model is the ground truth; the SIMD tables reproduce it bit for bit
// and hand the ends of their rows to the next narrower table (AVX2 -> SSE2 -> model).
#pragma once
#include "render/blend_kernels.h"
#include "render/pixel_kernels.h"

// Tier 1 (MMX set) or tier 2 (SSE set, also used for tier 3).
const PixelKernelTable& ModelPixelKernels(int tier);
const PixelKernelTable& Sse2PixelKernels(int tier);
const PixelKernelTable& Avx2PixelKernels(int tier);

// Every entry is the mode's own variant loop (no pixel-kernel entries).
const BlendKernelTable& ModelGenericBlendKernels();
const BlendKernelTable& Sse2GenericBlendKernels();
const BlendKernelTable& Avx2GenericBlendKernels();

// Whether the SIMD files are part of this build (x86 only).
#if defined(__x86_64__) || defined(__i386__)
#define QOKARI_X86_KERNELS 1
#else
#define QOKARI_X86_KERNELS 0
#endif
