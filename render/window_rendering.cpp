/*
 * Connects the screen windows to the compositor and the presentation. Each entry point takes a
 * window pointer, treats null as a no-op or as a quit-flag result, copies the window's fields and
 * the global display state into plain view structs, and delegates. InstallWindowRendering installs
 * hooks so the compositor and the presentation can reach window layer sets, the frame counter, the
 * thread mode and the platform blit. A repaint marks the whole canvas dirty and then presents it,
 * or falls back to the CPU present path that paints the window black.
 */
#include "render/window_rendering.h"

#include "core/system/engine_state.h"
#include "core/threads/frame_state.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_steps.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/window/window_system.h"
#include "render/compositor.h"
#include "render/dirty_rect.h"
#include "render/presentation.h"

namespace {

PresentWindowView ViewOf(ScreenWindow* w) {
    PresentWindowView v;
    v.index = w->index;
    v.window = w->windowHandle;
    v.shown = w->shown != 0;
    v.layerSet = w->layerSet;
    v.hasScreenPicture = w->screenPicture != nullptr;
    v.logicalWidth = w->logicalWidth;
    v.logicalHeight = w->logicalHeight;
    // A pointer into the window itself, so the presentation updates the window's pending flag in
    // place; the view is only valid while the window lives.
    v.presentPending = &w->presentPending;
    return v;
}

PresentDisplay DisplayOf() {
    PresentDisplay d;
    d.fullScreen = g_Display.fullScreen != 0;
    d.maximized = g_Display.maximized != 0;
    d.scalingMode = g_Display.scalingMode;
    d.clientWidth = g_Display.clientWidth;
    d.clientHeight = g_Display.clientHeight;
    d.presentWidth = g_Display.presentWidth;
    d.presentHeight = g_Display.presentHeight;
    // Borrowed from the display's owning pointer; the display keeps ownership.
    d.presentBuffer = g_Display.presentBuffer.get();
    return d;
}

bool BlitToWindow(uint32_t window, const PresentBlit& b) {
    PresentImage image;
    image.pixels = b.pixels;
    image.width = b.width;
    image.height = b.height;
    image.stride = b.stride;
    // The platform call's result is the blit's result.
    return PresentPlatformWindow(window, image, {b.destX, b.destY, b.destWidth, b.destHeight});
}

}  // namespace

void InstallWindowRendering() {
    InitCompositor();
    // Read-modify-write, so compositor hooks that are not set here keep their current values; the
    // window procedure hooks follow the same pattern.
    CompositorHooks c = GetCompositorHooks();
    c.windowLayerSet = [](int i) -> ObjectNode* {
        // An index out of range or an empty window slot gives null rather than indexing past the
        // array.
        return i >= 0 && i < kScreenWindowCount && g_ScreenWindows[i] ? g_ScreenWindows[i]->layerSet : nullptr;
    };
    c.frameNumber = [] { return g_FramePacing.frameCounter; };
    SetCompositorHooks(c);
    PresentationHooks p;
    p.blit = BlitToWindow;
    p.threadMode = [] { return g_ThreadMode; };
    SetPresentationHooks(p);
    WindowProcedureHooks w = GetWindowProcedureHooks();
    w.repaintWindow = RepaintWindowPicture;
    SetWindowProcedureHooks(w);
}

int ComposeWindowFrame(ScreenWindow* w) {
    // A null window reports only the quit flag, the same value a successful composition returns.
    if (!w) return g_QuitFlag.load();
    ComposeWindowView v;
    v.index = w->index;
    v.shown = w->shown != 0;
    v.layerSet = w->layerSet;
    v.hasScreenPicture = w->screenPicture != nullptr;
    v.presentPending = &w->presentPending;
    return ComposeWindowFrameView(v);
}

int PresentWindowCpu(ScreenWindow* w) {
    if (!w) return g_QuitFlag.load();
    return PresentWindowCpu(ViewOf(w), DisplayOf());
}

void PresentFrame(ScreenWindow* w, CgLayer* picture) {
    if (w) PresentFrame(ViewOf(w), DisplayOf(), picture);
}

void RepaintWindowPicture(ScreenWindow* w) {
    if (!w) return;
    CgLayer* canvas = NodeLayer(w->layerSet);
    if (canvas) {
        MarkWholeCanvas(canvas);
        // The present rectangle is set to the whole canvas as well, so the following present
        // covers every pixel.
        canvas->dirty.presentRect = DirtyRect::Whole(canvas->width, canvas->height);
    }
    const PresentWindowView view = ViewOf(w);
    // A hidden window, no screen picture, or a missing or invisible canvas all take the CPU path
    // instead of presenting the canvas.
    if (!view.shown || !view.hasScreenPicture || !canvas || !canvas->visible) {
        PresentWindowCpu(view, DisplayOf());  // paints it black
        return;
    }
    PresentFrame(view, DisplayOf(), canvas);
}
