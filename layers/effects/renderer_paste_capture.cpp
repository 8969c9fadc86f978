/*
 * Two Direct3D-backed layer operations, adapted to the operation command's handler signature and
 * registered under their selectors. Paste turns both nodes into layer records and rebuilds the
 * second layer's tiles from the first layer's picture. Capture draws the first layer into the top
 * surface of the screenshot texture and ends the scene. It then gives the second layer a new
 * picture block of window 0's logical size and reads that surface back into it. A later
 * ResetCgOperations drops both registrations.
 */
#include "layers/effects/renderer_paste_capture.h"

#include <string_view>

#include "core/errors/error_report.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_operation_command.h"
#include "render/dirty_rect.h"
#include "render/gpu/gpu_renderer.h"

namespace {

constexpr ErrorCode kErrorTooWide = 100010;
constexpr ErrorCode kErrorOutOfMemory = 104030;
// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
constexpr std::string_view kTooWideText =
    "\x82""b\x82""f\x83T\x83""C\x83Y\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81""BX=%d, Y=%d";

// The paste result is passed through, but RunEntry ignores it for this selector.
int RunPaste(const CgOperationCall& call) { return PasteSprite(call.source, call.output); }

// Capture reports failures only through traces and messages, so its handler always returns 0.
int RunCapture(const CgOperationCall& call) {
    CaptureRenderToCg(call.source, call.output);
    return 0;
}

}  // namespace

int PasteSprite(ObjectNode* first, ObjectNode* second) {
    CgLayer* source = NodeLayer(first);
    CgLayer* owner = NodeLayer(second);
    // A missing record or device returns 0, the same as success, and builds nothing.
    if (!source || !owner || !g_D3D.device) return 0;
    // The tiles are cut from the first layer's picture at the second layer's size, with the second
    // layer's kept limits; its existing tiles are replaced in place.
    if (CreateLayerTiles(owner, source, owner->width, owner->height, owner->texture.tileWidth,
                         owner->texture.tileHeight, true) != 0) {
        DebugTrace("", "QK_PASTESPRITE Error.");
        return -1;
    }
    return 0;
}

// EndEffect runs even without a device; a failed EndScene is only traced.
void EndCaptureScene() {
    EndEffect();
    if (g_D3D.device && g_D3D.device->EndScene() != D3D_OK) DebugTrace("", "D3D EndScene Error.");
}

void CaptureRenderToCg(ObjectNode* first, ObjectNode* second) {
    CgLayer* source = NodeLayer(first);
    CgLayer* out = NodeLayer(second);
    if (!source || !out) return;
    if (!g_D3D.device) {
        DebugTrace("", "QK_D3DDevice Error.");
        return;
    }
    if (!g_D3D.screenShotTexture) {
        DebugTrace("", "QK_BACKBUFFER Error.");
        return;
    }
    RenderDevice& d = *g_D3D.device;
    RenderSurface* surface = &g_D3D.screenShotTexture->level0;
    if (d.SetRenderTarget(surface) != D3D_OK) {
        DebugTrace("", "GETSS SetRenderTarget Error 1.");
        return;
    }
    ClearTarget();
    // A failed BeginScene is only traced; the layer is still drawn and the scene still ended.
    if (d.BeginScene() != D3D_OK) DebugTrace("", "D3D BeginScene Error.");
    // Linear filtering on every stage applies to the layer's scaled or rotated quad.
    for (int stage = 0; stage < kRenderStages; ++stage) d.SetLinearFiltering(stage, true);
    DrawLayerQuad(source, nullptr, nullptr, true, source->blendMode);
    EndCaptureScene();

    const ScreenWindow* w0 = g_ScreenWindows[0];
    // Without window 0 both sides are 0, which passes the width check below.
    const int32_t w = w0 ? w0->logicalWidth : 0, h = w0 ? w0->logicalHeight : 0;
    // A width above kMaxPictureSide shows the size message with both sides and reports 100010; the
    // output layer keeps its old picture.
    if (w > kMaxPictureSide) {
        ShowMessage("", kTooWideText, w, h);
        ShowError(kErrorTooWide, 1);
        return;
    }
    PixelBlock block = AllocPictureBlock(w, h);
    if (!block) {
        ShowErrorF(kErrorOutOfMemory, 1, "");
        return;
    }
    // The new block replaces the output's pixels and its area is marked before the read-back fills
    // it. The read-back comes after the scene has ended.
    ReplaceCgPixels(out, std::move(block), w, h);
    MarkLayerDirty(second);
    ReadBackBuffer(surface, out->pixels(), w, h);
}

void RegisterRendererOperations() {
    RegisterCgOperation(kOpPaste, RunPaste);
    RegisterCgOperation(kOpCapture, RunCapture);
}
