// Processor detection and the choice of the pixel-kernel table at start-up.
#include "render/pixel_kernels.h"

#include "render/kernels_local.h"

#if QOKARI_X86_KERNELS
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

// The names follow the order of PixelKernelSlot and of the fields of PixelKernelTable, so one
// index serves all three.
constexpr const char* kSlotNames[kPixelKernelSlotCount] = {
    "RowZero",          "RowFill8",         "RowFill32",          "RowCopy",
    "RowLerpConst",     "RowBlendSrcAlpha", "RowBlendSrcAlphaScaled", "RowRampBlend",
    "RowCrossfade",     "RowAddSaturate",   "RowAddScaled",       "RowAddSrcAlpha",
    "RowAddSrcAlphaScaled", "RowSubtract",  "RowMultiply",        "RowScreen",
    "RowScreenScaled",  "RowMax",           "RowMin",             "RowLinearBurn",
    "RowLinearLight",   "RowAverage2x2",    "RowAlphaOver",       "RowAlphaOverScaled",
    "RowAlphaOverBoth", "RowAlphaOverBothScaled",
};

// This is bit 21 of EFLAGS, the ID flag.
constexpr uint32_t kEflagsId = 1u << 21;

inline uint8_t Bit(uint32_t reg, int bit) { return static_cast<uint8_t>((reg >> bit) & 1); }

#if QOKARI_X86_KERNELS
// CPUID is queried with subleaf 0.
CpuidRegs HostCpuid(uint32_t leaf) {
    CpuidRegs r;
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// AVX2 needs the processor flag and the operating system saving the YMM state.
bool HostHasAvx2() {
    if (!HasCpuid()) return false;
    const CpuidRegs leaf0 = HostCpuid(0);
    // Leaf 7 holds the AVX2 flag, so a processor whose maximum leaf is below 7 has no AVX2.
    if (leaf0.eax < 7) return false;
    const CpuidRegs leaf1 = HostCpuid(1);
    const bool osxsave = (leaf1.ecx >> 27) & 1, avx = (leaf1.ecx >> 28) & 1;
    if (!osxsave || !avx) return false;
    uint32_t xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    // XCR0 bits 1 and 2 show that the operating system saves the SSE and AVX register state. Both
    // are required, hence the mask 6.
    if ((xcr0Low & 6) != 6) return false;
    // The AVX2 flag is bit 5 of EBX in leaf 7.
    return (HostCpuid(7).ebx >> 5) & 1;
}
#endif

}  // namespace

CpuFeatures g_CpuFeatures;
bool g_SseSwitchActive = false;

const char* PixelKernelSlotName(int slot) {
    return slot >= 0 && slot < kPixelKernelSlotCount ? kSlotNames[slot] : "?";
}

bool HasCpuid() {
#if QOKARI_X86_KERNELS
    const auto before = __readeflags();
    // The ID bit is flipped, read back and then restored to its original value. CPUID exists when
    // the flip took effect.
    __writeeflags(before ^ kEflagsId);
    const auto after = __readeflags();
    __writeeflags(before);
    return ((before ^ after) & kEflagsId) != 0;
#else
    return false;
#endif
}

// Because any CpuidFn can be passed in, the decoding works on supplied register values as well as
// on HostCpuid.
CpuFeatures DecodeCpuFeatures(bool hasCpuid, CpuidFn cpuid) {
    CpuFeatures f;
    if (!hasCpuid || !cpuid) return f;
    if (cpuid(0).eax > 0) {
        const CpuidRegs r = cpuid(1);
        f.mmx = Bit(r.edx, 23);
        f.sse = Bit(r.edx, 25);
        f.sse2 = Bit(r.edx, 26);
        f.sse3 = Bit(r.ecx, 0);
        f.ssse3 = Bit(r.ecx, 9);
        f.sse41 = Bit(r.ecx, 19);
        f.sse42 = Bit(r.ecx, 20);
    }
    if (cpuid(0x80000000u).eax > 0x80000000u) {
        const CpuidRegs r = cpuid(0x80000001u);
        f.amd3dnow = Bit(r.edx, 31);
        f.amd3dnowExt = Bit(r.edx, 30);
        f.sse4a = Bit(r.ecx, 6);
        f.xop = Bit(r.ecx, 11);
    }
    return f;
}

const CpuFeatures& DetectCpuFeatures() {
#if QOKARI_X86_KERNELS
    g_CpuFeatures = DecodeCpuFeatures(HasCpuid(), HostCpuid);
#else
    g_CpuFeatures = CpuFeatures{};
#endif
    return g_CpuFeatures;
}

// The SSE2 step does not check sseAllowed. For example, SSE2 present with sseAllowed false and
// sse2Allowed true still gives tier 3.
int ChoosePixelKernelTier(const CpuFeatures& features, bool sseAllowed, bool sse2Allowed) {
    int tier = 1;
    if (features.sse && sseAllowed) tier = 2;
    if (features.sse2 && sse2Allowed) tier = 3;
    return tier;
}

bool HostSupportsIsa(KernelIsa isa) {
    switch (isa) {
    case KernelIsa::kScalar: return true;
#if QOKARI_X86_KERNELS
    case KernelIsa::kSse2: return true;  // part of x86-64, and our 32-bit target's baseline
    case KernelIsa::kAvx2: {
        // The AVX2 probe is a function-local static, so it runs once per process; later calls
        // return the cached result.
        static const bool has = HostHasAvx2();
        return has;
    }
#else
    case KernelIsa::kSse2:
    case KernelIsa::kAvx2: return false;
#endif
    }
    return false;
}

// Sets are tried from widest to narrowest, and scalar is always available.
KernelIsa BestHostIsa() {
    if (HostSupportsIsa(KernelIsa::kAvx2)) return KernelIsa::kAvx2;
    if (HostSupportsIsa(KernelIsa::kSse2)) return KernelIsa::kSse2;
    return KernelIsa::kScalar;
}

const char* KernelIsaName(KernelIsa isa) {
    switch (isa) {
    case KernelIsa::kScalar: return "scalar";
    case KernelIsa::kSse2: return "sse2";
    case KernelIsa::kAvx2: return "avx2";
    }
    return "?";
}

// Tier 3 uses the same routines as tier 2, because the tables only distinguish tier 1 from the
// rest.
const PixelKernelTable* PixelKernelsFor(int tier, KernelIsa isa) {
    if (!HostSupportsIsa(isa)) return nullptr;
    switch (isa) {
    case KernelIsa::kScalar: return &ModelPixelKernels(tier);
#if QOKARI_X86_KERNELS
    case KernelIsa::kSse2: return &Sse2PixelKernels(tier);
    case KernelIsa::kAvx2: return &Avx2PixelKernels(tier);
#else
    default: return nullptr;
#endif
    }
    return nullptr;
}

int SelectPixelKernels(bool sseAllowed, bool sse2Allowed) {
    const CpuFeatures& features = DetectCpuFeatures();
    const int tier = ChoosePixelKernelTier(features, sseAllowed, sse2Allowed);
    g_SseSwitchActive = features.sse && sseAllowed;
    // BestHostIsa only returns a set that HostSupportsIsa accepts, so the pointer being
    // dereferenced is never null. The chosen table is copied into g_PixelKernels.
    g_PixelKernels = *PixelKernelsFor(tier, BestHostIsa());
    g_PixelKernelTier = tier;
    return tier;
}
