#include "render/compositor.h"

#include <algorithm>
#include <string>

#include "core/base/picture_block.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/blend_kernels.h"
#include "render/color_adjust.h"
#include "render/dirty_rect.h"
#include "render/pixel_kernels.h"
#include "render/render_jobs.h"
#include "render/render_state.h"

namespace {

constexpr ErrorCode kErrorSizeTooLarge = 100010;
constexpr ErrorCode kErrorOutOfMemory = 104030;
constexpr ErrorCode kErrorRuleMaskSize = 100310;

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
constexpr const char* kSizeTooLargeText =
    "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81" "BX=%d, Y=%d";

CompositorHooks g_Hooks;

// Positions of the blending jobs' records: the band rows where the pool writes them first; the rest
// carry what the bodies would otherwise read from the layer records (pixels, strides, the kernel).
constexpr int kPosTargetPixels = 2;
constexpr int kPosTargetWidth = 3;
constexpr int kPosSourcePixels = 4;
constexpr int kPosSourceWidth = 5;
constexpr int kPosKernelIndex = 6;
constexpr int kPosOpacity = 8;
constexpr int kPosRuleWidth = 10;
constexpr int kPosRulePosition = 11;
constexpr int kPosRuleVagueness = 12;
constexpr int kPosWidth = 16;
constexpr int kPosOffsetX = 17, kPosOffsetY = 18;
constexpr int kPosDestX = 19, kPosDestY = 20;
constexpr int kPosTargetLayer = 21, kPosSourceLayer = 22, kPosRuleLayer = 23, kPosRulePixels = 24;

using Wide = __int128;

int64_t SatAdd(int64_t a, int64_t b) {
    const Wide s = Wide(a) + b;
    constexpr Wide lo = INT64_MIN, hi = INT64_MAX;
    return static_cast<int64_t>(s < lo ? lo : s > hi ? hi : s);
}

struct Rows {
    uint8_t* target;
    const uint8_t* source;
    const uint8_t* rule;
};

Rows RowsOf(const WorkerJob& j, int32_t r) {
    const int64_t offX = j.word[kPosOffsetX], offY = j.word[kPosOffsetY];
    const int64_t dstX = j.word[kPosDestX], dstY = j.word[kPosDestY];
    Rows rows;
    rows.target = j.Ptr<uint8_t>(kPosTargetPixels) + ((dstY + r) * j.word[kPosTargetWidth] + dstX) * 4;
    rows.source = j.Ptr<const uint8_t>(kPosSourcePixels) + ((offY + r) * j.word[kPosSourceWidth] + offX) * 4;
    const uint8_t* rule = j.Ptr<const uint8_t>(kPosRulePixels);
    rows.rule = rule ? rule + ((offY + r) * j.word[kPosRuleWidth] + offX) * 4 : nullptr;
    return rows;
}

template <bool kAlpha>
void BlendRowsWith(const WorkerJob& j) {
    const BlendRowKernel kernel = (kAlpha ? g_BlendKernels.alpha : g_BlendKernels.plain)[j.Int(kPosKernelIndex)];
    const int opacity = j.Int(kPosOpacity);
    const size_t n = static_cast<size_t>(j.word[kPosWidth]) * 4;
    for (int32_t r = j.Int(kBlendBandSlots.first); r < j.Int(kBlendBandSlots.end); ++r) {
        const Rows rows = RowsOf(j, r);
        kernel(rows.target, rows.source, opacity, n);
    }
}

template <bool kAlpha>
void BlendRuleRowsWith(const WorkerJob& j) {
    const BlendRuleKernel kernel = (kAlpha ? g_BlendKernels.ruleAlpha : g_BlendKernels.rule)[j.Int(kPosKernelIndex)];
    const int position = j.Int(kPosRulePosition), vagueness = j.Int(kPosRuleVagueness);
    const size_t n = static_cast<size_t>(j.word[kPosWidth]) * 4;
    for (int32_t r = j.Int(kBlendBandSlots.first); r < j.Int(kBlendBandSlots.end); ++r) {
        const Rows rows = RowsOf(j, r);
        kernel(rows.target, rows.source, rows.rule, position, vagueness, n);
    }
}

void JobBlendRows(const WorkerJob& j) { BlendRowsWith<false>(j); }
void JobBlendRuleRows(const WorkerJob& j) { BlendRuleRowsWith<false>(j); }
void JobBlendAlphaRows(const WorkerJob& j) { BlendRowsWith<true>(j); }
void JobBlendRuleAlphaRows(const WorkerJob& j) { BlendRuleRowsWith<true>(j); }

uint64_t FrameNumber() { return g_Hooks.frameNumber ? g_Hooks.frameNumber() : 0; }

bool HasCanvas(const CgLayer* l) { return l->width > 0 && l->height > 0; }

// The pixels a layer is drawn from: the adjusted copy when tone or saturation is set.
const uint8_t* SourcePixels(CgLayer* layer) {
    if (layer->tone != kToneNeutral || layer->saturation != kSaturationNeutral)
        return AdjustedPixels(layer, FrameNumber());
    return layer->pixelBytes();
}

int PostBlit(int32_t code, CgLayer* target, CgLayer* source, CgLayer* ruleMask, const BlitSpans& s) {
    if (!target || !source || !target->pixelBytes() || !s.Visible()) return 0;
    // The spans come from clipping against the target's area and the source's rectangle; anything
    // else would draw outside the blocks.
    if (s.destX < 0 || s.destY < 0 || s.offsetX < 0 || s.offsetY < 0 || s.destX + s.width > target->width ||
        s.destY + s.height > target->height || s.offsetX + s.width > source->width ||
        s.offsetY + s.height > source->height)
        return -1;
    const uint8_t* pixels = SourcePixels(source);
    if (!pixels) return -1;
    const bool rule = code == kJobBlendRuleRows || code == kJobBlendRuleAlphaRows;
    if (rule && (!ruleMask || !ruleMask->pixelBytes() || ruleMask->width != source->width ||
                 ruleMask->height != source->height))
        return -1;
    WorkerJob p;
    p.SetPtr(kPosTargetPixels, target->pixelBytes());
    p.word[kPosTargetWidth] = target->width;
    p.SetPtr(kPosSourcePixels, pixels);
    p.word[kPosSourceWidth] = source->width;
    const int index = BlendKernelIndex(source->blendMode, source->opacity);
    p.SetInt(kPosKernelIndex, code == kJobBlendRuleAlphaRows ? index & ~1 : index);
    p.SetInt(kPosOpacity, source->opacity);
    p.word[kPosWidth] = s.width;
    p.word[kPosOffsetX] = s.offsetX;
    p.word[kPosOffsetY] = s.offsetY;
    p.word[kPosDestX] = s.destX;
    p.word[kPosDestY] = s.destY;
    p.SetPtr(kPosTargetLayer, target);
    p.SetPtr(kPosSourceLayer, source);
    if (rule) {
        BuildAlphaRamp(source->opacity, source->rulePosition, source->ruleVagueness);
        p.SetPtr(kPosRuleLayer, ruleMask);
        p.SetPtr(kPosRulePixels, ruleMask->pixelBytes());
        p.word[kPosRuleWidth] = ruleMask->width;
        p.SetInt(kPosRulePosition, source->rulePosition);
        p.SetInt(kPosRuleVagueness, source->ruleVagueness);
    }
    WorkerJobFn body = code == kJobBlendRows       ? JobBlendRows
                       : code == kJobBlendRuleRows ? JobBlendRuleRows
                       : code == kJobBlendAlphaRows ? JobBlendAlphaRows
                                                    : JobBlendRuleAlphaRows;
    RunBandedJob(code, body, 0, static_cast<int32_t>(s.height), kBlendBandSlots, p, s.width * s.height);
    return 0;
}

// An inclusive rectangle in a group's own pixels.
struct Area {
    int64_t x0, y0, x1, y1;
    bool Empty() const { return x1 < x0 || y1 < y0; }
};

Area Intersect(Area a, Area b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Area WholeOf(const CgLayer* l) { return {0, 0, int64_t{l->width} - 1, int64_t{l->height} - 1}; }

BlitSpans Clip(int64_t x, int64_t y, const CgLayer* c, Area clip) {
    return ClipToRect(x, y, c->width, c->height, clip.x0, clip.y0, clip.x1, clip.y1);
}

struct Composition {
    bool windowMode = false;
    CgLayer* windowSet = nullptr;  // S: the window's layer-set record (window mode)
};

// A child that hides everything below it inside area: drawn opaque as a straight copy.
bool Covers(const Composition& k, const ObjectNode* node, const CgLayer* c, Area r) {
    if (node->group && k.windowMode) return false;  // a group's own record draws nothing here
    if (c->visible != 1 || c->blendMode != kBlendNormal || c->opacity != 256 || c->hasAlpha != 0) return false;
    if (!c->ruleMaskName.empty() && c->rulePosition != 256) return false;
    if (c->drawKind() != kDrawProcessor || !c->pixelBytes()) return false;  // not drawn here: covers nothing
    return c->x <= r.x0 && c->y <= r.y0 && Wide(c->x) + c->width - 1 >= r.x1 && Wide(c->y) + c->height - 1 >= r.y1;
}

bool Skipped(const CgLayer* c) {
    if (!c->visible || c->opacity == 0) return true;
    if (!c->ruleMaskName.empty() && c->rulePosition == 0) return true;
    return c->drawKind() != kDrawProcessor;
}

bool Outside(const CgLayer* c, Area r) {
    return c->x > r.x1 || c->y > r.y1 || Wide(c->x) + c->width <= r.x0 || Wide(c->y) + c->height <= r.y0;
}

// The rule-mask layer of c: 0 with *mask set (or null when the name names no layer), -1 when the
// name cannot be resolved (reported).
int FindRuleMask(const CgLayer* c, CgLayer** mask) {
    *mask = nullptr;
    if (c->ruleMaskName.empty()) return 0;
    std::string path;
    if (ResolveCgPath(path, c->ruleMaskName) & kCgPathError) return -1;
    *mask = NodeLayer(FindCgNode(path, false));
    if (*mask && !(*mask)->pixelBytes()) *mask = nullptr;
    return 0;
}

// Steps of one drawn layer after its visible part is known: rule, adjusted copy and the job.
int DrawLayer(ObjectNode* node, CgLayer* c, CgLayer* target, const BlitSpans& spans) {
    CgLayer* mask = nullptr;
    if (FindRuleMask(c, &mask) != 0) return -1;
    if (!c->pixelBytes()) return 0;
    const bool rule = mask && c->rulePosition < 256;
    if (rule && (mask->width != c->width || mask->height != c->height)) {
        ShowScriptErrorF(kErrorRuleMaskSize, 1, CgNodePath(node), c->width, c->height, c->ruleMaskName, mask->width,
                         mask->height);
        return -1;
    }
    if (!SourcePixels(c)) return -1;
    if (c->hasAlpha) return rule ? PostBlitJob104(target, c, mask, spans) : PostBlitJob103(target, c, spans);
    return rule ? PostBlitJob102(target, c, mask, spans) : PostBlitJob101(target, c, spans);
}

int Compose(const Composition& k, ObjectNode* n, int depth, int64_t ox, int64_t oy, Area area) {
    CgLayer* l = NodeLayer(n);
    if (!n || !l) return 0;
    const bool passThrough = k.windowMode && !HasCanvas(l);
    if (!passThrough && !l->pixelBytes()) return 0;
    l->hasAlpha = k.windowMode ? 1 : 0;
    const bool windowGroup = k.windowMode && depth >= 1;
    if (!passThrough && !windowGroup && !l->dirty.composeValid) return 0;

    Area r{};
    if (windowGroup && !passThrough) {
        // The parent has cleared or redrawn the whole area it passes down below this group's
        // children, so they are drawn over all of it; the group's own compose rectangle may be a
        // stale one of an earlier frame.
        r = area;
    } else if (!passThrough) {
        DirtyRect& cr = l->dirty.composeRect;
        cr.x0 = std::max(cr.x0, area.x0);
        cr.y0 = std::max(cr.y0, area.y0);
        cr.x1 = std::min(cr.x1, area.x1);
        cr.y1 = std::min(cr.y1, area.y1);
        MergeDirtyRect(n);
        r = Intersect({cr.x0, cr.y0, cr.x1, cr.y1}, WholeOf(l));
    }
    if (!passThrough && r.Empty()) return 0;

    CgLayer* target = k.windowMode ? k.windowSet : l;
    Area windowArea{};
    if (k.windowMode) {
        const DirtyRect& sr = k.windowSet->dirty.composeRect;
        windowArea = Intersect({sr.x0, sr.y0, sr.x1, sr.y1}, WholeOf(k.windowSet));
    }

    ObjectNode* start = nullptr;
    if (!passThrough)
        for (ObjectNode* c = n->lastChild; c && !start; c = c->prevSibling)
            if (const CgLayer* cl = NodeLayer(c); cl && Covers(k, c, cl, r)) start = c;
    if (!start) {
        start = n->firstChild;
        if (!passThrough && !windowGroup) {
            const size_t bytes = static_cast<size_t>(r.x1 - r.x0 + 1) * 4;
            for (int64_t y = r.y0; y <= r.y1; ++y)
                g_PixelKernels.RowZero(target->pixelBytes() + (y * target->width + r.x0) * 4, bytes);
        }
    }
    NoteCgPixelsChanged(target);

    for (ObjectNode* child = start; child; child = child->nextSibling) {
        CgLayer* c = NodeLayer(child);
        if (!c) continue;
        if (child->group) {
            Area sub = WholeOf(c);
            if (!passThrough) {
                const BlitSpans s = Clip(c->x, c->y, c, r);
                sub = {s.offsetX, s.offsetY, s.offsetX + s.width - 1, s.offsetY + s.height - 1};
            }
            Compose(k, child, depth + 1, SatAdd(ox, c->x), SatAdd(oy, c->y), sub);  // a failure goes on
            if (k.windowMode) continue;
        }
        if (Skipped(c) || (!passThrough && Outside(c, r))) continue;
        BlitSpans spans;
        if (!k.windowMode) {
            spans = Clip(c->x, c->y, c, r);
        } else if (passThrough) {
            spans = Clip(SatAdd(ox, c->x), SatAdd(oy, c->y), c, windowArea);
        } else {
            const BlitSpans a = Clip(c->x, c->y, c, r);
            if (!a.Visible()) continue;
            spans = ClipToRect(SatAdd(SatAdd(ox, c->x), a.offsetX), SatAdd(SatAdd(oy, c->y), a.offsetY),
                               static_cast<int32_t>(a.width), static_cast<int32_t>(a.height), windowArea.x0,
                               windowArea.y0, windowArea.x1, windowArea.y1);
            spans.offsetX += a.offsetX;
            spans.offsetY += a.offsetY;
        }
        if (!spans.Visible()) continue;
        if (DrawLayer(child, c, target, spans) != 0) return -1;
    }
    return 0;
}

CgLayer* WindowLayerSetRecord(int index) {
    if (index < 0 || index >= kComposeWindowCount || !g_Hooks.windowLayerSet) return nullptr;
    return NodeLayer(g_Hooks.windowLayerSet(index));
}

}  // namespace

void RegisterCompositorJobs() {
    RegisterWorkerJob(kJobBlendRows, JobBlendRows);
    RegisterWorkerJob(kJobBlendRuleRows, JobBlendRuleRows);
    RegisterWorkerJob(kJobBlendAlphaRows, JobBlendAlphaRows);
    RegisterWorkerJob(kJobBlendRuleAlphaRows, JobBlendRuleAlphaRows);
}

void InitCompositor() {
    RegisterRenderWorkerJobs();
    SetGroupCanvasComposer(ComposeGroupCanvas);
}

void SetCompositorHooks(const CompositorHooks& hooks) { g_Hooks = hooks; }
const CompositorHooks& GetCompositorHooks() { return g_Hooks; }

const uint8_t* AdjustedPixels(CgLayer* l, uint64_t frame) {
    if (!l || !l->pixelBytes()) return nullptr;
    if (l->adjustedCopy && l->adjustedCopyFrame == frame && l->adjustedTone == l->tone &&
        l->adjustedSaturation == l->saturation && l->adjustedCopyGeneration == l->pixelGeneration)
        return l->adjustedCopy.get();
    l->adjustedCopy.reset();
    l->adjustedCopyFrame = 0;
    if (l->width > kMaxPictureSide || l->width < 1 || l->height < 1) {
        ShowMessage("", kSizeTooLargeText, l->width, l->height);
        ShowError(kErrorSizeTooLarge, 1);
        return nullptr;
    }
    PixelBlock copy = AllocZeroed(PictureBlockBytes(l->width, l->height));
    if (!copy) {
        ShowErrorF(kErrorOutOfMemory, 1, "");
        return nullptr;
    }
    const int64_t x1 = l->width - 1, y1 = l->height - 1;
    const bool toned = l->tone != kToneNeutral;
    if (toned) ApplyColorTone(copy.get(), l->pixelBytes(), 0, 0, x1, y1, l->width, l->width, l->tone);
    if (l->saturation != kSaturationNeutral)
        ApplySaturation(copy.get(), toned ? copy.get() : l->pixelBytes(), 0, 0, x1, y1, l->width, l->width,
                        l->saturation);
    if (!toned && l->saturation == kSaturationNeutral)
        g_PixelKernels.RowCopy(copy.get(), l->pixelBytes(), static_cast<size_t>(l->width) * l->height * 4);
    l->adjustedCopy = std::move(copy);
    l->adjustedCopyFrame = frame;
    l->adjustedTone = l->tone;
    l->adjustedSaturation = l->saturation;
    l->adjustedCopyGeneration = l->pixelGeneration;
    return l->adjustedCopy.get();
}

int PostBlitJob101(CgLayer* target, CgLayer* source, const BlitSpans& spans) {
    return PostBlit(kJobBlendRows, target, source, nullptr, spans);
}
int PostBlitJob102(CgLayer* target, CgLayer* source, CgLayer* ruleMask, const BlitSpans& spans) {
    return PostBlit(kJobBlendRuleRows, target, source, ruleMask, spans);
}
int PostBlitJob103(CgLayer* target, CgLayer* source, const BlitSpans& spans) {
    return PostBlit(kJobBlendAlphaRows, target, source, nullptr, spans);
}
int PostBlitJob104(CgLayer* target, CgLayer* source, CgLayer* ruleMask, const BlitSpans& spans) {
    return PostBlit(kJobBlendRuleAlphaRows, target, source, ruleMask, spans);
}

int ComposeNode(ObjectNode* node, int windowIndex, int depth, int64_t ox, int64_t oy, int64_t x0, int64_t y0,
                int64_t x1, int64_t y1, int canvasMode) {
    Composition k;
    if (windowIndex != -1 && canvasMode == 0) {
        k.windowSet = WindowLayerSetRecord(windowIndex);
        k.windowMode = k.windowSet != nullptr;
    }
    if (k.windowMode && (!k.windowSet->pixelBytes() || !HasCanvas(k.windowSet))) return 0;
    return Compose(k, node, depth, ox, oy, {x0, y0, x1, y1});
}

int ComposeGroupCanvas(ObjectNode* group) {
    const CgLayer* l = NodeLayer(group);
    if (!l) return 0;
    return ComposeNode(group, -1, 0, 0, 0, 0, 0, int64_t{l->width} - 1, int64_t{l->height} - 1, 1);
}

int ComposeWindowFrameView(const ComposeWindowView& w) {
    const int quit = g_QuitFlag.load();
    if (!w.shown || !w.layerSet || !w.hasScreenPicture) return quit;
    CgLayer* t = NodeLayer(w.layerSet);
    if (!t || !t->visible) return quit;
    if (w.presentPending) *w.presentPending = 1;
    // A redraw request reaches the renderer even when no layer of the set changed (an animated
    // character asks for frames on its own).
    if (w.index == 0 && g_RedrawRequested && g_Hooks.gpuEnabled && g_Hooks.gpuEnabled()) {
        g_RedrawRequested = 0;
        MarkWholeCanvas(t);
        t->dirty.changed = 1;
        if (g_Hooks.renderFrameGpu) g_Hooks.renderFrameGpu();
        if (g_Hooks.gpuOffscreen && g_Hooks.gpuOffscreen()) return quit;
    }
    if (!t->dirty.changed) return quit;
    if (!t->pixelBytes() || !HasCanvas(t)) return quit;
    Composition k{true, t};
    if (Compose(k, w.layerSet, 0, 0, 0, WholeOf(t)) != 0) return -1;
    return quit;
}
