#include "render/compositor.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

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

using Wide = __int128;

int64_t SatAdd(int64_t a, int64_t b) {
    const Wide s = Wide(a) + b;
    constexpr Wide lo = INT64_MIN, hi = INT64_MAX;
    return static_cast<int64_t>(s < lo ? lo : s > hi ? hi : s);
}

// ---- the frame's batch -----------------------------------------------------------------------

// One step of a composition, in target rows [destY, destY + height): the clearing of an area, or a
// layer's visible part blended into the target with its kernel. A rule step carries its own ramp.
struct DrawStep {
    enum class Kind : uint8_t { Clear, Blend, Rule } kind = Kind::Blend;
    BlendRowKernel blend = nullptr;
    BlendRuleKernel rule = nullptr;
    uint8_t* target = nullptr;
    int64_t targetWidth = 0;
    const uint8_t* source = nullptr;
    int64_t sourceWidth = 0;
    const uint8_t* rulePixels = nullptr;
    int64_t ruleWidth = 0;
    int opacity = 0, position = 0, vagueness = 0;
    int64_t width = 0, height = 0, offsetX = 0, offsetY = 0, destX = 0, destY = 0;
    size_t ramp = 0;  // index into the batch's ramps (rule steps)
};

// The steps of one composition target, run together: one job whose row bands each draw every step
// inside the band, bottom layer first, so a band stays in cache and the frame waits once. Rows are
// independent, so the pictures are the same as drawing layer after layer.
struct DrawBatch {
    std::vector<DrawStep> steps;
    std::vector<std::array<int32_t, 256>> ramps;
    int64_t rowFirst = INT64_MAX, rowEnd = INT64_MIN;
    int64_t pixels = 0;

    void Add(const DrawStep& step) {
        steps.push_back(step);
        rowFirst = std::min(rowFirst, step.destY);
        rowEnd = std::max(rowEnd, step.destY + step.height);
        pixels += step.width * step.height;
    }
};

void RunStepRows(const DrawBatch& b, const DrawStep& st, int64_t first, int64_t end) {
    const int64_t r0 = std::max(first, st.destY) - st.destY, r1 = std::min(end, st.destY + st.height) - st.destY;
    const size_t n = static_cast<size_t>(st.width) * 4;
    if (st.kind == DrawStep::Kind::Rule) SetThreadAlphaRamp(b.ramps[st.ramp].data());
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* target = st.target + ((st.destY + r) * st.targetWidth + st.destX) * 4;
        if (st.kind == DrawStep::Kind::Clear) {
            g_PixelKernels.RowZero(target, n);
            continue;
        }
        const uint8_t* source = st.source + ((st.offsetY + r) * st.sourceWidth + st.offsetX) * 4;
        if (st.kind == DrawStep::Kind::Blend) {
            st.blend(target, source, st.opacity, n);
        } else {
            const uint8_t* rule = st.rulePixels + ((st.offsetY + r) * st.ruleWidth + st.offsetX) * 4;
            st.rule(target, source, rule, st.position, st.vagueness, n);
        }
    }
    if (st.kind == DrawStep::Kind::Rule) SetThreadAlphaRamp(nullptr);
}

constexpr int kPosBatch = 2;

void JobComposeBands(const WorkerJob& j) {
    const DrawBatch& b = *j.Ptr<const DrawBatch>(kPosBatch);
    const int64_t first = j.Int(kBlendBandSlots.first), end = j.Int(kBlendBandSlots.end);
    for (const DrawStep& st : b.steps) RunStepRows(b, st, first, end);
}

void RunBatch(DrawBatch& b) {
    if (b.steps.empty()) return;
    WorkerJob p;
    p.SetPtr(kPosBatch, &b);
    RunBandedJob(kJobComposeBands, JobComposeBands, static_cast<int32_t>(b.rowFirst), static_cast<int32_t>(b.rowEnd),
                 kBlendBandSlots, p, b.pixels);
    b = DrawBatch{};
}

// Runs the batch when the composition that owns it ends, whichever way it ends: what was drawn
// before an error stays drawn.
struct BatchRun {
    DrawBatch& batch;
    ~BatchRun() { RunBatch(batch); }
};

uint64_t FrameNumber() { return g_Hooks.frameNumber ? g_Hooks.frameNumber() : 0; }

bool HasCanvas(const CgLayer* l) { return l->width > 0 && l->height > 0; }

// The pixels a layer is drawn from: the adjusted copy when tone or saturation is set.
const uint8_t* SourcePixels(CgLayer* layer) {
    if (layer->tone != kToneNeutral || layer->saturation != kSaturationNeutral)
        return AdjustedPixels(layer, FrameNumber());
    return layer->pixelBytes();
}

// The step that draws source's visible part into target (jobs 101..104): 1 with *step filled, 0 when
// nothing is to be drawn, -1 on spans that would leave the blocks or a missing rule mask or copy.
int MakeBlitStep(int32_t code, CgLayer* target, CgLayer* source, CgLayer* ruleMask, const BlitSpans& s,
                 DrawStep* step) {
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
    const bool alpha = code == kJobBlendAlphaRows || code == kJobBlendRuleAlphaRows;
    const int index = BlendKernelIndex(source->blendMode, source->opacity);
    DrawStep& st = *step;
    st.target = target->pixelBytes();
    st.targetWidth = target->width;
    st.source = pixels;
    st.sourceWidth = source->width;
    st.opacity = source->opacity;
    st.width = s.width;
    st.height = s.height;
    st.offsetX = s.offsetX;
    st.offsetY = s.offsetY;
    st.destX = s.destX;
    st.destY = s.destY;
    if (rule) {
        st.kind = DrawStep::Kind::Rule;
        st.rule = (alpha ? g_BlendKernels.ruleAlpha : g_BlendKernels.rule)[alpha ? index & ~1 : index];
        st.rulePixels = ruleMask->pixelBytes();
        st.ruleWidth = ruleMask->width;
        st.position = source->rulePosition;
        st.vagueness = source->ruleVagueness;
    } else {
        st.kind = DrawStep::Kind::Blend;
        st.blend = (alpha ? g_BlendKernels.alpha : g_BlendKernels.plain)[index];
    }
    return 1;
}

// The rule ramp of a layer as a copy of its own.
std::array<int32_t, 256> RampOf(const CgLayer* source) {
    BuildAlphaRamp(source->opacity, source->rulePosition, source->ruleVagueness);
    std::array<int32_t, 256> ramp;
    std::copy(g_AlphaRamp, g_AlphaRamp + 256, ramp.begin());
    return ramp;
}

int PostBlit(int32_t code, CgLayer* target, CgLayer* source, CgLayer* ruleMask, const BlitSpans& s) {
    DrawStep step;
    const int made = MakeBlitStep(code, target, source, ruleMask, s, &step);
    if (made <= 0) return made;
    DrawBatch batch;
    if (step.kind == DrawStep::Kind::Rule) {
        batch.ramps.push_back(RampOf(source));
        step.ramp = 0;
    }
    batch.Add(step);
    RunBatch(batch);
    return 0;
}

int QueueBlit(DrawBatch& batch, int32_t code, CgLayer* target, CgLayer* source, CgLayer* ruleMask,
              const BlitSpans& s) {
    DrawStep step;
    const int made = MakeBlitStep(code, target, source, ruleMask, s, &step);
    if (made <= 0) return made;
    if (step.kind == DrawStep::Kind::Rule) {
        batch.ramps.push_back(RampOf(source));
        step.ramp = batch.ramps.size() - 1;
    }
    batch.Add(step);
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
    DrawBatch* batch = nullptr;    // window mode: the whole window's steps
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

// Steps of one drawn layer after its visible part is known: rule, adjusted copy and the step.
int DrawLayer(DrawBatch& batch, ObjectNode* node, CgLayer* c, CgLayer* target, const BlitSpans& spans) {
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
    const int32_t code = c->hasAlpha ? (rule ? kJobBlendRuleAlphaRows : kJobBlendAlphaRows)
                                     : (rule ? kJobBlendRuleRows : kJobBlendRows);
    return QueueBlit(batch, code, target, c, rule ? mask : nullptr, spans);
}

int ComposeInto(const Composition& k, ObjectNode* n, int depth, int64_t ox, int64_t oy, Area area);

// Window mode draws every level into the window's batch; in canvas mode each level is a target of
// its own, finished before its parent draws it.
int Compose(const Composition& k, ObjectNode* n, int depth, int64_t ox, int64_t oy, Area area) {
    if (k.windowMode && k.batch) return ComposeInto(k, n, depth, ox, oy, area);
    DrawBatch batch;
    BatchRun run{batch};
    Composition level = k;
    level.batch = &batch;
    return ComposeInto(level, n, depth, ox, oy, area);
}

int ComposeInto(const Composition& k, ObjectNode* n, int depth, int64_t ox, int64_t oy, Area area) {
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
            DrawStep clear;
            clear.kind = DrawStep::Kind::Clear;
            clear.target = target->pixelBytes();
            clear.targetWidth = target->width;
            clear.destX = r.x0;
            clear.destY = r.y0;
            clear.width = r.x1 - r.x0 + 1;
            clear.height = r.y1 - r.y0 + 1;
            k.batch->Add(clear);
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
        if (DrawLayer(*k.batch, child, c, target, spans) != 0) return -1;
    }
    return 0;
}

CgLayer* WindowLayerSetRecord(int index) {
    if (index < 0 || index >= kComposeWindowCount || !g_Hooks.windowLayerSet) return nullptr;
    return NodeLayer(g_Hooks.windowLayerSet(index));
}

}  // namespace

void RegisterCompositorJobs() {
    RegisterWorkerJob(kJobComposeBands, JobComposeBands);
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
