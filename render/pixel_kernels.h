// Pixel-row kernels: the 26 row routines through which all bulk pixel work goes (zero, fill, copy,
// the simple blends used by the blend kernels at full opacity, and the alpha-over blends of
// layer-to-layer compositing). One table is chosen at start-up; every caller reads g_PixelKernels.
//
// Pixels are 32-bit B, G, R, A in memory order. Arguments: destination first, then sources, then
// parameters, then the byte count n (4 x pixels for pixel rows). Opacity-like parameters (t, t1,
// t2) lie in 0..256; positions and vagueness are the layer's signed 16-bit values. Rows may be the
// same row (dst == src) but must not otherwise overlap, except for RowCopy.
//
// The results differ between two tiers (an MMX-era set and an SSE-era set): tier 1 and tiers
// 2/3 are each defined pixel by pixel, and every implementation of a tier (the portable model, SSE2,
// AVX2) gives those pixels bit for bit.
#pragma once
#include <cstddef>
#include <cstdint>

enum PixelKernelSlot : int {
    kSlotRowZero = 0,
    kSlotRowFill8 = 1,
    kSlotRowFill32 = 2,
    kSlotRowCopy = 3,
    kSlotRowLerpConst = 4,
    kSlotRowBlendSrcAlpha = 5,
    kSlotRowBlendSrcAlphaScaled = 6,
    kSlotRowRampBlend = 7,
    kSlotRowCrossfade = 8,
    kSlotRowAddSaturate = 9,
    kSlotRowAddScaled = 10,
    kSlotRowAddSrcAlpha = 11,
    kSlotRowAddSrcAlphaScaled = 12,
    kSlotRowSubtract = 13,
    kSlotRowMultiply = 14,
    kSlotRowScreen = 15,
    kSlotRowScreenScaled = 16,
    kSlotRowMax = 17,
    kSlotRowMin = 18,
    kSlotRowLinearBurn = 19,
    kSlotRowLinearLight = 20,
    kSlotRowAverage2x2 = 21,
    kSlotRowAlphaOver = 22,
    kSlotRowAlphaOverScaled = 23,
    kSlotRowAlphaOverBoth = 24,
    kSlotRowAlphaOverBothScaled = 25,
    kPixelKernelSlotCount = 26,
};

// d, s: destination and source bytes; A, D: source and destination alpha. Results are stored as
// their low byte; ">>" floors, "/" truncates.
struct PixelKernelTable {
    void (*RowZero)(uint8_t* dst, size_t n);
    void (*RowFill8)(uint8_t* dst, size_t n, uint32_t value);   // low byte of value
    void (*RowFill32)(uint8_t* dst, size_t n, uint32_t value);  // n / 4 copies
    void (*RowCopy)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowLerpConst)(uint8_t* dst, const uint8_t* src, int t, size_t n);
    void (*RowBlendSrcAlpha)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowBlendSrcAlphaScaled)(uint8_t* dst, const uint8_t* src, int t, size_t n);
    // Weights from the rule ramp (g_AlphaRamp) at the rule pixel's blue byte.
    void (*RowRampBlend)(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int position, int vagueness,
                         size_t n);
    void (*RowCrossfade)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int t, size_t n);
    void (*RowAddSaturate)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowAddScaled)(uint8_t* dst, const uint8_t* src, int t, size_t n);
    void (*RowAddSrcAlpha)(uint8_t* dst, const uint8_t* src, int ignored, size_t n);
    void (*RowAddSrcAlphaScaled)(uint8_t* dst, const uint8_t* src, int t, size_t n);
    void (*RowSubtract)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowMultiply)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowScreen)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowScreenScaled)(uint8_t* dst, const uint8_t* src, int t, size_t n);
    void (*RowMax)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowMin)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowLinearBurn)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowLinearLight)(uint8_t* dst, const uint8_t* src, size_t n);
    // Each destination pixel i averages source pixels 2i and 2i + 1 of src and of the next source
    // row (src + 4 x sourceRowPixels). Counts are in pixels.
    void (*RowAverage2x2)(uint8_t* dst, const uint8_t* src, size_t sourceRowPixels, size_t pixels);
    void (*RowAlphaOver)(uint8_t* dst, const uint8_t* src, size_t n);
    void (*RowAlphaOverScaled)(uint8_t* dst, const uint8_t* src, int t, size_t n);
    void (*RowAlphaOverBoth)(uint8_t* dst, const uint8_t* src, int t, size_t n);
    void (*RowAlphaOverBothScaled)(uint8_t* dst, const uint8_t* src, int t1, int t2, size_t n);
};
static_assert(sizeof(PixelKernelTable) == kPixelKernelSlotCount * sizeof(void (*)()));

// Name of a slot ("RowZero" ...), for messages.
const char* PixelKernelSlotName(int slot);

// The table every caller uses, and the tier it implements (1, 2 or 3). Before SelectPixelKernels
// runs it holds the portable tier-1 routines.
extern PixelKernelTable g_PixelKernels;
extern int g_PixelKernelTier;
// Set by SelectPixelKernels: the SSE flag and the SSE switch are both on. Besides the tier, this
// chooses the processor-specific bilinear scaler and the JPEG decoder's fast colour conversion.
extern bool g_SseSwitchActive;

// Processor feature flags (1 = present) as read from CPUID.
struct CpuFeatures {
    uint8_t mmx = 0, sse = 0, sse2 = 0;                  // leaf 1 EDX bits 23, 25, 26
    uint8_t sse3 = 0, ssse3 = 0, sse41 = 0, sse42 = 0;   // leaf 1 ECX bits 0, 9, 19, 20
    uint8_t amd3dnow = 0, amd3dnowExt = 0;               // leaf 0x80000001 EDX bits 31, 30
    uint8_t sse4a = 0, xop = 0;                          // leaf 0x80000001 ECX bits 6, 11
};
extern CpuFeatures g_CpuFeatures;

struct CpuidRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
using CpuidFn = CpuidRegs (*)(uint32_t leaf);

// 1 when the ID bit (21) of EFLAGS can be toggled.
bool HasCpuid();
// The flags from a CPUID source: leaf 1 only when leaf 0 reports a maximum above 0, the extended
// leaf only when 0x80000000 reports a maximum above 0x80000000; none without CPUID.
CpuFeatures DecodeCpuFeatures(bool hasCpuid, CpuidFn cpuid);
// Reads this processor into g_CpuFeatures.
const CpuFeatures& DetectCpuFeatures();

// 1; 2 when the SSE flag and the SSE switch are both on; 3 when the SSE2 flag and the SSE2 switch
// are both on (3 wins). MMX is assumed.
int ChoosePixelKernelTier(const CpuFeatures& features, bool sseAllowed, bool sse2Allowed);

// Instruction sets our own implementations are built for (the host's choice, not the tier's).
enum class KernelIsa { kScalar, kSse2, kAvx2 };
bool HostSupportsIsa(KernelIsa isa);
KernelIsa BestHostIsa();
const char* KernelIsaName(KernelIsa isa);

// The routines of a tier (1, 2 or 3) in one instruction set; null when this host cannot run that set.
const PixelKernelTable* PixelKernelsFor(int tier, KernelIsa isa);

// Start-up: detects the processor, chooses the tier from the engine's SSE switches (settings [2] and
// [3]) and installs the tier in the fastest instruction set of the host. Returns the tier. Safe to
// call again; the last call wins.
int SelectPixelKernels(bool sseAllowed, bool sse2Allowed);
