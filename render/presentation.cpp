/*
 * Shows a layer's picture in a window through backend hooks, by a direct copy, a backend stretch,
 * or scaling into the presentation buffer first. Until SetPresentationHooks installs hooks, Blit
 * does nothing and ThreadMode is false. PresentWindowCpu either blacks the window out or, when the
 * picture has changed, calls PresentFrame. PresentFrame picks the path from the display state and
 * g_SmoothScaling, and records the letterbox offsets it used.
 */
#include "render/presentation.h"

#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "render/scalers.h"

// 1 selects bilinear scaling and 0 nearest; it is read on every present, so a change applies to
// the next frame.
uint8_t g_SmoothScaling = 1;
// Centring offsets of the last full-screen or maximized main-window present; windowed main-window
// presents reset them to zero, other windows leave them alone.
LetterboxOffsets g_LetterboxOffsets;

namespace {

PresentationHooks g_Hooks;

// A black picture of one pixel: the backend stretches it over the client area.
constexpr uint32_t kBlackPixel = 0;

bool ThreadMode() { return g_Hooks.threadMode && g_Hooks.threadMode(); }

// A missing hook or a zero window handle skips the backend and reports false.
bool Blit(uint32_t window, const PresentBlit& blit) { return g_Hooks.blit && window != 0 && g_Hooks.blit(window, blit); }

PresentBlit WholePicture(const CgLayer* picture, int32_t x, int32_t y) {
    PresentBlit b;
    b.pixels = picture->pixelBytes();
    b.width = picture->width;
    b.height = picture->height;
    // Tightly packed four-byte pixels; callers widen the destination size when the backend should
    // stretch.
    b.stride = static_cast<size_t>(picture->width) * 4;
    b.destX = x;
    b.destY = y;
    b.destWidth = picture->width;
    b.destHeight = picture->height;
    return b;
}

PresentBlit Buffer(const PresentDisplay& d, int32_t x, int32_t y) {
    PresentBlit b;
    b.pixels = d.presentBuffer;
    b.width = b.destWidth = d.presentWidth;
    b.height = b.destHeight = d.presentHeight;
    b.stride = static_cast<size_t>(d.presentWidth) * 4;
    b.destX = x;
    b.destY = y;
    return b;
}

// The whole picture into the presentation buffer. The source rectangle is the picture in
// hundredths for bilinear, in whole pixels for nearest.
void ScaleIntoBuffer(const PresentDisplay& d, const CgLayer* picture, bool bilinear, bool presentTables) {
    const int32_t w = picture->width, h = picture->height;
    if (!bilinear) {
        ScaleNearest(d.presentBuffer, picture->pixelBytes(), 0, 0, w - 1, h - 1, w, h, d.presentWidth,
                     d.presentHeight);
        return;
    }
    // Bilinear corners are in hundredths: a 640 x 480 picture into 1280 x 720 gives x1h 63900, y1h
    // 47900, wh 128000, hh 72000.
    const int64_t x1h = int64_t{w - 1} * 100, y1h = int64_t{h - 1} * 100;
    const int64_t wh = int64_t{d.presentWidth} * 100, hh = int64_t{d.presentHeight} * 100;
    if (presentTables)
        ScaleBilinearForPresent(d.presentBuffer, picture->pixelBytes(), 0, 0, x1h, y1h, w, h, wh, hh);
    else
        ScaleBilinearByProcessor(d.presentBuffer, picture->pixelBytes(), 0, 0, x1h, y1h, w, h, wh, hh);
}

}  // namespace

void SetPresentationHooks(const PresentationHooks& hooks) { g_Hooks = hooks; }

PresentMethod PresentFrame(const PresentWindowView& window, const PresentDisplay& d, CgLayer* picture) {
    if (g_QuitFlag.load() || !picture || !picture->pixelBytes() || picture->width <= 0 || picture->height <= 0)
        return PresentMethod::kNothing;
    const DirtyRect& r = picture->dirty.presentRect;
    // The dirty rectangle is inclusive, so x1 below x0 means nothing changed.
    if (r.x1 - r.x0 + 1 <= 0 || r.y1 - r.y0 + 1 <= 0 || d.presentWidth <= 0 || d.presentHeight <= 0)
        return PresentMethod::kNothing;
    const int32_t px = static_cast<int32_t>(picture->x), py = static_cast<int32_t>(picture->y);

    // Secondary windows get the picture unscaled at its own position; the returned method names
    // the path taken, not whether the blit succeeded.
    if (window.index != 0) {
        Blit(window.window, WholePicture(picture, px, py));
        return PresentMethod::kDirect;
    }
    const bool canScale = d.presentBuffer != nullptr;
    if (d.fullScreen || d.maximized) {
        // Example: a 1920-wide client with a 1280-wide present area gives an x offset of 320.
        g_LetterboxOffsets = {(d.clientWidth - d.presentWidth) / 2, (d.clientHeight - d.presentHeight) / 2};
        const LetterboxOffsets o = g_LetterboxOffsets;
        // A maximized window outside full screen gets bilinear scaling whenever a buffer exists,
        // whatever g_SmoothScaling holds.
        if (canScale && ((d.scalingMode != 0 && g_SmoothScaling == 1) || (d.maximized && !d.fullScreen))) {
            ScaleIntoBuffer(d, picture, true, false);
            Blit(window.window, Buffer(d, o.x, o.y));
            return PresentMethod::kScaledBilinear;
        }
        if (canScale && d.scalingMode != 0 && g_SmoothScaling == 0) {
            ScaleIntoBuffer(d, picture, false, false);
            Blit(window.window, Buffer(d, o.x, o.y));
            return PresentMethod::kScaledNearest;
        }
        // Without a buffer or a scaling mode, the backend stretches the picture to the present
        // size.
        PresentBlit b = WholePicture(picture, o.x, o.y);
        b.destWidth = d.presentWidth;
        b.destHeight = d.presentHeight;
        Blit(window.window, b);
        return PresentMethod::kStretched;
    }
    g_LetterboxOffsets = {};
    if (picture->width == d.presentWidth && picture->height == d.presentHeight) {
        Blit(window.window, WholePicture(picture, px, py));
        return PresentMethod::kDirect;
    }
    if (!canScale) {
        PresentBlit b = WholePicture(picture, px, py);
        b.destWidth = d.presentWidth;
        b.destHeight = d.presentHeight;
        Blit(window.window, b);
        return PresentMethod::kStretched;
    }
    const bool bilinear = g_SmoothScaling == 1;
    // The table-based bilinear scaler is chosen only when the thread-mode hook reports true.
    ScaleIntoBuffer(d, picture, bilinear, ThreadMode());
    Blit(window.window, Buffer(d, px, py));
    return bilinear ? PresentMethod::kScaledBilinear : PresentMethod::kScaledNearest;
}

int PresentWindowCpu(const PresentWindowView& w, const PresentDisplay& d) {
    CgLayer* picture = w.layerSet ? NodeLayer(w.layerSet) : nullptr;
    const bool hidden = !w.shown || !w.layerSet || !w.hasScreenPicture || !picture || !picture->visible;
    if (hidden) {
        if (w.presentPending) *w.presentPending = 0;
        if (w.window != 0) {
            PresentBlit b;
            b.pixels = reinterpret_cast<const uint8_t*>(&kBlackPixel);
            b.width = b.height = 1;
            b.stride = 4;
            // Rounds down to a multiple of 4, then adds 4: 638 becomes 640 and 640 becomes 644.
            b.destWidth = (w.logicalWidth & ~3) + 4;
            b.destHeight = w.logicalHeight;
            Blit(w.window, b);
        }
        return g_QuitFlag.load();
    }
    if (picture->dirty.changed) {
        // Pending reads 1 only while this frame is being presented.
        if (w.presentPending) *w.presentPending = 1;
        // The window procedure's repaint: the backend has no invalidation, so present now.
        PresentFrame(w, d, picture);
        if (w.presentPending) *w.presentPending = 0;
    }
    return g_QuitFlag.load();
}
