// Blend modes and the row-blend kernels the compositor calls for each layer row, with the lookup
// tables they read. Four kernel tables (plain, rule, alpha, rule-alpha), each indexed by
// 2 x mode + (opacity is 256). Pixels are 32-bit B, G, R, A in memory order; n is 4 x pixels.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/pixel_kernels.h"

enum BlendMode : uint8_t {
    kBlendNormal = 0,
    kBlendAdd = 1,
    kBlendSubtract = 2,
    kBlendMultiply = 3,
    kBlendDivide = 4,
    kBlendScreen = 5,
    kBlendLighten = 6,
    kBlendDarken = 7,
    kBlendDifference = 8,
    kBlendExclusion = 9,
    kBlendOverlay = 10,
    kBlendColorDodge = 11,
    kBlendColorBurn = 12,
    kBlendLinearBurn = 13,
    kBlendHardLight = 14,
    kBlendSoftLight = 15,
    kBlendVividLight = 16,
    kBlendLinearLight = 17,
    kBlendPinLight = 18,
};
constexpr int kBlendModeCount = 19;
constexpr int kBlendKernelEntries = 2 * kBlendModeCount;
constexpr int kFirstLookupBlendMode = kBlendMultiply;  // modes 3..18 have a 256 x 256 table
constexpr int kLookupBlendModes = kBlendModeCount - kFirstLookupBlendMode;

const char* BlendModeName(int mode);

// Jobs 101 and 103: (destination row, source row, layer opacity 0..256, byte count).
using BlendRowKernel = void (*)(uint8_t* dst, const uint8_t* src, int opacity, size_t n);
// Jobs 102 and 104: the opacity is inside the rule ramp (g_AlphaRamp), read at the rule pixel's blue
// byte; position and vagueness are the layer's signed 16-bit rule values.
using BlendRuleKernel = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* rule, int position,
                                 int vagueness, size_t n);

struct BlendKernelTable {
    BlendRowKernel plain[kBlendKernelEntries];
    BlendRuleKernel rule[kBlendKernelEntries];
    BlendRowKernel alpha[kBlendKernelEntries];
    // Only the even entries are used; the odd ones repeat them so that no entry is empty.
    BlendRuleKernel ruleAlpha[kBlendKernelEntries];
};

extern BlendKernelTable g_BlendKernels;

// 2 x mode + (opacity is 256). A mode byte above 18 draws as Normal, and an opacity above 256 counts
// as 256, so the index always lies inside the 38 entries.
int BlendKernelIndex(uint8_t mode, int opacity);

// Lookup tables, all built by BuildAlphaTables / BuildBlendTables.
// [mode - 3][s][d] = F(s, d) for modes 3..18 (row = source byte, column = destination byte).
extern uint8_t g_BlendLookup[kLookupBlendModes][256][256];
extern uint8_t g_ClampHigh[511];    // [j] = min(j, 255); Add reads it at s + d
extern uint8_t g_ClampLow[511];     // [j] = max(0, j - 255); Subtract reads it at s - d + 255
extern uint16_t g_DivTable[256][256];  // [b][k] = 256 x k / b for b >= 1; row 0 is zero
// [a][x + 255] = a x x / 256 and a x x / 255 (truncated) for a 0..256, x -255..256.
extern int16_t g_AlphaTable256[257][512];
extern int16_t g_AlphaTable255[257][512];
// The rule ramp: 256 weights read at the rule pixel's blue byte; rebuilt before each rule job.
extern int32_t g_AlphaRamp[256];
// The ramp the rule kernels read on this thread: g_AlphaRamp, unless a batch of the compositor runs
// steps that each carry their own ramp (SetThreadAlphaRamp; null goes back to g_AlphaRamp).
extern thread_local const int32_t* t_ThreadAlphaRamp;
inline const int32_t* ActiveAlphaRamp() { return t_ThreadAlphaRamp ? t_ThreadAlphaRamp : g_AlphaRamp; }
inline void SetThreadAlphaRamp(const int32_t* ramp) { t_ThreadAlphaRamp = ramp; }

// The per-channel function of a mode (0..18) on a source byte s and a destination byte d, through
// the tables (which must be built).
int BlendFunction(int mode, int s, int d);

// Start-up, before BuildBlendTables.
void BuildAlphaTables();
// Start-up: fills g_BlendKernels (host's fastest instruction set, with the pixel-kernel entries of
// Normal, Add, Subtract, Multiply, Screen, Lighten, Darken, LinearBurn and LinearLight that call
// through g_PixelKernels) and builds the clamp, division and 16 lookup tables. Builds the alpha
// tables too if they are missing. Safe to call again.
void BuildBlendTables();

// The rule ramp of a layer drawn with a rule (opacity 0..256, rule position and vagueness).
void BuildAlphaRamp(int16_t opacity, int16_t position, int16_t vagueness);

// The kernel tables in one instruction set (with the pixel-kernel entries); null when this host
// cannot run that set.
const BlendKernelTable* BlendKernelsFor(KernelIsa isa);
// The same without the pixel-kernel entries: every entry is the mode's own variant loop (what the
// tests check against the lookup tables).
const BlendKernelTable* GenericBlendKernelsFor(KernelIsa isa);
