/*
 * Draws textured quads in software into 32-bit BGRA surfaces, behind a device-style API that
 * returns error codes. Draw calls take a snapshot of the current state into a queue. Flush then
 * splits the target into bands of rows, drawing band 0 on the caller's thread and the rest on
 * BandPool helpers, and walks each band in strips of rows, drawing every queued quad into each
 * strip in queue order. A quad is drawn as one span per row when it is an axis-aligned rectangle,
 * and otherwise as two triangles clipped by edge functions. Each span fetches texels, shades them
 * through the texture stages or effect passes 0 and 1, and blends them into the target, using fast
 * paths for common states. Global fault settings make system, device, texture and surface creation
 * fail on demand.
 */
#include "platform/render_device/render_device.h"

#include <emmintrin.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Copied in by SetRenderDeviceFaults and read by the creation calls. Each device copies its caps
// once, when it is constructed.
RenderDeviceFaults g_Faults;
int64_t g_TexturesMade = 0;       // since the faults were installed
int64_t g_RenderTargetsMade = 0;
// Counts successful CreateDevice calls and is never reset.
int64_t g_DevicesCreated = 0;
int64_t g_FaultGeneration = 0;    // grows with every SetRenderDeviceFaults

constexpr int kSubPixelBits = 8;  // vertex positions snap to 1/256 pixel
constexpr int64_t kSubPixel = int64_t{1} << kSubPixelBits;
constexpr int kFixedBits = 16;    // texel coordinates and effect values in 16.16
constexpr int64_t kFixedOne = int64_t{1} << kFixedBits;
// Largest width or height accepted by ValidSize for back buffers, textures and surfaces.
constexpr int32_t kMaxSurfaceSide = 16384;
// Upper clamp for SetBandCount.
constexpr int kMaxBands = 16;
// Rows of one strip: each band finishes every quad on one strip before moving to the next.
constexpr int64_t kStripRows = 32;

using Rgba = std::array<int32_t, 4>;  // B, G, R, A as in memory

// Index 0 is the lowest byte, so 0x80FF0000 splits into {0, 0, 255, 128}, that is B 0, G 0, R 255,
// A 128.
Rgba Split(uint32_t p) {
    return {int32_t(p & 0xFF), int32_t((p >> 8) & 0xFF), int32_t((p >> 16) & 0xFF), int32_t(p >> 24)};
}
uint32_t Join(const Rgba& c) {
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}
// a x b / 255, rounded to nearest.
int32_t Mul255(int32_t a, int32_t b) {
    // Dividing by 255 as (t + t / 256) / 256: 255 x 255 gives 255 and 128 x 255 gives 128.
    const int32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}
// Rounds to nearest for non-negative v, with halves going down: 382 / 255 = 1.498 gives 1.
int32_t Div255Rounded(int64_t v) { return static_cast<int32_t>((v + 127) / 255); }
// Division in C++ truncates toward zero, so when the signs differ and there is a remainder the
// quotient is one too high. -7 / 2 gives -3, corrected here to -4. CeilDiv(7, 2) is -FloorDiv(-7,
// 2) = 4.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

int64_t ToFixed(double v) {
    // NaN fails both tests, and magnitudes of 1e12 or more also give 0, which keeps llround well
    // inside 64 bits.
    if (!(v > -1e12 && v < 1e12)) return 0;
    return std::llround(v * double(kFixedOne));
}

// Vertex positions are held to +-2^21 pixels before they snap to sub-pixels (NaN to 0): far
// beyond any surface, and small enough that the edge and area products of three such positions
// stay inside 64 bits. Scripts can put layers anywhere in the 32-bit range and scale them freely.
constexpr double kMaxVertexPixels = 2097152.0;
int64_t SnapToSubPixel(float v) {
    const double d = std::isnan(v) ? 0.0 : std::clamp(double(v), -kMaxVertexPixels, kMaxVertexPixels);
    // 10.5 pixels snaps to 2688 sub-pixels.
    return std::llround(d * double(kSubPixel));
}

bool ValidSize(int32_t w, int32_t h) { return w > 0 && h > 0 && w <= kMaxSurfaceSide && h <= kMaxSurfaceSide; }

// One triangle edge as E(X, Y) = a X + b Y + c over pixel centres in sub-pixel units; a pixel is
// inside when E >= bias (bias 0 for top and left edges, 1 for the others).
struct Edge {
    int64_t a = 0, b = 0, c = 0, bias = 0;
};

Edge MakeEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    Edge e;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    // E(p) = dx (py - y0) - dy (px - x0), with px = X x 256, py = Y x 256.
    e.a = -dy * kSubPixel;
    e.b = dx * kSubPixel;
    e.c = dy * x0 - dx * y0;
    // The two triangles run a shared edge in opposite directions, so exactly one of them sees it
    // as top or left. A pixel centre that lies on the edge is therefore drawn once.
    const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
    e.bias = topLeft ? 0 : 1;
    return e;
}

// Narrows [lo, hi] to the X of row Y where the edge holds.
void ClipSpan(const Edge& e, int64_t y, int64_t& lo, int64_t& hi) {
    const int64_t rest = e.bias - e.b * y - e.c;  // need a X >= rest
    // With a > 0 the bound is X >= ceil(rest / a). A negative a flips the inequality to X <=
    // floor(rest / a). With a = 0 the row is either wholly inside or wholly outside, and hi = lo -
    // 1 empties it. For a = 256 and rest = 1000, lo becomes at least 4.
    if (e.a > 0) lo = std::max(lo, CeilDiv(rest, e.a));
    else if (e.a < 0) hi = std::min(hi, FloorDiv(rest, e.a));
    else if (rest > 0) hi = lo - 1;
}

// An attribute as a 16.16 affine function of the pixel centre: v = base + dx X + dy Y.
struct Plane {
    int64_t base = 0, dx = 0, dy = 0;
    int64_t At(int64_t x, int64_t y) const { return base + dx * x + dy * y; }
};

Plane MakePlane(const double px[3], const double py[3], const double f[3]) {
    // Twice the signed area in pixels. The gradients follow by Cramer's rule. A zero det gives
    // infinite or NaN gradients, and ToFixed turns those into 0.
    const double det = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    const double dfdx = ((f[1] - f[0]) * (py[2] - py[0]) - (f[2] - f[0]) * (py[1] - py[0])) / det;
    const double dfdy = ((f[2] - f[0]) * (px[1] - px[0]) - (f[1] - f[0]) * (px[2] - px[0])) / det;
    Plane p;
    p.dx = ToFixed(dfdx);
    p.dy = ToFixed(dfdy);
    // The value at pixel (0, 0), so At can be evaluated at any pixel directly.
    p.base = ToFixed(f[0] - dfdx * px[0] - dfdy * py[0]);
    return p;
}

// Bytes 0 and 2 of v in the low and high 32-bit lanes.
inline uint64_t Lanes(uint32_t v) { return uint64_t(v & 0xFFu) | uint64_t((v >> 16) & 0xFFu) << 32; }

// The texel at 16.16 coordinates (s, t), measured so that texel i's centre is at i.
uint32_t Sample(const RenderSurface& tex, int64_t s, int64_t t, bool linear) {
    const int32_t w = tex.width, h = tex.height;
    auto clampX = [w](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, w - 1)); };
    auto clampY = [h](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, h - 1)); };
    if (!linear) {
        // Adding half before the shift picks the nearest texel centre, and the clamps repeat the
        // border texel outside the texture.
        const int64_t half = kFixedOne / 2;
        return tex.pixels[size_t(clampY((t + half) >> kFixedBits)) * w + clampX((s + half) >> kFixedBits)];
    }
    // The right shift floors. s = -0.25 gives texel -1 with fx = 192, so the left neighbour is
    // clamped onto texel 0.
    const int64_t i0 = s >> kFixedBits, j0 = t >> kFixedBits;
    const int32_t fx = static_cast<int32_t>((s & (kFixedOne - 1)) >> 8);
    const int32_t fy = static_cast<int32_t>((t & (kFixedOne - 1)) >> 8);
    const int32_t x0 = clampX(i0), x1 = clampX(i0 + 1), y0 = clampY(j0), y1 = clampY(j0 + 1);
    const uint32_t* r0 = &tex.pixels[size_t(y0) * w];
    const uint32_t* r1 = &tex.pixels[size_t(y1) * w];
    // Exactly on a texel centre the blend would give that texel, so it is returned directly.
    if (fx == 0 && fy == 0) return r0[x0];
    // Per channel (top x (256 - fy) + bottom x fy + 32768) >> 16 with top and bottom the horizontal
    // sums, two channels at a time in 32-bit lanes.
    const uint64_t wx0 = uint64_t(256 - fx), wx1 = uint64_t(fx), wy0 = uint64_t(256 - fy), wy1 = uint64_t(fy);
    const uint64_t round = uint64_t{32768} | uint64_t{32768} << 32;
    uint32_t out = 0;
    // The pass with shift 0 takes bytes 0 and 2 (B and R), and the pass with shift 8 takes bytes 1
    // and 3 (G and A). A lane sum stays below 2^24, so it never carries into the other lane.
    for (int shift = 0; shift < 16; shift += 8) {
        const uint64_t top = Lanes(r0[x0] >> shift) * wx0 + Lanes(r0[x1] >> shift) * wx1;
        const uint64_t bottom = Lanes(r1[x0] >> shift) * wx0 + Lanes(r1[x1] >> shift) * wx1;
        const uint64_t v = (top * wy0 + bottom * wy1 + round) >> 16;
        out |= (uint32_t(v & 0xFF) | uint32_t((v >> 32) & 0xFF) << 16) << shift;
    }
    return out;
}

// k is the channel index. Alpha factors always read index 3, and 255 stands for 1.
int32_t Factor(BlendFactor f, const Rgba& s, const Rgba& d, int k) {
    switch (f) {
    case BlendFactor::kZero: return 0;
    case BlendFactor::kOne: return 255;
    case BlendFactor::kSrcColor: return s[k];
    case BlendFactor::kInvSrcColor: return 255 - s[k];
    case BlendFactor::kSrcAlpha: return s[3];
    case BlendFactor::kInvSrcAlpha: return 255 - s[3];
    case BlendFactor::kDestAlpha: return d[3];
    case BlendFactor::kInvDestAlpha: return 255 - d[3];
    case BlendFactor::kDestColor: return d[k];
    case BlendFactor::kInvDestColor: return 255 - d[k];
    }
    return 0;
}

uint32_t Blend(const BlendState& b, uint32_t src, uint32_t dst) {
    // With blending off, the source replaces the target.
    if (!b.enabled) return src;
    const Rgba s = Split(src), d = Split(dst);
    Rgba out;
    // Channel 3 uses the alpha factors and operation when separateAlpha is set. For SrcAlpha,
    // InvSrcAlpha and Add with a source of 200 at alpha 128 over 100, the result is (25600 + 12700
    // + 127) / 255 = 150. Subtraction stops at 0, and every result is capped at 255.
    for (int k = 0; k < 4; ++k) {
        const bool alpha = k == 3 && b.separateAlpha;
        const int64_t sv = int64_t{s[k]} * Factor(alpha ? b.alphaSource : b.source, s, d, k);
        const int64_t dv = int64_t{d[k]} * Factor(alpha ? b.alphaDestination : b.destination, s, d, k);
        int64_t v = 0;
        switch (alpha ? b.alphaOperation : b.operation) {
        case BlendOp::kAdd: v = Div255Rounded(sv + dv); break;
        case BlendOp::kSubtract: v = sv > dv ? Div255Rounded(sv - dv) : 0; break;
        case BlendOp::kRevSubtract: v = dv > sv ? Div255Rounded(dv - sv) : 0; break;
        case BlendOp::kMin: v = std::min(s[k], d[k]); break;
        case BlendOp::kMax: v = std::max(s[k], d[k]); break;
        }
        out[k] = static_cast<int32_t>(std::min<int64_t>(v, 255));
    }
    return Join(out);
}

Rgba ApplyOp(StageOp op, const Rgba& current, const Rgba* texture, const Rgba& diffuse, const Rgba& factor,
             uint32_t constant) {
    const Rgba white{255, 255, 255, 255};
    // When no texture is bound, SelectTexture leaves the current colour, and the modulate ops use
    // white, which makes them return the diffuse colour or the factor.
    Rgba out = current;
    switch (op) {
    case StageOp::kDisable:
    case StageOp::kSelectCurrent: break;
    case StageOp::kSelectTexture:
        if (texture) out = *texture;
        break;
    case StageOp::kModulateTextureDiffuse:
        for (int k = 0; k < 4; ++k) out[k] = Mul255((texture ? *texture : white)[k], diffuse[k]);
        break;
    case StageOp::kModulateTextureFactor:
        for (int k = 0; k < 4; ++k) out[k] = Mul255((texture ? *texture : white)[k], factor[k]);
        break;
    case StageOp::kBlendCurrentAlpha: {
        // Mixes current with the constant by current's alpha: alpha 255 keeps current, and alpha 0
        // gives the constant.
        const Rgba c = Split(constant);
        const int32_t a = current[3];
        for (int k = 0; k < 4; ++k) out[k] = Div255Rounded(int64_t{current[k]} * a + int64_t{c[k]} * (255 - a));
        break;
    }
    }
    return out;
}

// n texels of one row of a span, starting at pixel (x, y): out, or the texture's own row when the
// span reads whole texels of one row that lie inside the texture (an unscaled, unrotated quad at
// a whole position). Such a row is otherwise a clamped copy.
const uint32_t* FetchRow(const RenderSurface& tex, const Plane& sp, const Plane& tp, int64_t x, int64_t y, int n,
                         bool linear, uint32_t* out) {
    int64_t s = sp.At(x, y), t = tp.At(x, y);
    const int64_t ds = sp.dx, dt = tp.dx, mask = kFixedOne - 1;
    // The row can be read straight from memory only when each pixel steps exactly one texel to the
    // right and starts on a texel centre. Sample would then return whole texels for either filter,
    // so the result is the same. The returned pointer may point into the texture itself and must
    // not be written.
    if (ds == kFixedOne && dt == 0 && (s & mask) == 0 && (t & mask) == 0) {
        const int64_t w = tex.width;
        const uint32_t* row = &tex.pixels[size_t(std::clamp<int64_t>(t >> kFixedBits, 0, tex.height - 1)) * size_t(w)];
        const int64_t first = s >> kFixedBits;
        if (first >= 0 && first + n <= w) return row + first;
        int k = 0;
        // Columns left of the texture repeat texel 0 and columns past it repeat the last texel.
        // With width 100, first -3 and n 10, three copies of texel 0 are followed by texels 0 to
        // 6.
        for (; k < n && first + k < 0; ++k) out[k] = row[0];
        const int64_t inside = std::clamp<int64_t>(w - (first + k), 0, n - k);
        if (inside > 0) std::memcpy(out + k, row + first + k, size_t(inside) * 4);
        k += static_cast<int>(inside);
        for (; k < n; ++k) out[k] = row[w - 1];
        return out;
    }
    // The general case steps s and t by their X gradients, one pixel at a time.
    for (int k = 0; k < n; ++k, s += ds, t += dt) out[k] = Sample(tex, s, t, linear);
    return out;
}

template <BlendFactor F>
int32_t FactorT(const Rgba& s, const Rgba& d, int k) {
    if constexpr (F == BlendFactor::kZero) return 0;
    else if constexpr (F == BlendFactor::kOne) return 255;
    else if constexpr (F == BlendFactor::kSrcColor) return s[k];
    else if constexpr (F == BlendFactor::kInvSrcColor) return 255 - s[k];
    else if constexpr (F == BlendFactor::kSrcAlpha) return s[3];
    else if constexpr (F == BlendFactor::kInvSrcAlpha) return 255 - s[3];
    else if constexpr (F == BlendFactor::kDestAlpha) return d[3];
    else if constexpr (F == BlendFactor::kInvDestAlpha) return 255 - d[3];
    else if constexpr (F == BlendFactor::kDestColor) return d[k];
    else return 255 - d[k];
}

template <BlendFactor S, BlendFactor D, BlendOp Op>
int32_t ChannelT(const Rgba& s, const Rgba& d, int k) {
    if constexpr (Op == BlendOp::kMin) return std::min(s[k], d[k]);
    else if constexpr (Op == BlendOp::kMax) return std::max(s[k], d[k]);
    else {
        const int64_t sv = int64_t{s[k]} * FactorT<S>(s, d, k), dv = int64_t{d[k]} * FactorT<D>(s, d, k);
        int64_t v;
        if constexpr (Op == BlendOp::kAdd) v = Div255Rounded(sv + dv);
        else if constexpr (Op == BlendOp::kSubtract) v = sv > dv ? Div255Rounded(sv - dv) : 0;
        else v = dv > sv ? Div255Rounded(dv - sv) : 0;
        return static_cast<int32_t>(std::min<int64_t>(v, 255));
    }
}

// Alpha then accumulates coverage: a x (255 - da) / 255 + da.
bool CoverageAlpha(const BlendState& b) {
    return b.separateAlpha && b.alphaSource == BlendFactor::kInvDestAlpha && b.alphaDestination == BlendFactor::kOne &&
           b.alphaOperation == BlendOp::kAdd;
}

// Alpha blending with coverage alpha, two channels per multiply: each channel is
// round((s x a + d x (255 - a)) / 255), alpha round((a x (255 - da) + da x 255) / 255), as the
// general path computes them.
inline uint32_t AlphaBlendCoverage(uint32_t s, uint32_t d) {
    const uint32_t a = s >> 24;
    // With a = 0 the general formula gives back d, and with a = 255 it gives s with alpha 255, so
    // both results are taken directly.
    if (a == 0) return d;  // nothing to add, coverage unchanged
    if (a == 255) return s;
    const uint32_t ia = 255 - a, da = d >> 24;
    // Blue and red are multiplied together in bits 0 to 7 and 16 to 23. Each field stays at or
    // below 65153, so nothing carries into the neighbouring field. The next line divides by 255 as
    // Mul255 does.
    uint32_t rb = (s & 0xFF00FFu) * a + (d & 0xFF00FFu) * ia + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    uint32_t g = ((s >> 8) & 0xFFu) * a + ((d >> 8) & 0xFFu) * ia + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xFFu;
    uint32_t al = a * (255 - da) + da * 255 + 0x80u;
    al = (al + (al >> 8)) >> 8;
    return al << 24 | rb | g << 8;
}

// AlphaBlendCoverage over a row; four pixels that are all opaque are stored, four that are all
// transparent are skipped, without looking at each.
void AlphaBlendCoverageRow(const uint32_t* src, uint32_t* dst, int n) {
    int k = 0;
    const __m128i opaque = _mm_set1_epi32(255);
    for (; k + 4 <= n; k += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        const __m128i a = _mm_srli_epi32(s, 24);
        // movemask is 0xFFFF only when all four alpha lanes match, so a block is stored whole when
        // all four are opaque and left alone when all four are 0. Leftover pixels at the end go
        // one by one.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, opaque)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) continue;
        for (int j = k; j < k + 4; ++j) dst[j] = AlphaBlendCoverage(src[j], dst[j]);
    }
    for (; k < n; ++k) dst[k] = AlphaBlendCoverage(src[k], dst[k]);
}

// One blend state over a row, the factors fixed at compile time. Alpha is coverage, or blends like
// the colours.
template <BlendFactor S, BlendFactor D, BlendOp Op>
void BlendRowT(const uint32_t* src, uint32_t* dst, int n, bool coverage) {
    // Together with coverage alpha, this is the state that AlphaBlendCoverageRow handles.
    const bool alphaBlend = S == BlendFactor::kSrcAlpha && D == BlendFactor::kInvSrcAlpha && Op == BlendOp::kAdd;
    if (alphaBlend && coverage) {
        AlphaBlendCoverageRow(src, dst, n);
        return;
    }
    for (int k = 0; k < n; ++k) {
        const uint32_t sp = src[k];

        const Rgba s = Split(sp), d = Split(dst[k]);
        Rgba out;
        for (int c = 0; c < 3; ++c) out[c] = ChannelT<S, D, Op>(s, d, c);
        // Coverage alpha replaces the template's factors for channel 3 only, matching what
        // CoverageAlpha requires of the state.
        out[3] = coverage ? ChannelT<BlendFactor::kInvDestAlpha, BlendFactor::kOne, BlendOp::kAdd>(s, d, 3)
                          : ChannelT<S, D, Op>(s, d, 3);
        dst[k] = Join(out);
    }
}

void BlendRow(const BlendState& b, const uint32_t* src, uint32_t* dst, int n) {
    if (!b.enabled) {
        std::copy_n(src, n, dst);
        return;
    }
    using F = BlendFactor;
    using O = BlendOp;
    const bool coverage = CoverageAlpha(b);
    // A separate alpha state that is not coverage needs the general Blend, because the templates
    // use one factor pair for all four channels.
    if (coverage || !b.separateAlpha) {
        // Packs the factor pair and the operation into one int so that a switch can select among
        // the compiled combinations. Any other combination falls through to the per-pixel Blend.
        const auto key = [](F s, F d, O o) { return int(s) << 16 | int(d) << 8 | int(o); };
        switch (key(b.source, b.destination, b.operation)) {
        case key(F::kSrcAlpha, F::kInvSrcAlpha, O::kAdd): return BlendRowT<F::kSrcAlpha, F::kInvSrcAlpha, O::kAdd>(src, dst, n, coverage);
        case key(F::kSrcAlpha, F::kOne, O::kAdd): return BlendRowT<F::kSrcAlpha, F::kOne, O::kAdd>(src, dst, n, coverage);
        case key(F::kSrcAlpha, F::kOne, O::kRevSubtract): return BlendRowT<F::kSrcAlpha, F::kOne, O::kRevSubtract>(src, dst, n, coverage);
        case key(F::kZero, F::kSrcColor, O::kAdd): return BlendRowT<F::kZero, F::kSrcColor, O::kAdd>(src, dst, n, coverage);
        case key(F::kInvDestColor, F::kOne, O::kAdd): return BlendRowT<F::kInvDestColor, F::kOne, O::kAdd>(src, dst, n, coverage);
        case key(F::kOne, F::kOne, O::kMax): return BlendRowT<F::kOne, F::kOne, O::kMax>(src, dst, n, coverage);
        case key(F::kOne, F::kOne, O::kMin): return BlendRowT<F::kOne, F::kOne, O::kMin>(src, dst, n, coverage);
        case key(F::kInvDestColor, F::kInvSrcColor, O::kAdd): return BlendRowT<F::kInvDestColor, F::kInvSrcColor, O::kAdd>(src, dst, n, coverage);
        default: break;
        }
    }
    for (int k = 0; k < n; ++k) dst[k] = Blend(b, src[k], dst[k]);
}

// Pass 1's alpha factor for each rule red r: saturate((F - 0.5 x r / 255) x F2) x alpha, 16.16.
void MakeRuleFactors(const EffectParameters& e, std::array<uint32_t, 256>& factor) {
    // All three values are 16.16 with 1.0 = 65536. With fade, fadeVal2 and alpha all 1.0, rule red
    // 0 gives a factor of 1.0 and red 255 gives 0.5. The table is built once per pass-1 quad when
    // it is queued.
    const int64_t alpha = ToFixed(e.alphaVal), fade = ToFixed(e.fadeVal), vague = ToFixed(e.fadeVal2);
    for (int r = 0; r < 256; ++r) {
        const int64_t half = (int64_t{r} * (kFixedOne / 2) + 127) / 255;  // 0.5 x rule red
        const int64_t k = std::clamp<int64_t>(((fade - half) * vague) >> kFixedBits, 0, kFixedOne);
        factor[size_t(r)] = static_cast<uint32_t>(std::clamp<int64_t>((k * alpha + kFixedOne / 2) >> kFixedBits, 0, kFixedOne));
    }
}

// Fills n pixels with colour (a byte fill when its four bytes are equal, as for clearing to 0).
void FillPixels(uint32_t* p, size_t n, uint32_t colour) {
    // True only when all four bytes are equal, such as 0 or 0xFFFFFFFF.
    if ((colour & 0xFF) * 0x01010101u == colour) {
        std::memset(p, int(colour & 0xFF), n * 4);
        return;
    }
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    size_t k = 0;
    for (; k + 4 <= n; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), c);
    for (; k < n; ++k) p[k] = colour;
}

// Floyd-Steinberg to 4 bits per channel, widened back to 8 bits (v x 17).
void QuantiseTo4Bits(const RenderSurface& src, RenderSurface* dst, bool dither) {
    const int32_t w = src.width, h = src.height;
    if (!dither) {
        for (size_t i = 0; i < src.pixels.size(); ++i) {
            Rgba c = Split(src.pixels[i]);
            // Rounds to the nearest multiple of 17: 8 becomes 0 and 9 becomes 17.
            for (int k = 0; k < 4; ++k) c[k] = (c[k] + 8) / 17 * 17;
            dst->pixels[i] = Join(c);
        }
        return;
    }
    // Errors in 1/16 of a level, two rows at a time.
    std::vector<int32_t> cur(size_t(w + 2) * 4, 0), next(size_t(w + 2) * 4, 0);
    for (int32_t y = 0; y < h; ++y) {
        std::fill(next.begin(), next.end(), 0);
        for (int32_t x = 0; x < w; ++x) {
            const Rgba c = Split(src.pixels[size_t(y) * w + x]);
            Rgba q;
            for (int k = 0; k < 4; ++k) {
                const int32_t want = c[k] * 16 + cur[size_t(x + 1) * 4 + k];
                // Rounds want / (16 x 17) to a level. A channel of 100 with no carried error gives
                // want 1600, level 6, output 102 and error -32.
                const int32_t level = std::clamp((want + 8 * 17) / (16 * 17), 0, 15);
                q[k] = level * 17;
                const int32_t err = want - q[k] * 16;
                // The error goes 7/16 to the right on this row, and 3/16, 5/16 and 1/16 to
                // below-left, below and below-right. The integer division truncates, so very small
                // errors are dropped.
                cur[size_t(x + 2) * 4 + k] += err * 7 / 16;
                next[size_t(x) * 4 + k] += err * 3 / 16;
                next[size_t(x + 1) * 4 + k] += err * 5 / 16;
                next[size_t(x + 2) * 4 + k] += err / 16;
            }
            dst->pixels[size_t(y) * w + x] = Join(q);
        }
        // The errors gathered for the next row become the ones read on that row.
        std::swap(cur, next);
    }
}

uint32_t ShadePixel(const QuadDrawState& st_, uint32_t diffuse, const uint32_t* texels, const bool* bound) {
    Rgba tex[kRenderStages];
    for (int i = 0; i < kRenderStages; ++i)
        if (bound[i]) tex[i] = Split(texels[i]);
    if (st_.pass >= 2) return 0;  // the presentation passes draw nothing here
    const Rgba d = Split(diffuse), f = Split(st_.textureFactor);
    Rgba current = d;
    // Stages run in order until the first disabled one. Each stage's colour op sets B, G and R,
    // and its alpha op sets A, both computed from the previous stage's result.
    for (int i = 0; i < kRenderStages; ++i) {
        const TextureStageState& st = st_.stages[i];
        if (st.colour == StageOp::kDisable) break;
        const Rgba* texture = bound[i] ? &tex[i] : nullptr;
        const Rgba colour = ApplyOp(st.colour, current, texture, d, f, st.constant);
        const Rgba alpha = ApplyOp(st.alpha, current, texture, d, f, st.constant);
        current = {colour[0], colour[1], colour[2], alpha[3]};
    }
    return Join(current);
}

// The source colours of n pixels from their texels of stages 0 and 1 (null: no texture bound); the
// result is out, or t0 itself when the stages pass the texture through.
const uint32_t* ShadeRow(const QuadDrawState& st_, const uint32_t* ruleFactor, uint32_t diffuse, const uint32_t* t0,
                         const uint32_t* t1, uint32_t* out, int n) {
    const uint32_t black = 0xFF000000u;
    // Passes 0 and 1 ignore the texture stages. An unbound texture counts as opaque black.
    if (st_.pass == 0 || st_.pass == 1) {
        const int64_t alpha = ToFixed(st_.effect.alphaVal), fade = ToFixed(st_.effect.fadeVal);
        if (st_.pass == 0) {
            for (int k = 0; k < n; ++k) {
                const Rgba a = Split(t0 ? t0[k] : black), b = Split(t1 ? t1[k] : black);
                Rgba c;
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] = static_cast<int32_t>((a[ch] * (kFixedOne - fade) + b[ch] * fade + kFixedOne / 2) >> kFixedBits);
                c[3] = static_cast<int32_t>(std::clamp<int64_t>((c[3] * alpha + kFixedOne / 2) >> kFixedBits, 0, 255));
                out[k] = Join(c);
            }
            return out;
        }
        // The rule's red decides each pixel's alpha factor: one table per row.
        const uint32_t* factor = ruleFactor;
        for (int k = 0; k < n; ++k) {
            const uint32_t a = t0 ? t0[k] : black;
            const uint32_t r = t1 ? (t1[k] >> 16) & 0xFFu : 0u;
            const uint64_t al = (uint64_t{a >> 24} * factor[r] + kFixedOne / 2) >> kFixedBits;
            out[k] = (a & 0xFFFFFFu) | uint32_t(al) << 24;
        }
        return out;
    }
    // Alpha blending's usual stages: the texture, its alpha times the texture factor.
    const TextureStageState& s0 = st_.stages[0];
    const TextureStageState& s1 = st_.stages[1];
    // Stage 1 changes nothing when it is disabled, or when it has no texture and its ops only
    // select the texture or the current colour, because ApplyOp then returns the current colour.
    const bool stage1Passes = s1.colour == StageOp::kDisable ||
                              (!t1 && s1.colour == StageOp::kSelectTexture &&
                               (s1.alpha == StageOp::kSelectCurrent || s1.alpha == StageOp::kSelectTexture ||
                                s1.alpha == StageOp::kDisable));
    if (st_.pass == kNoEffectPass && t0 && stage1Passes && s0.colour == StageOp::kSelectTexture) {
        // When the factor's alpha is 255, modulating by it leaves alpha unchanged, so the texture
        // row is already the result.
        if (s0.alpha == StageOp::kSelectTexture || (s0.alpha == StageOp::kModulateTextureFactor && (st_.textureFactor >> 24) == 255)) {
            return t0;
        }
        if (s0.alpha == StageOp::kModulateTextureFactor) {
            const int32_t fa = int32_t(st_.textureFactor >> 24);
            for (int k = 0; k < n; ++k) out[k] = (t0[k] & 0xFFFFFFu) | uint32_t(Mul255(int32_t(t0[k] >> 24), fa)) << 24;
            return out;
        }
    }
    // Every other state goes pixel by pixel through ShadePixel.
    const bool bound[kRenderStages] = {t0 != nullptr, t1 != nullptr};
    for (int k = 0; k < n; ++k) {
        const uint32_t texels[kRenderStages] = {t0 ? t0[k] : 0u, t1 ? t1[k] : 0u};
        out[k] = ShadePixel(st_, diffuse, texels, bound);
    }
    return out;
}

// What a triangle or rectangle draws with: the texel-coordinate planes of each stage and the
// row buffers.
struct SpanSource {
    const QuadDrawState* state = nullptr;
    const uint32_t* ruleFactor = nullptr;
    uint32_t diffuse = 0;
    // Null both for an unbound stage and for a texture without pixel data, so FetchRow never reads
    // an empty surface.
    const RenderSurface* tex[kRenderStages] = {};
    Plane s[kRenderStages], t[kRenderStages];
};

// Planes from three vertices (coordinate set i for stage i; the effect passes read set 0).
SpanSource MakeSpanSource(const QuadDrawState& st, const uint32_t* ruleFactor, const QuadVertex* const v[3]) {
    SpanSource src;
    src.state = &st;
    src.ruleFactor = ruleFactor;
    src.diffuse = v[0]->diffuse;  // the renderer's quads are one colour
    const double px[3] = {v[0]->x, v[1]->x, v[2]->x}, py[3] = {v[0]->y, v[1]->y, v[2]->y};
    for (int i = 0; i < kRenderStages; ++i) {
        // Outside the effect passes, stage i reads coordinate set i.
        const int set = st.pass == kNoEffectPass ? i : 0;
        const RenderTexture* tex = st.textures[i];
        if (tex && !tex->level0.pixels.empty()) src.tex[i] = &tex->level0;
        // An unbound stage still gets planes, built as if for a 1 x 1 texture.
        const double w = tex ? tex->level0.width : 1, h = tex ? tex->level0.height : 1;
        double s[3], t[3];
        for (int k = 0; k < 3; ++k) {
            // Scaling by the size and subtracting 0.5 puts texel centres on whole numbers, as
            // Sample expects: u = 0.125 on a texture 4 wide gives 0, the centre of texel 0.
            s[k] = double(v[k]->uv[set][0]) * w - 0.5;
            t[k] = double(v[k]->uv[set][1]) * h - 0.5;
        }
        src.s[i] = MakePlane(px, py, s);
        src.t[i] = MakePlane(px, py, t);
    }
    return src;
}

void ReserveScratch(RowScratch& scratch, size_t width) {
    // Buffers only grow, and all stages grow together when the first one is too short. Each band
    // has its own RowScratch, so threads never share these buffers.
    if (scratch.texels[0].size() < width)
        for (auto& b : scratch.texels) b.resize(width);
    if (scratch.shaded.size() < width) scratch.shaded.resize(width);
}

bool IsAlphaBlendCoverage(const BlendState& b) {
    return b.enabled && b.source == BlendFactor::kSrcAlpha && b.destination == BlendFactor::kInvSrcAlpha &&
           b.operation == BlendOp::kAdd && CoverageAlpha(b);
}

// Pass 1 shaded and alpha blended in one walk: the target is read only where the rule leaves the
// pixel partly shown.
void RevealRow(const uint32_t* ruleFactor, const uint32_t* t0, const uint32_t* t1, uint32_t* dst, int n) {
    for (int k = 0; k < n; ++k) {
        const uint32_t a = t0[k];
        // The rule's red byte selects the factor. A result of 0 leaves the target untouched, and
        // 255 stores the pixel without reading the target.
        const uint32_t al = static_cast<uint32_t>((uint64_t{a >> 24} * ruleFactor[(t1[k] >> 16) & 0xFFu] + kFixedOne / 2) >> kFixedBits);
        if (al == 0) continue;
        const uint32_t s = (a & 0xFFFFFFu) | al << 24;
        dst[k] = al == 255 ? s : AlphaBlendCoverage(s, dst[k]);
    }
}

// Pixels lo..hi of row y.
void DrawSpan(const SpanSource& src, int64_t y, int64_t lo, int64_t hi, RenderSurface& rt, RowScratch& scratch) {
    const int n = static_cast<int>(hi - lo + 1);
    const uint32_t* texels[kRenderStages] = {};
    for (int i = 0; i < kRenderStages; ++i) {
        if (!src.tex[i]) continue;
        texels[i] = FetchRow(*src.tex[i], src.s[i], src.t[i], lo, y, n, src.state->linear[i],
                             scratch.texels[size_t(i)].data());
    }
    // Rows of a surface are width pixels apart, so this is pixel (lo, y).
    uint32_t* target = &rt.pixels[size_t(y) * rt.width + size_t(lo)];
    // The combined path needs both textures and the coverage alpha blend. Any other pass 1 state
    // shades first and then blends.
    if (src.state->pass == 1 && texels[0] && texels[1] && IsAlphaBlendCoverage(src.state->blend)) {
        RevealRow(src.ruleFactor, texels[0], texels[1], target, n);
        return;
    }
    const uint32_t* shaded =
        ShadeRow(*src.state, src.ruleFactor, src.diffuse, texels[0], texels[1], scratch.shaded.data(), n);
    BlendRow(src.state->blend, shaded, target, n);
}

// Draws the rows y0 <= y < y1 of one triangle of a queued quad.
void DrawTriangle(const QuadDrawState& st, const uint32_t* ruleFactor, const QuadVertex& a, const QuadVertex& b0,
                  const QuadVertex& c0, RenderSurface& rt, int64_t y0, int64_t y1, RowScratch& scratch) {
    const QuadVertex* v[3] = {&a, &b0, &c0};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = SnapToSubPixel(v[i]->x);
        Y[i] = SnapToSubPixel(v[i]->y);
    }
    // Twice the signed area, in 128 bits so that only its sign matters.
    const __int128 area = __int128{X[1] - X[0]} * (Y[2] - Y[0]) - __int128{X[2] - X[0]} * (Y[1] - Y[0]);
    // A zero area means all three snapped points lie on one line, so nothing is drawn.
    if (area == 0) return;
    if (area < 0) {  // no culling: both windings draw
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }
    const Edge edges[3] = {MakeEdge(X[0], Y[0], X[1], Y[1]), MakeEdge(X[1], Y[1], X[2], Y[2]),
                           MakeEdge(X[2], Y[2], X[0], Y[0])};
    // Rows whose pixel centres lie within the triangle's vertical extent, clipped to this strip's
    // rows [y0, y1).
    const int64_t minY = std::max<int64_t>(y0, CeilDiv(std::min({Y[0], Y[1], Y[2]}), kSubPixel));
    const int64_t maxY = std::min<int64_t>(y1 - 1, FloorDiv(std::max({Y[0], Y[1], Y[2]}), kSubPixel));
    // Columns are clipped to the target, so spans never leave its rows.
    const int64_t minX = std::max<int64_t>(0, CeilDiv(std::min({X[0], X[1], X[2]}), kSubPixel));
    const int64_t maxX = std::min<int64_t>(rt.width - 1, FloorDiv(std::max({X[0], X[1], X[2]}), kSubPixel));
    if (minY > maxY || minX > maxX) return;
    // Planes are built only once something may be drawn.
    const SpanSource src = MakeSpanSource(st, ruleFactor, v);
    ReserveScratch(scratch, size_t(maxX - minX + 1));
    for (int64_t y = minY; y <= maxY; ++y) {
        int64_t lo = minX, hi = maxX;
        // Each edge narrows the row's span, and an empty span is skipped.
        for (const Edge& e : edges) ClipSpan(e, y, lo, hi);
        if (lo <= hi) DrawSpan(src, y, lo, hi, rt, scratch);
    }
}

// A quad whose sides follow the axes and whose texture coordinates are affine covers, by the
// top-left rule of its two triangles, exactly the pixel centres in [left, right) x [top, bottom):
// it is drawn as one span per row. False for any other quad.
bool DrawRectangle(const QuadDrawState& st, const uint32_t* ruleFactor, const QuadVertex v[4], RenderSurface& rt,
                   int64_t y0, int64_t y1, RowScratch& scratch) {
    // In strip order 0, 1, 2, 3 are top-left, top-right, bottom-left and bottom-right. The top and
    // bottom pairs must share a y, and the left and right pairs must share an x.
    if (v[0].y != v[1].y || v[2].y != v[3].y || v[0].x != v[2].x || v[1].x != v[3].x) return false;
    // Each coordinate set must change by the same amount along the top and bottom sides. One plane
    // then fits both triangles.
    for (const auto set : {0, 1})
        for (const auto c : {0, 1})
            if (v[3].uv[set][c] - v[1].uv[set][c] != v[2].uv[set][c] - v[0].uv[set][c]) return false;
    int64_t left = SnapToSubPixel(v[0].x), right = SnapToSubPixel(v[1].x);
    int64_t top = SnapToSubPixel(v[0].y), bottom = SnapToSubPixel(v[2].y);
    // Swapping lets mirrored quads use this path too.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int64_t minX = std::max<int64_t>(0, CeilDiv(left, kSubPixel));
    // A centre X is covered when left <= X x 256 < right, so the last column is ceil(right / 256)
    // - 1. Edges at 2.5 and 5.5 pixels give columns 3 to 5.
    const int64_t maxX = std::min<int64_t>(rt.width - 1, CeilDiv(right, kSubPixel) - 1);
    const int64_t minY = std::max<int64_t>(y0, CeilDiv(top, kSubPixel));
    const int64_t maxY = std::min<int64_t>(y1 - 1, CeilDiv(bottom, kSubPixel) - 1);
    // The quad counts as drawn even when none of it falls in this strip, so the triangle path is
    // not tried.
    if (minY > maxY || minX > maxX) return true;
    // Three corners fix the affine planes. The fourth agrees with them because of the checks
    // above.
    const QuadVertex* corners[3] = {&v[0], &v[1], &v[2]};
    const SpanSource src = MakeSpanSource(st, ruleFactor, corners);
    ReserveScratch(scratch, size_t(maxX - minX + 1));
    for (int64_t y = minY; y <= maxY; ++y) DrawSpan(src, y, minX, maxX, rt, scratch);
    return true;
}

}  // namespace

void SetRenderDeviceFaults(const RenderDeviceFaults& faults) {
    // Raising the generation makes TestCooperativeLevel treat every device created before this
    // call as lost when deviceLost is set. The counters restart so that the failAfter limits count
    // from here.
    g_Faults = faults;
    ++g_FaultGeneration;
    g_TexturesMade = 0;
    g_RenderTargetsMade = 0;
}
const RenderDeviceFaults& GetRenderDeviceFaults() { return g_Faults; }
int64_t RenderDevicesCreated() { return g_DevicesCreated; }


// Helper threads that each draw one band of rows of a flush; the caller draws band 0 and waits for
// the others. A run ends before the next begins, so every helper sees each run once.
class BandPool {
public:
    // Helper i draws band i + 1, because band 0 belongs to the caller.
    explicit BandPool(int helpers) {
        for (int i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { Loop(i + 1); });
    }
    ~BandPool() {
        {
            // stop_ is set under the lock so that a helper between its check and its wait cannot
            // miss the wake-up.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    int Helpers() const { return static_cast<int>(threads_.size()); }
    void Run(const std::function<void(int)>& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // job lives on the caller's stack. Run does not return before every helper has
            // finished with it.
            job_ = &job;
            remaining_ = Helpers();
            // A new generation lets each helper run the job exactly once.
            ++generation_;
        }
        wake_.notify_all();
        // The caller draws band 0 while the helpers draw the others.
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return remaining_ == 0; });
        job_ = nullptr;
    }

private:
    void Loop(int band) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A helper wakes only for a generation it has not run yet, or to stop.
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            const std::function<void(int)>* job = job_;
            // The lock is released during the job so that the helpers run at the same time.
            lock.unlock();
            (*job)(band);
            lock.lock();
            // The last helper to finish releases Run.
            if (--remaining_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;
    uint64_t generation_ = 0;
    int remaining_ = 0;
    bool stop_ = false;
};

// ---- System object ----

std::unique_ptr<RenderSystem> RenderSystem::Create() {
    // Returns null when failCreateSystem is set.
    if (g_Faults.failCreateSystem) return nullptr;
    return std::make_unique<RenderSystem>();
}

// Reports a fixed 1920 x 1080 mode unless failDisplayMode is set. Null out-pointers are skipped.
int32_t RenderSystem::GetAdapterDisplayMode(int, int32_t* width, int32_t* height, int32_t* format) const {
    if (g_Faults.failDisplayMode) return D3DERR_NOTAVAILABLE;
    if (width) *width = 1920;
    if (height) *height = 1080;
    if (format) *format = D3DFMT_A8R8G8B8;
    return D3D_OK;
}

int32_t RenderSystem::CreateDevice(int, VertexProcessing processing, const PresentParameters& params,
                                   std::unique_ptr<RenderDevice>* device) {
    if (!device) return D3DERR_INVALIDCALL;
    // Cleared first, so the pointer is null after any failure.
    device->reset();
    // failVertexProcessing is a bitmask indexed by the processing mode's value.
    if (g_Faults.failVertexProcessing & (1u << static_cast<unsigned>(processing))) return D3DERR_NOTAVAILABLE;
    if (!ValidSize(params.backBufferWidth, params.backBufferHeight)) return D3DERR_INVALIDCALL;
    *device = std::make_unique<RenderDevice>(params);
    ++g_DevicesCreated;
    return D3D_OK;
}

// ---- Device ----

RenderDevice::RenderDevice(const PresentParameters& params) : caps_(g_Faults.caps), faultGeneration_(g_FaultGeneration) {
    backBuffer_.width = params.backBufferWidth;
    backBuffer_.height = params.backBufferHeight;
    backBuffer_.format = params.backBufferFormat;
    backBuffer_.renderTarget = true;
    backBuffer_.pixels.assign(size_t(params.backBufferWidth) * params.backBufferHeight, 0);
    target_ = &backBuffer_;
}

int32_t RenderDevice::TestCooperativeLevel() const {
    // Lost only when deviceLost is set and this device was created before the latest
    // SetRenderDeviceFaults.
    return g_Faults.deviceLost && faultGeneration_ < g_FaultGeneration ? D3DERR_DEVICENOTRESET : D3D_OK;
}

std::unique_ptr<RenderTexture> RenderDevice::CreateTexture(int32_t width, int32_t height, int32_t format,
                                                           bool renderTarget, int32_t* result) {
    auto fail = [result](int32_t code) {
        if (result) *result = code;
        return std::unique_ptr<RenderTexture>();
    };
    // Only the two 32-bit and 16-bit ARGB formats are accepted. Both are kept as 32-bit pixels.
    if (!ValidSize(width, height) || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_A4R4G4B4))
        return fail(D3DERR_INVALIDCALL);
    // A limit of N lets the first N textures since the faults were installed succeed and fails
    // every later one. A negative limit never fails. Render targets count toward both limits, and
    // failed attempts count toward neither.
    if (g_Faults.failTextureAfter >= 0 && g_TexturesMade >= g_Faults.failTextureAfter)
        return fail(D3DERR_OUTOFVIDEOMEMORY);
    if (renderTarget && g_Faults.failRenderTargetAfter >= 0 && g_RenderTargetsMade >= g_Faults.failRenderTargetAfter)
        return fail(D3DERR_OUTOFVIDEOMEMORY);
    ++g_TexturesMade;
    if (renderTarget) ++g_RenderTargetsMade;
    auto t = std::make_unique<RenderTexture>();
    t->level0.width = width;
    t->level0.height = height;
    t->level0.format = format;
    t->level0.renderTarget = renderTarget;
    t->level0.pixels.assign(size_t(width) * height, 0);
    if (result) *result = D3D_OK;
    return t;
}

std::unique_ptr<RenderSurface> RenderDevice::CreateOffscreenPlainSurface(int32_t width, int32_t height,
                                                                         int32_t format, int32_t* result) {
    if (!ValidSize(width, height) || g_Faults.failOffscreenSurface) {
        if (result) *result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    auto s = std::make_unique<RenderSurface>();
    s->width = width;
    s->height = height;
    s->format = format;
    // Marks the surface as a valid destination for GetRenderTargetData.
    s->systemMemory = true;
    s->pixels.assign(size_t(width) * height, 0);
    if (result) *result = D3D_OK;
    return s;
}

int32_t RenderDevice::SetRenderTarget(RenderSurface* surface) {
    // Only render target surfaces can become the target.
    if (!surface || !surface->renderTarget) return D3DERR_INVALIDCALL;
    // Quads already queued are drawn onto the old target first.
    Flush();
    target_ = surface;
    return D3D_OK;
}

int32_t RenderDevice::Clear(uint32_t colour) {
    if (!target_) return D3DERR_INVALIDCALL;
    // Quads queued before the clear are drawn first. The clear then precedes the next flush's
    // quads, strip by strip.
    Flush();
    // Filled band by band with the quads that follow, while the rows are at hand.
    clearPending_ = true;
    clearColour_ = colour;
    return D3D_OK;
}

int32_t RenderDevice::BeginScene() {
    // Scenes do not nest.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

int32_t RenderDevice::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    // A scene's quads are drawn by the time EndScene returns.
    Flush();
    inScene_ = false;
    return D3D_OK;
}

int32_t RenderDevice::SetTexture(int stage, const RenderTexture* texture) {
    // Stages from kRenderStages up to 7 are accepted and ignored.
    if (stage < 0 || stage >= kRenderStages) return stage < 8 ? D3D_OK : D3DERR_INVALIDCALL;
    // Only the pointer is kept, and queued quads copy it, so the texture must outlive every flush
    // that draws them.
    state_.textures[stage] = texture;
    return D3D_OK;
}

int32_t RenderDevice::SetTextureStageState(int stage, const TextureStageState& state) {
    if (stage < 0 || stage >= kRenderStages) return D3DERR_INVALIDCALL;
    state_.stages[stage] = state;
    return D3D_OK;
}

int32_t RenderDevice::SetTextureFactor(uint32_t factor) {
    state_.textureFactor = factor;
    return D3D_OK;
}

int32_t RenderDevice::SetBlendState(const BlendState& state) {
    state_.blend = state;
    return D3D_OK;
}

int32_t RenderDevice::SetLinearFiltering(int stage, bool linear) {
    if (stage < 0 || stage >= kRenderStages) return D3DERR_INVALIDCALL;
    state_.linear[stage] = linear;
    return D3D_OK;
}

int32_t RenderDevice::BeginEffectPass(int pass) {
    // Effect passes do not nest. BeginEffectPass needs a matching EndEffectPass first.
    if (pass < 0 || pass >= kEffectPassCount || state_.pass != kNoEffectPass) return D3DERR_INVALIDCALL;
    state_.pass = pass;
    return D3D_OK;
}

int32_t RenderDevice::SetEffectParameters(const EffectParameters& params) {
    state_.effect = params;
    return D3D_OK;
}

int32_t RenderDevice::EndEffectPass() {
    if (state_.pass == kNoEffectPass) return D3DERR_INVALIDCALL;
    state_.pass = kNoEffectPass;
    return D3D_OK;
}

int32_t RenderDevice::DrawQuadStrip(const QuadVertex vertices[4]) {
    // Quads are accepted only inside a scene and with a target.
    if (!vertices || !target_ || !inScene_) return D3DERR_INVALIDCALL;
    QueuedQuad& q = queue_.emplace_back();
    // The whole state is copied, so state changes made after this call do not affect the queued
    // quad.
    q.state = state_;
    std::copy_n(vertices, 4, q.vertices);
    // The rule table is built from the effect parameters set at this moment.
    if (state_.pass == 1) MakeRuleFactors(state_.effect, q.ruleFactor);
    return D3D_OK;
}

void RenderDevice::Flush() {
    if (queue_.empty() && !clearPending_) return;
    // With no target, queued quads and a pending clear are dropped.
    if (!target_) {
        queue_.clear();
        clearPending_ = false;
        return;
    }
    const bool clear = clearPending_;
    clearPending_ = false;
    RenderSurface& rt = *target_;
    // Never more bands than rows, so each band has at least one row.
    const int bands = std::clamp(bands_, 1, std::max(1, rt.height));
    if (scratch_.size() < size_t(bands)) scratch_.resize(size_t(bands));
    const std::function<void(int)> band = [&](int b) {
        // Band b covers rows height x b / bands up to height x (b + 1) / bands: with height 600
        // and 4 bands, band 1 covers rows 150 to 299. The bands do not overlap, so threads write
        // different pixels.
        const int64_t y0 = int64_t{rt.height} * b / bands, y1 = int64_t{rt.height} * (b + 1) / bands;
        // Strip by strip, every quad: the strip's rows stay in the cache while the quads blend
        // into them.
        for (int64_t top = y0; top < y1; top += kStripRows) {
            const int64_t bottom = std::min(y1, top + kStripRows);
            if (clear) FillPixels(&rt.pixels[size_t(top * rt.width)], size_t((bottom - top) * rt.width), clearColour_);
            for (const QueuedQuad& q : queue_) {
                RowScratch& scratch = scratch_[size_t(b)];
                // A quad that is not a rectangle is drawn as the strip's triangles 0-1-2 and
                // 1-2-3.
                if (DrawRectangle(q.state, q.ruleFactor.data(), q.vertices, rt, top, bottom, scratch)) continue;
                DrawTriangle(q.state, q.ruleFactor.data(), q.vertices[0], q.vertices[1], q.vertices[2], rt, top, bottom,
                             scratch);
                DrawTriangle(q.state, q.ruleFactor.data(), q.vertices[1], q.vertices[2], q.vertices[3], rt, top, bottom,
                             scratch);
            }
        }
    };
    if (bands == 1) {
        band(0);
    } else {
        // The pool is rebuilt only when the helper count changes.
        if (!pool_ || pool_->Helpers() != bands - 1) pool_ = std::make_unique<BandPool>(bands - 1);
        pool_->Run(band);
    }
    queue_.clear();
}

// Clamped to 1 to 16. The count takes effect at the next Flush.
void RenderDevice::SetBandCount(int bands) { bands_ = std::clamp(bands, 1, kMaxBands); }

RenderDevice::~RenderDevice() = default;

int32_t RenderDevice::UpdateSurface(const RenderSurface& src, RenderSurface* dst) {
    // Size and format must match. The pixels are copied whole.
    if (!dst || src.width != dst->width || src.height != dst->height || src.format != dst->format)
        return D3DERR_INVALIDCALL;
    dst->pixels = src.pixels;
    return D3D_OK;
}

int32_t RenderDevice::LoadSurfaceFromSurface(const RenderSurface& src, RenderSurface* dst, bool dither) {
    if (!dst || src.width != dst->width || src.height != dst->height) return D3DERR_INVALIDCALL;
    // A 16-bit destination gets quantised pixels, still stored as 32-bit values. Any other
    // destination gets a plain copy, whatever the source format.
    if (dst->format == D3DFMT_A4R4G4B4) QuantiseTo4Bits(src, dst, dither);
    else dst->pixels = src.pixels;
    return D3D_OK;
}

int32_t RenderDevice::GetRenderTargetData(const RenderSurface& src, RenderSurface* dst) {
    // Queued drawing on the current target is finished before it is read.
    if (&src == target_) Flush();
    if (!dst || !src.renderTarget || !dst->systemMemory || src.width != dst->width || src.height != dst->height)
        return D3DERR_INVALIDCALL;
    dst->pixels = src.pixels;
    return D3D_OK;
}
