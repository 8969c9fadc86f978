// The software compositor: draws the layer tree into pictures on the processor, over the dirty
// rectangles of render/dirty_rect.h. Each frame composes every visible screen window's layer set
// into its canvas (window mode); a group given a canvas is composed into that canvas (canvas mode).
// Each target's drawn layers are steps of their blend modes' row kernels (render/blend_kernels.h),
// run as one job cut into row bands on the worker pool: each band draws every layer inside it. Tone and saturation are drawn from the layer's adjusted copy.
//
// Runs on the thread that runs frames; only the row bands run on the workers, and the poster waits
// for them, so nothing here is locked.
#pragma once
#include <cstdint>

#include "render/blit_spans.h"

struct CgLayer;
struct ObjectNode;

// Job codes of the blending rows.
constexpr int32_t kJobBlendRows = 101;
constexpr int32_t kJobBlendRuleRows = 102;
constexpr int32_t kJobBlendAlphaRows = 103;
constexpr int32_t kJobBlendRuleAlphaRows = 104;
// A composition target's steps drawn band by band: every layer of the band in one job.
constexpr int32_t kJobComposeBands = 105;

constexpr int kComposeWindowCount = 4;

// Start-up: registers the blending and scaling jobs with the worker pool (before the workers run
// them) and makes ComposeGroupCanvas the layer tree's group-canvas composer. Safe to call again.
void InitCompositor();

// Composes group node into a target. windowIndex >= 0 with canvasMode 0 (and a layer set for that
// window) is window mode: every layer below is drawn at its absolute position (ox, oy is the
// group's offset) straight into the window's layer-set canvas. Otherwise canvas mode: each group
// is composed into its own canvas, then drawn into its parent like a picture. The area (x0, y0)-
// (x1, y1) is in the group's own pixels. 0, or -1 after a reported error.
int ComposeNode(ObjectNode* node, int windowIndex, int depth, int64_t ox, int64_t oy, int64_t x0, int64_t y0,
                int64_t x1, int64_t y1, int canvasMode);

// InvalidateCgWhole's composer: the group's whole canvas in canvas mode.
int ComposeGroupCanvas(ObjectNode* group);

// What ComposeWindowFrame needs of a screen window (the windows module fills it).
struct ComposeWindowView {
    int index = 0;
    bool shown = false;
    ObjectNode* layerSet = nullptr;
    bool hasScreenPicture = false;
    uint8_t* presentPending = nullptr;  // set when the window shows a visible picture
};
// The frame's composition of one window: the quit flag, or -1 when the composition failed.
int ComposeWindowFrameView(const ComposeWindowView& window);

// Draws one layer's visible part into a target canvas (jobs 101..104; the rule mask, when given,
// is read at the source's position). The spans are those of ClipBlitSpans.
int PostBlitJob101(CgLayer* target, CgLayer* source, const BlitSpans& spans);
int PostBlitJob102(CgLayer* target, CgLayer* source, CgLayer* ruleMask, const BlitSpans& spans);
int PostBlitJob103(CgLayer* target, CgLayer* source, const BlitSpans& spans);
int PostBlitJob104(CgLayer* target, CgLayer* source, CgLayer* ruleMask, const BlitSpans& spans);

// Seams to the subsystems that land separately. Null members: the step does nothing.
struct CompositorHooks {
    // The layer-set node window i shows (window mode), or null.
    ObjectNode* (*windowLayerSet)(int index) = nullptr;
    // The number of the frame being drawn (the adjusted copies are made once per frame).
    uint64_t (*frameNumber)() = nullptr;
    // The Direct3D renderer: enabled (g_GpuEnabled), one frame (RenderFrameGpu), and whether the
    // frame went to the off-screen target (g_GpuOffscreen), in which case the processor composes
    // nothing for the main window.
    bool (*gpuEnabled)() = nullptr;
    void (*renderFrameGpu)() = nullptr;
    bool (*gpuOffscreen)() = nullptr;
};
void SetCompositorHooks(const CompositorHooks& hooks);
const CompositorHooks& GetCompositorHooks();

// The adjusted copy a layer is drawn from when its tone or saturation is not neutral: made from the
// pixels at most once per frame, and again whenever the tone, the saturation or the pixels changed.
// Null after a reported error (a width over 8192: 100010; no memory: 104030).
const uint8_t* AdjustedPixels(CgLayer* layer, uint64_t frame);
