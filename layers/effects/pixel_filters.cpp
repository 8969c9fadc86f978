/*
 * Runs the filter of an operation code over a layer's picture and installs the result.
 * ApplyCgFilter sorts each code into one of two kinds. Whole-picture codes (threshold, the fills,
 * the alpha fade) change a picture in place, either the source itself or a full copy meant for the
 * output. Rectangle codes read the clamped rectangle through a FilterInput and write a new block
 * of the rectangle's size. The result then replaces the picture of the source or of the output
 * layer. Two pieces of state are global: the swirl's distance table, which is cached for the last
 * rectangle size, and the E-mote hand-over hook.
 */
#include "layers/effects/pixel_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "layers/cg_layer.h"
#include "layers/effects/effect_result.h"
#include "render/color_adjust.h"
#include "render/dirty_rect.h"

namespace {

// Clamps before narrowing, so a negative or oversized sum saturates to 0 or 255 instead of
// wrapping.
uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Result blocks are tightly packed with row stride 4 x w, and (u, v) is relative to the
// rectangle's top-left corner.
uint8_t* OutAt(uint8_t* out, int64_t w, int64_t u, int64_t v) { return out + (v * w + u) * 4; }

// Copies each result pixel's alpha from the source pixel at the same place of the rectangle.
void CopySourceAlpha(uint8_t* out, const FilterInput& in) {
    // The box blurs use this when the picture has no alpha: they average channels 0..2 only and
    // never write byte 3, so this fills it from the source.
    const int64_t w = in.Width(), h = in.Height();
    for (int64_t v = 0; v < h; ++v)
        for (int64_t u = 0; u < w; ++u) OutAt(out, w, u, v)[3] = in.At(in.x1 + u, in.y1 + v)[3];
}

// A line of pixels: pixel p at base + p x step bytes.
struct Line {
    const uint8_t* base;
    // The step is 4 bytes along a row, or the row stride along a column, so one line routine
    // serves both directions.
    int64_t step;
    const uint8_t* At(int64_t p) const { return base + p * step; }
};
struct OutLine {
    uint8_t* base;
    int64_t step;
    uint8_t* At(int64_t p) const { return base + p * step; }
};

// Windowed means along a line of `length` pixels over channels [c0, c1): the window of p is
// [max(0, p - r), min(length - 1, p + r)], shrinking at the ends. Running sums: one pixel enters
// and one leaves per step, whatever the radius.
void BoxLine(OutLine out, Line in, int64_t length, int64_t r, int c0, int c1) {
    // Each channel's sum is at most length x 255, so 64 bits cannot overflow.
    std::array<uint64_t, 4> sum{};
    // This seeds the window of pixel 0 as [0, min(length - 1, r)]. For example, with length 5 and
    // r 2 it sums pixels 0..2.
    int64_t lo = 0, hi = std::min(length - 1, r);
    for (int64_t i = lo; i <= hi; ++i)
        for (int c = c0; c < c1; ++c) sum[c] += in.At(i)[c];
    for (int64_t p = 0; p < length; ++p) {
        const int64_t wantLo = std::max<int64_t>(0, p - r), wantHi = std::min(length - 1, p + r);
        // Both window ends only move forward, so each pixel is added once and removed once over
        // the whole line.
        while (hi < wantHi) {
            ++hi;
            for (int c = c0; c < c1; ++c) sum[c] += in.At(hi)[c];
        }
        while (lo < wantLo) {
            for (int c = c0; c < c1; ++c) sum[c] -= in.At(lo)[c];
            ++lo;
        }
        // With length 5 and r 2 the counts are 3, 4, 5, 4, 3. The division truncates.
        const uint64_t count = static_cast<uint64_t>(hi - lo + 1);
        for (int c = c0; c < c1; ++c) out.At(p)[c] = static_cast<uint8_t>(sum[c] / count);
    }
}

// A zero or negative radius becomes 1, so the smallest window is three pixels wherever the line is
// long enough.
int64_t Radius(int32_t value) { return value <= 0 ? 1 : value; }

// One box pass over every row (horizontal) or column of a w x h picture given as lines.
void BoxPass(uint8_t* out, int64_t outStride, const uint8_t* in, int64_t inStride, int64_t w, int64_t h, bool rows,
             int64_t r, int c0, int c1) {
    // For rows each line is one picture row with step 4. For columns each line starts at byte u x
    // 4 and steps by the stride, with length h.
    if (rows) {
        for (int64_t v = 0; v < h; ++v) BoxLine({out + v * outStride, 4}, {in + v * inStride, 4}, w, r, c0, c1);
    } else {
        for (int64_t u = 0; u < w; ++u) BoxLine({out + u * 4, outStride}, {in + u * 4, inStride}, h, r, c0, c1);
    }
}

// Rows, then columns, over channels [c0, c1) of the rectangle.
void Box2D(uint8_t* out, const FilterInput& in, int64_t r, int c0, int c1) {
    const int64_t w = in.Width(), h = in.Height();
    // The column pass reads the row pass's output in temp, so each result is a mean of row means.
    // Channels outside [c0, c1) are never written into out.
    std::vector<uint8_t> temp(static_cast<size_t>(w * h * 4));
    BoxPass(temp.data(), w * 4, in.At(in.x1, in.y1), int64_t{in.sourceWidth} * 4, w, h, true, r, c0, c1);
    BoxPass(out, w * 4, temp.data(), w * 4, w, h, false, r, c0, c1);
}

// ---- the weighted blur ------------------------------------------------------------------------

// The bell of radius r: taps k = 0 .. 2r from the start of the (edge-clamped) window; 512 within q
// of the middle (q = r / 4), halving with each step outward, 0 from the tenth on.
struct Bell {
    // r is the window radius and q the half-width of the flat middle of the bell.
    int64_t r, q;
    // The middle taps are placed from the window start lo, not from the centre pixel. Near the
    // edges, where the window is clamped, the bell is therefore not centred on p.
    int64_t MiddleLo() const { return r - q; }
    int64_t MiddleHi() const { return r + q; }
    // The weights run 512 >> n, so n 1 gives 256, n 9 gives 1, and n 10 or more gives 0.
    static int64_t Tail(int n) { return n >= 10 ? 0 : 512 >> n; }
};

// The weighted sum of taps over the window [lo, hi] of a line with prefix sums pre[c][i] = sum of
// the first i pixels' channel c. Returns the weight sum.
int64_t BellSums(const Bell& b, const std::vector<uint64_t>* pre, const Line& in, int64_t lo, int64_t hi,
                 std::array<uint64_t, 4>& sums) {
    sums = {};
    int64_t weights = 0;
    // With r 8 and q 2 the taps lo+6..lo+10 weigh 512, lo+5 and lo+11 weigh 256, and so on out to
    // lo+0 and lo+16 at 8. Taps with n 7..9 fall outside and drop out. When mLo > mHi the middle
    // is skipped.
    const int64_t mLo = lo + b.MiddleLo(), mHi = std::min(hi, lo + b.MiddleHi());
    if (mLo <= mHi) {
        // The prefix-sum difference gives the whole middle run's sum in constant time, whatever q
        // is.
        for (int c = 0; c < 4; ++c) sums[c] += 512 * (pre[c][mHi + 1] - pre[c][mLo]);
        weights += 512 * (mHi - mLo + 1);
    }
    for (int n = 1; n < 10; ++n) {
        const int64_t w = Bell::Tail(n);
        for (const int64_t p : {lo + b.MiddleLo() - n, lo + b.MiddleHi() + n}) {
            // A tap outside the clamped window adds nothing, and its weight stays out of the
            // divisor.
            if (p < lo || p > hi) continue;
            for (int c = 0; c < 4; ++c) sums[c] += static_cast<uint64_t>(w) * in.At(p)[c];
            weights += w;
        }
    }
    return weights;
}

// One pass of the weighted blur along a line, all four channels. A window whose taps all weigh 0
// (a line much shorter than the radius) takes the plain mean instead of dividing by zero.
void BellLine(OutLine out, Line in, int64_t length, const Bell& b) {
    // Prefix sums run per channel with one extra slot, so pre[c][0] is 0 and pre[c][i + 1] -
    // pre[c][j] sums pixels j..i.
    std::vector<uint64_t> pre[4];
    for (auto& p : pre) p.assign(static_cast<size_t>(length + 1), 0);
    for (int64_t i = 0; i < length; ++i)
        for (int c = 0; c < 4; ++c) pre[c][i + 1] = pre[c][i] + in.At(i)[c];
    std::array<uint64_t, 4> sums{};
    for (int64_t p = 0; p < length; ++p) {
        // The window is clamped at the line's ends exactly as in BoxLine.
        const int64_t lo = std::max<int64_t>(0, p - b.r), hi = std::min(length - 1, p + b.r);
        const int64_t weights = BellSums(b, pre, in, lo, hi, sums);
        for (int c = 0; c < 4; ++c) {
            // This value is used only when every tap missed the window. For example, with a line
            // of 1 pixel and r 40, every tap lies at 21 or beyond, so the pixel keeps its own
            // value.
            const uint64_t plain = (pre[c][hi + 1] - pre[c][lo]) / static_cast<uint64_t>(hi - lo + 1);
            out.At(p)[c] = static_cast<uint8_t>(weights > 0 ? sums[c] / static_cast<uint64_t>(weights) : plain);
        }
    }
}

// ---- mosaic, waves, swirl ---------------------------------------------------------------------

// Cell edges of one axis: an optional first strip up to the grid's start, then cells of e.
std::vector<int64_t> CellEdges(int64_t length, int64_t e) {
    // The first edge is always 0 and the last is always length. The edges strictly increase, so no
    // cell is empty.
    std::vector<int64_t> edges{0};
    // This offset puts a cell edge on the centre line length / 2. For example, with length 10 and
    // e 4, start is 1 and the edges are 0, 1, 5, 9, 10, giving cells 1, 4, 4 and 1 wide.
    const int64_t start = (length / 2) % e;
    if (start > 0) edges.push_back(start);
    for (int64_t p = start + e; p < length; p += e) edges.push_back(p);
    edges.push_back(length);
    return edges;
}

// The angle is built in float with this constant and only then widened to double for sin and cos.
constexpr float kDegreesToRadiansF = 0.017453292f;

// Each pixel position counts as one degree, offset by phase, and the shift is truncated toward
// zero. When position + phase is 0, the cosine gives exactly amplitude and the sine gives 0.
int64_t WaveShift(int32_t amplitude, int64_t position, int32_t phase, bool cosine) {
    if (amplitude == 0) return 0;
    const float angle = static_cast<float>(position + phase) * kDegreesToRadiansF;
    const double t = cosine ? std::cos(static_cast<double>(angle)) : std::sin(static_cast<double>(angle));
    return static_cast<int64_t>(amplitude * t);
}

// The swirl's distances from the centre for the last rectangle size, kept for the program's life.
struct SwirlDistances {
    // width and height identify the size the table was built for. d holds w x h truncated
    // distances, row by row.
    int64_t width = 0, height = 0;
    std::vector<int32_t> d;
};
// There is a single table for the whole program. A call with another rectangle size rebuilds it,
// which replaces the previous one.
SwirlDistances g_SwirlDistances;

const std::vector<int32_t>& SwirlDistanceTable(int64_t w, int64_t h) {
    SwirlDistances& t = g_SwirlDistances;
    // The table is reused only for the same size and only when it is already filled.
    if (t.width == w && t.height == h && !t.d.empty()) return t.d;
    t.width = w;
    t.height = h;
    t.d.assign(static_cast<size_t>(w * h), 0);
    // The centre is (w / 2, h / 2) in integers, and each distance is truncated to an int. A pixel
    // 3 across and 4 down from the centre stores 5.
    const int64_t g = w / 2, hc = h / 2;
    for (int64_t j = 0; j < h; ++j)
        for (int64_t k = 0; k < w; ++k)
            t.d[static_cast<size_t>(j * w + k)] =
                static_cast<int32_t>(std::hypot(static_cast<double>(std::llabs(k - g)), static_cast<double>(std::llabs(j - hc))));
    return t.d;
}

// ---- the dispatch -------------------------------------------------------------------------------

bool WholePictureCode(int32_t code) { return code == kFilterThreshold || (code >= kFilterFill && code <= kFilterFadeAlpha); }

// Any other code, such as 13..18 or 29, makes ApplyCgFilter return 0 and change nothing.
bool KnownCode(int32_t code) {
    switch (code) {
    case kFilterBrightness: case kFilterBlur: case kFilterBoxBlurHorizontal: case kFilterBoxBlurVertical:
    case kFilterBoxBlur2D: case kFilterColouredShadow: case kFilterBlackShadow: case kFilterCopyWithAttributes:
    case kFilterCopy: case kFilterScatter: case kFilterMirror: case kFilterTone: case kFilterThreshold:
    case kFilterMosaic: case kFilterWaveRows: case kFilterWaveColumns: case kFilterWaveBoth: case kFilterFill:
    case kFilterFill2: case kFilterFill3: case kFilterFadeAlpha: case kFilterNegate: case kFilterSaturation:
    case kFilterFlip: case kFilterSepia: case kFilterSwirl:
        return true;
    default:
        return false;
    }
}

// The whole-picture codes on a picture in place; the new has-alpha flag or -1.
int RunWholePicture(int32_t code, uint8_t* pixels, int32_t width, int32_t height, int64_t x1, int64_t y1, int64_t x2,
                    int64_t y2, int32_t value, int32_t value2, int32_t fillType) {
    // All three fill codes land in the default branch. fillType, not the code, decides what the
    // fill writes.
    switch (code) {
    case kFilterThreshold: return ThresholdCg(pixels, width, x1, y1, x2, y2, value);
    case kFilterFadeAlpha: return FadeAlphaHorizontal(pixels, width, y1, y2, value, value2);
    default: return FillCgRect(pixels, width, height, x1, y1, x2, y2, value, fillType);
    }
}

// Whole-picture codes never reach this switch, because ApplyCgFilter sends them to
// RunWholePicture.
void RunRectangle(int32_t code, uint8_t* out, const FilterInput& in, int32_t value, int32_t value2) {
    switch (code) {
    case kFilterBrightness: AdjustBrightness(out, in, value); break;
    case kFilterBlur: BlurRgb(out, in, value); break;
    case kFilterBoxBlurHorizontal: BoxBlurHorizontal(out, in, value); break;
    case kFilterBoxBlurVertical: BoxBlurVertical(out, in, value); break;
    case kFilterBoxBlur2D: BoxBlur2D(out, in, value); break;
    case kFilterColouredShadow: ColouredShadow(out, in, value, value2); break;
    case kFilterBlackShadow: BlackShadow(out, in, value); break;
    // Code 8 copies pixels the same way as code 9. ApplyCgFilter adds its attribute copy
    // afterwards.
    case kFilterCopyWithAttributes:
    case kFilterCopy: CopyPixelRect(out, in); break;
    case kFilterScatter: ScatterPixels(out, in, value); break;
    case kFilterMirror: MirrorHorizontal(out, in); break;
    // Tone and saturation get the rectangle's top-left as their base, so their coordinates run
    // 0..Width-1 and 0..Height-1. They read with the source stride and write with stride Width.
    case kFilterTone:
        ApplyColorTone(out, in.At(in.x1, in.y1), 0, 0, in.Width() - 1, in.Height() - 1, in.sourceWidth,
                       static_cast<int32_t>(in.Width()), value);
        break;
    case kFilterMosaic: Mosaic(out, in, value); break;
    // Type 1 shifts rows only, 2 columns only and 3 both. WaveDistort zeroes the other amplitude.
    case kFilterWaveRows: WaveDistort(out, in, 1, value, value2); break;
    case kFilterWaveColumns: WaveDistort(out, in, 2, value, value2); break;
    case kFilterWaveBoth: WaveDistort(out, in, 3, value, value2); break;
    case kFilterNegate: Negate(out, in); break;
    case kFilterSaturation:
        ApplySaturation(out, in.At(in.x1, in.y1), 0, 0, in.Width() - 1, in.Height() - 1, in.sourceWidth,
                        static_cast<int32_t>(in.Width()), value);
        break;
    case kFilterFlip: FlipVertical(out, in); break;
    case kFilterSepia: Sepia(out, in); break;
    case kFilterSwirl: Swirl(out, in, value); break;
    default: break;
    }
}

// This stays null until SetEmoteHandOverHook is called, and then the hand-over calls nothing.
EmoteHandOverHook g_EmoteHandOverHook = nullptr;

// Codes 8 and 9 hand an E-mote character over to the output layer with the picture.
void HandOverEmote(CgLayer* source, CgLayer* output) {
    // Nothing is handed over when the source is the output, when the source does not draw an
    // E-mote, or when it has no player.
    if (source == output || source->drawKind() != kDrawEmote || !source->emotePlayer) return;
    output->emotePlayer.reset();  // the output's own character goes
    output->texture.drawKind = kDrawEmote;
    // The output takes over the source's player, and the source falls back to drawing its texture.
    output->emotePlayer = std::move(source->emotePlayer);
    source->texture.drawKind = kDrawTexture;
    // The hook runs after the swap, so it sees the output already holding the player.
    if (g_EmoteHandOverHook) g_EmoteHandOverHook(source, output);
}

}  // namespace

// Passing null switches the hook off again.
void SetEmoteHandOverHook(EmoteHandOverHook hook) { g_EmoteHandOverHook = hook; }

// ---- the rectangle-class kernels ------------------------------------------------------------------

void AdjustBrightness(uint8_t* out, const FilterInput& in, int32_t value) {
    // A value of 128 leaves the colours as they are. For example, 200 adds 72 to each colour
    // channel, clamped at 255. Alpha is copied unchanged.
    const int64_t w = in.Width(), h = in.Height(), d = int64_t{value} - 128;
    for (int64_t v = 0; v < h; ++v)
        for (int64_t u = 0; u < w; ++u) {
            const uint8_t* s = in.At(in.x1 + u, in.y1 + v);
            uint8_t* o = OutAt(out, w, u, v);
            for (int c = 0; c < 3; ++c) o[c] = Clamp255(s[c] + d);
            o[3] = s[3];
        }
}

void BoxBlurHorizontal(uint8_t* out, const FilterInput& in, int32_t radius) {
    // With alpha, the alpha channel is blurred along with the colours. Without it, only channels
    // 0..2 are blurred.
    const int c1 = in.hasAlpha ? 4 : 3;
    BoxPass(out, in.Width() * 4, in.At(in.x1, in.y1), int64_t{in.sourceWidth} * 4, in.Width(), in.Height(), true,
            Radius(radius), 0, c1);
    if (!in.hasAlpha) CopySourceAlpha(out, in);
}

void BoxBlurVertical(uint8_t* out, const FilterInput& in, int32_t radius) {
    const int c1 = in.hasAlpha ? 4 : 3;
    BoxPass(out, in.Width() * 4, in.At(in.x1, in.y1), int64_t{in.sourceWidth} * 4, in.Width(), in.Height(), false,
            Radius(radius), 0, c1);
    if (!in.hasAlpha) CopySourceAlpha(out, in);
}

void BoxBlur2D(uint8_t* out, const FilterInput& in, int32_t radius) {
    Box2D(out, in, Radius(radius), 0, in.hasAlpha ? 4 : 3);
    if (!in.hasAlpha) CopySourceAlpha(out, in);
}

void BlurRgb(uint8_t* out, const FilterInput& in, int32_t radius) {
    // Without alpha this is exactly the 2D box blur. Only pictures with alpha get the
    // bell-weighted blur.
    if (!in.hasAlpha) {
        BoxBlur2D(out, in, radius);
        return;
    }
    const int64_t r = Radius(radius), w = in.Width(), h = in.Height();
    // q is r / 4 truncated: r 8 gives 2, and r 3 gives 0, which makes the middle a single tap.
    const Bell bell{r, (2 * r) / 8};
    std::vector<uint8_t> temp(static_cast<size_t>(w * h * 4));
    // Rows go from the source into temp, then columns from temp into out. All four channels, alpha
    // included, are weighted.
    for (int64_t v = 0; v < h; ++v) BellLine({temp.data() + v * w * 4, 4}, {in.At(in.x1, in.y1 + v), 4}, w, bell);
    for (int64_t u = 0; u < w; ++u) BellLine({out + u * 4, w * 4}, {temp.data() + u * 4, w * 4}, h, bell);
}

void ColouredShadow(uint8_t* out, const FilterInput& in, int32_t radius, int32_t colour) {
    // Only channel 3 is box-blurred. Every pixel's colour is then overwritten with the given
    // colour, low byte first: 0x00112233 gives bytes 0x33, 0x22, 0x11.
    Box2D(out, in, Radius(radius), 3, 4);
    const int64_t n = in.Width() * in.Height();
    for (int64_t i = 0; i < n; ++i) {
        out[i * 4] = static_cast<uint8_t>(colour & 0xFF);
        out[i * 4 + 1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
        out[i * 4 + 2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
    }
}

void BlackShadow(uint8_t* out, const FilterInput& in, int32_t radius) {
    // Without alpha there is no shadow. The result is the plain box blur of the colours.
    if (!in.hasAlpha) {
        BoxBlur2D(out, in, radius);
        return;
    }
    ColouredShadow(out, in, radius, 0);
}

void CopyPixelRect(uint8_t* out, const FilterInput& in) {
    const int64_t w = in.Width();
    // Each rectangle row is contiguous in the source, so it is copied with one memcpy.
    for (int64_t v = 0; v < in.Height(); ++v) std::memcpy(OutAt(out, w, 0, v), in.At(in.x1, in.y1 + v), static_cast<size_t>(w) * 4);
}

namespace {
// Row n: the scratch slots (byte offsets 0 top-left, 4 top-right, 8 bottom-left, 12 bottom-right)
// that the top-left, top-right, bottom-left and bottom-right pixels take.
constexpr uint8_t kScatterTable[24][4] = {
    {12, 8, 4, 0}, {8, 12, 4, 0}, {12, 4, 8, 0}, {4, 12, 8, 0}, {8, 4, 12, 0}, {4, 8, 12, 0},
    {12, 8, 0, 4}, {8, 12, 0, 4}, {12, 0, 8, 4}, {0, 12, 8, 4}, {8, 0, 12, 4}, {0, 8, 12, 4},
    {12, 4, 0, 8}, {4, 12, 0, 8}, {12, 0, 4, 8}, {0, 12, 4, 8}, {4, 0, 12, 8}, {0, 4, 12, 8},
    {8, 4, 0, 12}, {4, 8, 0, 12}, {8, 0, 4, 12}, {0, 8, 4, 12}, {4, 0, 8, 12}, {0, 4, 8, 12},
};

// Only the three colour bytes of each pixel are shuffled, and alpha stays where it was. Each call
// draws NextEffectRandom, so the outcome follows that generator's state.
void PermuteBlock(uint8_t* out, int64_t w, int64_t u, int64_t v) {
    uint8_t* px[4] = {OutAt(out, w, u, v), OutAt(out, w, u + 1, v), OutAt(out, w, u, v + 1), OutAt(out, w, u + 1, v + 1)};
    uint8_t scratch[16];
    for (int i = 0; i < 4; ++i) std::memcpy(scratch + 4 * i, px[i], 3);
    const uint8_t* row = kScatterTable[NextEffectRandom() % 24];
    for (int i = 0; i < 4; ++i) std::memcpy(px[i], scratch + row[i], 3);
}
}  // namespace

void ScatterPixels(uint8_t* out, const FilterInput& in, int32_t value) {
    CopyPixelRect(out, in);
    // The number of passes is value / 2. A value of 0, 1 or anything negative leaves a plain copy.
    const int64_t w = in.Width(), h = in.Height(), passes = value / 2;
    for (int64_t k = 0; k < passes; ++k) {
        // This counts the blocks from column k to w - 2 in steps of 2, which bounds the columns of
        // the backward sweep.
        int64_t blocksPerRow = 0;
        for (int64_t u = k; u < w - 1; u += 2) ++blocksPerRow;
        // The forward sweep starts at (k, k). Each pass moves the block grid by one pixel, so
        // later blocks straddle earlier block edges.
        for (int64_t v = k; v < h - 1; v += 2)
            for (int64_t u = k; u < w - 1; u += 2) PermuteBlock(out, w, u, v);
        // The backward sweep runs from the bottom-right corner. With w = h = 5 and k 0, the
        // forward blocks sit at columns and rows 0 and 2, and the backward ones at 3 and 1.
        for (int64_t v = h - 2; v >= k; v -= 2)
            for (int64_t b = 0, u = w - 2 - k; b < blocksPerRow && u >= 0; ++b, u -= 2) PermuteBlock(out, w, u, v);
    }
}

void MirrorHorizontal(uint8_t* out, const FilterInput& in) {
    const int64_t w = in.Width();
    // The read column is mirrored about the whole picture, not the rectangle. With sourceWidth 100
    // and x1 10, u 0 reads column 89.
    for (int64_t v = 0; v < in.Height(); ++v)
        for (int64_t u = 0; u < w; ++u)
            std::memcpy(OutAt(out, w, u, v), in.At(in.sourceWidth - 1 - (in.x1 + u), in.y1 + v), 4);
}

void Mosaic(uint8_t* out, const FilterInput& in, int32_t cell) {
    // A cell of 0 or less becomes 1, so each pixel is its own cell and the colours are copied.
    const int64_t e = cell <= 0 ? 1 : cell, w = in.Width(), h = in.Height();
    const std::vector<int64_t> cols = CellEdges(w, e), rows = CellEdges(h, e);
    for (size_t ry = 0; ry + 1 < rows.size(); ++ry)
        for (size_t cx = 0; cx + 1 < cols.size(); ++cx) {
            std::array<uint64_t, 3> sum{};
            for (int64_t v = rows[ry]; v < rows[ry + 1]; ++v)
                for (int64_t u = cols[cx]; u < cols[cx + 1]; ++u)
                    for (int c = 0; c < 3; ++c) sum[c] += in.At(in.x1 + u, in.y1 + v)[c];
            const uint64_t count = static_cast<uint64_t>((rows[ry + 1] - rows[ry]) * (cols[cx + 1] - cols[cx]));
            for (int64_t v = rows[ry]; v < rows[ry + 1]; ++v)
                for (int64_t u = cols[cx]; u < cols[cx + 1]; ++u) {
                    uint8_t* o = OutAt(out, w, u, v);
                    // The means truncate, and every pixel keeps its own source alpha.
                    for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(sum[c] / count);
                    o[3] = in.At(in.x1 + u, in.y1 + v)[3];
                }
        }
}

void WaveDistort(uint8_t* out, const FilterInput& in, int type, int32_t amplitude, int32_t phase) {
    const int64_t w = in.Width(), h = in.Height();
    // ah drives the horizontal shift of each row and av the vertical shift of each column.
    const int32_t ah = type == 2 ? 0 : amplitude, av = type == 1 ? 0 : amplitude;
    std::vector<int64_t> shiftX(static_cast<size_t>(h)), shiftY(static_cast<size_t>(w));
    // Shifts depend on absolute picture positions (y1 + v, x1 + u), so the wave is anchored to the
    // picture rather than to the rectangle.
    for (int64_t v = 0; v < h; ++v) shiftX[static_cast<size_t>(v)] = WaveShift(ah, in.y1 + v, phase, false);
    for (int64_t u = 0; u < w; ++u) shiftY[static_cast<size_t>(u)] = WaveShift(av, in.x1 + u, phase, true);
    for (int64_t v = 0; v < h; ++v)
        for (int64_t u = 0; u < w; ++u) {
            // The column is the rectangle's own (x1 + u) moved by the row's shift; past the right
            // edge it reads one short of x2, and it never leaves the picture.
            int64_t c = in.x1 + u + shiftX[static_cast<size_t>(v)];
            if (c < 0) c = 0;
            if (c > in.x2) c = std::max<int64_t>(0, in.x2 - 1);
            // The vertical read is clamped to the rectangle's rows y1..y2.
            const int64_t r = std::clamp(in.y1 + v + shiftY[static_cast<size_t>(u)], in.y1, in.y2);
            std::memcpy(OutAt(out, w, u, v), in.At(c, r), 4);
        }
}

void Negate(uint8_t* out, const FilterInput& in) {
    const int64_t w = in.Width();
    for (int64_t v = 0; v < in.Height(); ++v)
        for (int64_t u = 0; u < w; ++u) {
            const uint8_t* s = in.At(in.x1 + u, in.y1 + v);
            uint8_t* o = OutAt(out, w, u, v);
            for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(255 - s[c]);
            o[3] = s[3];
        }
}

void FlipVertical(uint8_t* out, const FilterInput& in) {
    const int64_t w = in.Width();
    // Result row v takes source row y2 - v, which turns the rectangle upside down.
    for (int64_t v = 0; v < in.Height(); ++v) std::memcpy(OutAt(out, w, 0, v), in.At(in.x1, in.y2 - v), static_cast<size_t>(w) * 4);
}

void Sepia(uint8_t* out, const FilterInput& in) {
    const int64_t w = in.Width();
    for (int64_t v = 0; v < in.Height(); ++v)
        for (int64_t u = 0; u < w; ++u) {
            const uint8_t* s = in.At(in.x1 + u, in.y1 + v);
            uint8_t* o = OutAt(out, w, u, v);
            // The weights sum to 1024, so t / 1048576 is a weighted mean of the three channels
            // before each offset. White gives 210, 254 and 255 (clamped from 272). Black gives 0,
            // 0 and 17.
            const int64_t t = (117 * int64_t{s[0]} + 601 * int64_t{s[1]} + 306 * int64_t{s[2]}) * 1024;
            o[0] = Clamp255((t - 46347025) / 1048576);
            o[1] = Clamp255((t - 287585) / 1048576);
            o[2] = Clamp255((t + 18748416) / 1048576);
            o[3] = s[3];
        }
}

void Swirl(uint8_t* out, const FilterInput& in, int32_t value) {
    const int64_t w = in.Width(), h = in.Height();
    // The table covers half the diagonal plus a margin. For a 100 x 100 rectangle that is 72
    // entries.
    const int64_t n = static_cast<int64_t>((std::hypot(static_cast<double>(w), static_cast<double>(h)) + 1) * 0.5 + 1);
    std::vector<int64_t> cosT(static_cast<size_t>(n)), sinT(static_cast<size_t>(n));
    // The angle starts at value / 10 degrees at distance 0 and falls linearly toward 0 at distance
    // n. For example, value 900 gives 90 degrees at the centre.
    long double angle = value / 10.0L;
    const long double step = -static_cast<long double>(value) / (static_cast<long double>(n) * 10.0L);  // -INT32_MIN fits
    for (int64_t i = 0; i < n; ++i) {
        const double radians = static_cast<double>(angle) * 0.017453292519444445;
        // Sine and cosine are stored in fixed point scaled by 256 and truncated. The >> 8 below
        // removes the scale.
        cosT[static_cast<size_t>(i)] = static_cast<int64_t>(std::cos(radians) * 256);
        sinT[static_cast<size_t>(i)] = static_cast<int64_t>(std::sin(radians) * 256);
        angle += step;
    }
    const std::vector<int32_t>& dist = SwirlDistanceTable(w, h);
    const int64_t g = w / 2, hc = h / 2;
    for (int64_t j = 0; j < h; ++j)
        for (int64_t k = 0; k < w; ++k) {
            // The clamp keeps the distance index within the n-entry tables.
            const size_t d = static_cast<size_t>(std::min<int64_t>(dist[static_cast<size_t>(j * w + k)], n - 1));
            // Each pixel rotates about (g, hc) by the angle for its distance. Both coordinates are
            // clamped to the rectangle, and the read then goes into the source.
            const int64_t sx = std::clamp(g + (((hc - j) * sinT[d] + (k - g) * cosT[d]) >> 8), int64_t{0}, w - 1);
            const int64_t sy = std::clamp(hc + (((k - g) * sinT[d] + (j - hc) * cosT[d]) >> 8), int64_t{0}, h - 1);
            std::memcpy(OutAt(out, w, k, j), in.At(in.x1 + sx, in.y1 + sy), 4);
        }
}

// ---- the whole-picture kernels ----------------------------------------------------------------------

int ThresholdCg(uint8_t* pixels, int32_t width, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t value) {
    // Alpha is left alone, and the -1 return keeps the layer's has-alpha flag.
    for (int64_t y = y1; y <= y2; ++y)
        for (int64_t x = x1; x <= x2; ++x) {
            uint8_t* p = pixels + (y * width + x) * 4;
            // For example, with value 128 the pixel (100, 150, 140) sums to 390, which is at least
            // 384, so it becomes white.
            const uint8_t c = int64_t{p[0]} + p[1] + p[2] >= 3 * int64_t{value} ? 255 : 0;
            p[0] = p[1] = p[2] = c;
        }
    return -1;
}

int FillCgRect(uint8_t* pixels, int32_t width, int32_t height, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
               int32_t value, int32_t fillType) {
    const uint32_t v = static_cast<uint32_t>(value);
    // This is true only when the rectangle covers the entire picture. It decides whether the layer
    // can be marked as having no alpha.
    const bool whole = x1 == 0 && y1 == 0 && x2 == width - 1 && y2 == height - 1;
    for (int64_t y = y1; y <= y2; ++y)
        for (int64_t x = x1; x <= x2; ++x) {
            uint8_t* p = pixels + (y * width + x) * 4;
            if (fillType == kFillAlpha) {
                p[3] = static_cast<uint8_t>(v & 0xFF);
            } else {
                // Any fill type other than alpha or colour-and-alpha forces the top byte to 0xFF.
                const uint32_t px = fillType == kFillColourAndAlpha ? v : ((v & 0xFFFFFFu) | 0xFF000000u);
                std::memcpy(p, &px, 4);
            }
        }
    // The layer can drop alpha (flag 0) only when the whole picture got alpha 255. The
    // opaque-colour fill returns -1 and leaves the flag.
    if (fillType == kFillAlpha) return (v & 0xFF) != 255 || !whole ? 1 : 0;
    if (fillType == kFillColourAndAlpha) return (v >> 24) != 255 || !whole ? 1 : 0;
    return -1;
}

int FadeAlphaHorizontal(uint8_t* pixels, int32_t width, int64_t y1, int64_t y2, int32_t value, int32_t value2) {
    // a and b are column positions, and the same fade is applied to every row y1..y2.
    const int64_t sw = width, a = value, b = value2;
    auto alpha = [&](int64_t x, int64_t y) -> uint8_t& { return pixels[(y * sw + x) * 4 + 3]; };
    for (int64_t y = y1; y <= y2; ++y) {
        // Here the fade runs out from a to b. Columns left of a stay as they are, alpha is scaled
        // by (255 - f) / 255 with f rising from 0 at a to 255 at b, and columns past b are
        // cleared. With a 0 and b 255, column 0 is unchanged and column 255 is cleared.
        if (a < b) {
            // A row is skipped when the fade starts right of the picture.
            if (std::max<int64_t>(a, 0) > sw - 1) continue;
            for (int64_t i = std::max<int64_t>(a, 0); i <= std::min(b, sw - 1); ++i) {
                const int64_t f = ((i - a) * 255 / (b - a)) & 0xFF;
                alpha(i, y) = static_cast<uint8_t>(alpha(i, y) * (255 - f) / 255);
            }
            for (int64_t i = std::max<int64_t>(b, -1) + 1; i < sw; ++i) alpha(i, y) = 0;
        } else if (a > b) {
            if (a < 0) continue;
            for (int64_t i = 0; i < std::min(std::max<int64_t>(b, 0), sw); ++i) alpha(i, y) = 0;
            for (int64_t i = std::max<int64_t>(b, 0); i <= std::min(a, sw - 1); ++i) {
                const int64_t f = ((i - b) * 255 / (a - b)) & 0xFF;
                alpha(i, y) = static_cast<uint8_t>(alpha(i, y) * f / 255);
            }
        } else {
            if (std::max<int64_t>(a, 0) > sw - 1) continue;
            // With a equal to b, only the columns from a + 1 onward are cleared.
            for (int64_t i = std::max<int64_t>(a, -1) + 1; i < sw; ++i) alpha(i, y) = 0;
        }
    }
    // The fade always reports the picture as having alpha.
    return 1;
}

// ---- attributes and the entry ---------------------------------------------------------------------

void CopyCgAttributes(const CgLayer* from, CgLayer* to) {
    // The output's own gifFrames are dropped at the end, and the source's are not copied over.
    to->visible = from->visible;
    to->opacity = from->opacity;
    to->tag1 = from->tag1;
    to->tag2 = from->tag2;
    to->x = from->x;
    to->y = from->y;
    to->rulePosition = from->rulePosition;
    to->ruleVagueness = from->ruleVagueness;
    to->blendMode = from->blendMode;
    to->hasAlpha = from->hasAlpha;
    to->ruleMaskName = from->ruleMaskName;
    to->secondLayerName = from->secondLayerName;
    to->x100 = from->x100;
    to->y100 = from->y100;
    to->scaleX = from->scaleX;
    to->scaleY = from->scaleY;
    to->originX = from->originX;
    to->originY = from->originY;
    to->offsetX = from->offsetX;
    to->offsetY = from->offsetY;
    to->spareValue = from->spareValue;
    to->yaw = from->yaw;
    to->pitch = from->pitch;
    to->roll = from->roll;
    to->saturation2 = from->saturation2;
    to->tone2 = from->tone2;
    to->userByte = from->userByte;
    to->fadeValue = from->fadeValue;
    to->gifFrames.reset();
}

int ApplyCgFilter(int32_t code, ObjectNode* sourceNode, ObjectNode* outputNode, int64_t x1, int64_t y1, int64_t x2,
                  int64_t y2, int32_t value, int32_t value2, bool hasOutput, int32_t fillType) {
    // A missing layer, a layer without pixels or an unknown code gives 0 with nothing changed.
    CgLayer* source = NodeLayer(sourceNode);
    if (!source || !source->pixelBytes() || !KnownCode(code)) return 0;
    CgLayer* output = hasOutput ? NodeLayer(outputNode) : nullptr;
    // An output was asked for but no layer stands behind the node, so nothing changes.
    if (hasOutput && !output) return 0;
    const bool whole = WholePictureCode(code);
    const int32_t sw = source->width, sh = source->height;

    // Whole-picture codes without an output change the source in place, with no new block and no
    // size change.
    if (!output && whole) {
        const int flag = RunWholePicture(code, source->pixelBytes(), sw, sh, x1, y1, x2, y2, value, value2, fillType);
        // A return of -1 keeps the source's current has-alpha flag.
        if (flag >= 0) source->hasAlpha = static_cast<uint8_t>(flag);
        NoteCgPixelsChanged(source);
        MarkLayerDirty(sourceNode);
        return 0;
    }

    FilterInput in{source->pixelBytes(), sw, sh, x1, y1, x2, y2, source->hasAlpha != 0};
    // A rectangle left empty by the clamping (its far side before its near one) has no pixels to
    // filter: both layers stay as they are.
    if (!whole && (in.Width() < 1 || in.Height() < 1)) return 0;
    // Whole-picture codes keep the picture's size. Rectangle codes produce a block the size of the
    // rectangle.
    const int64_t w = whole ? sw : in.Width(), h = whole ? sh : in.Height();
    // The result is always a block of its own: no kernel writes into the picture it reads.
    PixelBlock result = AllocEffectResult(w, h);
    // An allocation failure returns -1 before either layer is touched.
    if (!result) return -1;
    int flag = -1;
    if (whole) {
        // The source is copied first and the kernel runs on the copy, so the source stays
        // untouched when the result goes to an output.
        std::memcpy(result.get(), source->pixelBytes(), static_cast<size_t>(w * h * 4));
        flag = RunWholePicture(code, result.get(), sw, sh, x1, y1, x2, y2, value, value2, fillType);
    } else {
        RunRectangle(code, result.get(), in, value, value2);
    }

    if (!output) {
        // The layer is marked dirty both before and after the replacement, since the picture's
        // size can change between the two.
        MarkLayerDirty(sourceNode);
        ReplaceCgPixels(source, std::move(result), static_cast<int32_t>(w), static_cast<int32_t>(h));
        MarkLayerDirty(sourceNode);
        return 0;
    }
    ReplaceCgPixels(output, std::move(result), static_cast<int32_t>(w), static_cast<int32_t>(h));
    MarkLayerDirty(outputNode);
    // The attributes are copied before the has-alpha line below, so that line's value wins over
    // the copied hasAlpha.
    if (code == kFilterCopyWithAttributes) CopyCgAttributes(source, output);
    output->hasAlpha = flag >= 0 ? static_cast<uint8_t>(flag) : source->hasAlpha;
    // The E-mote character moves only with the copy codes, after the pixels and attributes are in
    // place.
    if (code == kFilterCopyWithAttributes || code == kFilterCopy) HandOverEmote(source, output);
    return 0;
}
