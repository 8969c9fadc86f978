#include "layers/effects/effect_result.h"

#include "core/errors/error_report.h"

namespace {

constexpr ErrorCode kErrorSizeTooLarge = 100010;
constexpr ErrorCode kErrorOutOfMemory = 104030;

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
constexpr const char* kSizeTooLargeText =
    "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81" "BX=%d, Y=%d";

// The classic C library generator: the same sequence for the same seed on every machine.
uint32_t g_RandomState = 1;

}  // namespace

PixelBlock AllocEffectResult(int64_t width, int64_t height) {
    // Heights are held to the same limit as widths: every block size stays within 64-bit maths and
    // the pictures the rest of the engine accepts.
    if (width > kMaxPictureSide || height > kMaxPictureSide || width < 1 || height < 1) {
        ShowMessage("", kSizeTooLargeText, width, height);
        ShowError(kErrorSizeTooLarge, 1);
        return nullptr;
    }
    PixelBlock block = AllocPictureBlock(width, height);
    if (!block) ShowErrorF(kErrorOutOfMemory, 1, "");
    return block;
}

void SeedEffectRandom(uint32_t seed) { g_RandomState = seed; }

int NextEffectRandom() {
    g_RandomState = g_RandomState * 214013u + 2531011u;
    return static_cast<int>((g_RandomState >> 16) & 0x7FFF);
}
