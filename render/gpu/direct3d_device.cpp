// The renderer's device: creation with its fall-backs and checks, the fixed states and objects,
// recreation after a loss, and release.
#include <string_view>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/settings.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/gpu/gpu_renderer.h"
#include "render/presentation.h"
#include "render/render_state.h"

// Brings up the renderer's device and its fixed objects in one ordered chain, recreates them after
// a loss, and tears them down. InitDirect3D runs CreateD3DObjects (render system, display-mode
// check, device, back buffer, read-back surface), then the driver hook, the caps check, the two
// full-size textures, the vertex-declaration flag and the effect flag; a nonzero result at a step
// stops the chain. All state lives in g_D3D and the byte switches, so ReleaseDirect3D and
// ResetDevice work on the same objects the creators filled. ApplyDrawingSettings sets the switches
// from the engine settings, and the hook wrappers forward to g_EmoteHooks only when its available
// callback says yes.
uint8_t g_GpuEnabled = 0;
// Set to 1 by the window procedure's requestDeviceReset hook and consumed by RenderFrameGpu, which
// recreates the device on its next frame.
uint8_t g_DeviceResetRequest = 0;
// Derived from the drawing method in ApplyDrawingSettings and zeroed by
// FallBackToProcessorDrawing.
uint8_t g_PresentFilter = 0;
// The format of the render, screen-shot and off-screen textures; ApplyDrawingSettings switches it
// to the 16-bit format when the settings ask for it.
int32_t g_TextureFormat = D3DFMT_A8R8G8B8;
// Keeps the header's 256 x 256 defaults until CheckDeviceCaps copies the device's limits in.
TextureSize g_MaxTextureSize;
Direct3DObjects g_D3D;

namespace {

// A reported pixel-shader version below this, e.g. 14, makes CheckDeviceCaps return 1, the
// processor-drawing result.
constexpr int kPixelShaderNeeded = 20;  // 2.0
// Index into g_EngineSettings.raw that ApplyDrawingSettings reads the drawing method from.
constexpr int kDrawingMethodSetting = 8;  // engine settings integer

// "GPU描画が出来ませんでした。CPU描画に移行します。"
constexpr std::string_view kGpuFallBack =
    "GPU\x95`\x89\xe6\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""BCPU\x95`\x89\xe6"
    "\x82\xc9\x88\xda\x8ds\x82\xb5\x82\xdc\x82\xb7\x81""B";
// "[DX]オブジェクトを生成できませんでした。"
constexpr std::string_view kNoSystemObject =
    "[DX]\x83I\x83u\x83W\x83""F\x83N\x83g\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82"
    "\xb5\x82\xbd\x81""B";
// "[DX]現在のディスプレイモードを取得できませんでした。(DispNo.%d)"
constexpr std::string_view kNoDisplayMode =
    "[DX]\x8c\xbb\x8d\xdd\x82\xcc\x83""f\x83""B\x83X\x83v\x83\x8c\x83""C\x83\x82\x81[\x83h\x82\xf0\x8e\xe6\x93\xbe\x82"
    "\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B(DispNo.%d)";
// "バックバッファサーフェス取得に失敗しました。"
constexpr std::string_view kNoBackBuffer =
    "\x83o\x83""b\x83N\x83o\x83""b\x83t\x83@\x83T\x81[\x83t\x83""F\x83X\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94s\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x81""B";
// "オフスクリーンサーフェスを生成できませんでした。"
constexpr std::string_view kNoOffscreenSurface =
    "\x83I\x83t\x83X\x83N\x83\x8a\x81[\x83\x93\x83T\x81[\x83t\x83""F\x83X\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82"
    "\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B";
// "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。"
constexpr std::string_view kNoDevice =
    "[Direct3D\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[]Direct3D\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc9\x8e\xb8\x94s"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81""B";
// "環境チェック"
constexpr std::string_view kCapsCaption = "\x8a\xc2\x8b\xab\x83`\x83""F\x83""b\x83N";
// "ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。\r\nビデオカードが推奨スペック(※DirectX9.0 に対応した
// AGP/PCI-E接続ビデオカード、もしくはチップセット)を\r\n満たしていない可能性があります。\r\n\r\n[エンジン設定.exe]を
// 起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n起動し直していただければ動作いたします。"
constexpr std::string_view kNoPixelShader =
    "\x83r\x83""f\x83I\x83J\x81[\x83h\x82\xc9\x83s\x83N\x83Z\x83\x8b\x83V\x83""F\x81[\x83_ 2.0\x88\xc8\x8d~ \x82\xaa\x8e"
    "\xc0\x91\x95\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81""B\r\n\x83r\x83""f\x83I\x83J\x81[\x83h\x82"
    "\xaa\x90\x84\x8f\xa7\x83X\x83y\x83""b\x83N(\x81\xa6""DirectX9.0 \x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xbd""AGP/PCI-E"
    "\x90\xda\x91\xb1\x83r\x83""f\x83I\x83J\x81[\x83h\x81""A\x82\xe0\x82\xb5\x82\xad\x82\xcd\x83`\x83""b\x83v\x83Z\x83"
    "\x62\x83g)\x82\xf0\r\n\x96\x9e\x82\xbd\x82\xb5\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x89\xc2\x94\\\x90\xab\x82\xaa\x82"
    "\xa0\x82\xe8\x82\xdc\x82\xb7\x81""B\r\n\r\n[\x83G\x83\x93\x83W\x83\x93\x90\xdd\x92\xe8.exe]\x82\xf0\x8bN\x93\xae"
    "\x82\xb5\x82\xc4\x92\xb8\x82\xab\x81""A\x83Q\x81[\x83\x80\x89\xe6\x96\xca\x82\xcc\x95`\x89\xe6\x95\xfb\x96@\x82\xcc"
    "\x8d\x80\x96\xda\x82\xf0\x81y CPU(\x83o\x83""C\x83\x8a\x83j\x83""A) \x81z\x82\xc9\x83Z\x83""b\x83g\x82\xb5\x82\xc4"
    "\r\n\x8bN\x93\xae\x82\xb5\x92\xbc\x82\xb5\x82\xc4\x82\xa2\x82\xbd\x82\xbe\x82\xaf\x82\xea\x82\xce\x93\xae\x8d\xec"
    "\x82\xa2\x82\xbd\x82\xb5\x82\xdc\x82\xb7\x81""B";
// "Render テクスチャを生成できませんでした。"
constexpr std::string_view kNoRenderTexture =
    "Render \x83""e\x83N\x83X\x83`\x83\x83\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82"
    "\xb5\x82\xbd\x81""B";
// "GetSS テクスチャを生成できませんでした。"
constexpr std::string_view kNoScreenShotTexture =
    "GetSS \x83""e\x83N\x83X\x83`\x83\x83\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82"
    "\xb5\x82\xbd\x81""B";
// "[エラー] Shader Init Error."
constexpr std::string_view kShaderInitError = "[\x83G\x83\x89\x81[] Shader Init Error.";
// "指定されたテクニック名が見つかりませんでした。"
constexpr std::string_view kNoTechnique =
    "\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83""e\x83N\x83j\x83""b\x83N\x96\xbc\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B";
constexpr std::string_view kErrorCaption = "\x83G\x83\x89\x81[";  // "エラー"

// Set only through SetEmoteRuntimeStandIn; lets EmoteRuntimeLoaded report true even when the hooks
// do not.
bool g_EmoteRuntimeStandIn = false;
// Copied whole by SetEmoteRendererHooks; each member is null-checked before it is called, and the
// available member gates all the others.
EmoteRendererHooks g_EmoteHooks;

// Walks depth-first over every descendant of node, releasing the tiles of each one that has a
// layer; a null node does nothing.
void ReleaseTreeTextures(ObjectNode* node) {
    for (ObjectNode* child = node ? node->firstChild : nullptr; child; child = child->nextSibling) {
        if (CgLayer* l = NodeLayer(child)) ReleaseLayerTextures(l);
        ReleaseTreeTextures(child);
    }
}

// Null when window 0 does not exist.
ObjectNode* Window0LayerSet() { return g_ScreenWindows[0] ? g_ScreenWindows[0]->layerSet : nullptr; }

}  // namespace

// The back buffer takes window 0's logical size, or 0 x 0 without window 0, in the fixed 32-bit
// format, always windowed. CreateD3DObjects sizes the read-back surface and SetDefaultRenderStates
// the two textures from these same values.
void InitPresentParameters() {
    PresentParameters p;
    const ScreenWindow* w = g_ScreenWindows[0];
    p.backBufferWidth = w ? w->logicalWidth : 0;
    p.backBufferHeight = w ? w->logicalHeight : 0;
    p.backBufferFormat = g_BackBufferFormat;
    p.windowed = true;
    g_D3D.presentParams = p;
}

int CreateD3DDevice(int adapter) {
    InitPresentParameters();
    // Tried from the most capable mode down; the first device the render system creates is kept.
    const VertexProcessing tries[] = {VertexProcessing::kHardware, VertexProcessing::kMixed,
                                      VertexProcessing::kSoftware};
    for (VertexProcessing vp : tries) {
        // deviceOption 1 skips hardware vertex processing, so creation starts at mixed.
        if (vp == VertexProcessing::kHardware && g_EngineSettings.deviceOption == 1) continue;
        if (g_D3D.d3d->CreateDevice(adapter, vp, g_D3D.presentParams, &g_D3D.device) == D3D_OK) {
            g_D3D.device->SetBandCount(g_SystemInfo.workerCount);  // as many row bands as workers
            return 0;
        }
    }
    // All modes failed: the render system is dropped as well, and -1 makes CreateD3DObjects fail,
    // which InitDirect3D turns into the fall-back result 1.
    ShowMessage("", kNoDevice);
    g_D3D.d3d.reset();
    return -1;
}

// Returns 0, or -1 after its message. The display-mode query is given null outputs; only its
// result decides whether the adapter is usable.
int CreateD3DObjects() {
    // One adapter serves every monitor here.
    const int adapter = 0;
    g_D3D.d3d = RenderSystem::Create();
    if (!g_D3D.d3d) {
        ShowMessage("", kNoSystemObject);
        return -1;
    }
    if (g_D3D.d3d->GetAdapterDisplayMode(adapter, nullptr, nullptr, nullptr) != D3D_OK) {
        g_D3D.d3d.reset();
        ShowMessage("", kNoDisplayMode, adapter);
        return -1;
    }
    if (CreateD3DDevice(adapter) != 0) return -1;
    // A fault flag set on the render device takes this failure path before the back buffer is
    // read.
    if (GetRenderDeviceFaults().failBackBuffer) {
        ShowMessage(kErrorCaption, kNoBackBuffer);
        return -1;
    }
    // A plain pointer into the device; ReleaseDirect3D only nulls it and never frees it.
    g_D3D.backBuffer = g_D3D.device->BackBuffer();
    // The read-back staging surface that ReadBackBuffer copies through, the same size and format
    // as the back buffer.
    g_D3D.offscreenLayer = g_D3D.device->CreateOffscreenPlainSurface(
        g_D3D.presentParams.backBufferWidth, g_D3D.presentParams.backBufferHeight, g_BackBufferFormat);
    if (!g_D3D.offscreenLayer) {
        ShowMessage(kErrorCaption, kNoOffscreenSurface);
        return -1;
    }
    return 0;
}

// Does its checks once per program: capsChecked is never cleared by ReleaseDirect3D, so a
// recreated device is not checked again and g_MaxTextureSize keeps the first device's limits.
// Returns 1 when the pixel-shader version is too low, which InitDirect3D turns into the fall-back
// result.
int CheckDeviceCaps() {
    if (g_D3D.capsChecked) return 0;
    g_D3D.capsChecked = true;
    const RenderDeviceCaps& caps = g_D3D.device->Caps();
    DebugTrace("", "AvailableTextureMem = %d", static_cast<int64_t>(caps.availableTextureMemory));
    g_MaxTextureSize.width = caps.maxTextureWidth;
    g_MaxTextureSize.height = caps.maxTextureHeight;
    if (caps.pixelShaderVersion < kPixelShaderNeeded) {
        ShowMessage(kCapsCaption, kNoPixelShader);
        return 1;
    }
    return 0;
}

// Sets the default blend state and creates the two back-buffer-size render textures; a failure
// shows its message and returns -1, on which InitDirect3D drops the device and render system and
// reports -1, quit.
int SetDefaultRenderStates() {
    RenderDevice& d = *g_D3D.device;
    BlendState blend;  // alpha blending on; no culling, depth or lighting exist on this device
    d.SetBlendState(blend);
    const int32_t w = g_D3D.presentParams.backBufferWidth, h = g_D3D.presentParams.backBufferHeight;
    g_D3D.renderTexture = d.CreateTexture(w, h, g_TextureFormat, true);
    if (!g_D3D.renderTexture) {
        ShowMessage("", kNoRenderTexture);
        return -1;
    }
    g_D3D.screenShotTexture = d.CreateTexture(w, h, g_TextureFormat, true);
    if (!g_D3D.screenShotTexture) {
        ShowMessage("", kNoScreenShotTexture);
        return -1;
    }
    // Samplers always clamp on this device. The white and black textures are plain colours the
    // texture stages take as constants.
    g_D3D.plainTextures = g_GpuEnabled != 0;
    return 0;
}

// Only sets the flag that ReleaseDirect3D clears; it cannot fail.
int CreateQuadVertexDeclaration() {
    g_D3D.vertexDeclaration = true;
    return 0;
}

// Either fault flag fails with its own message; otherwise the effect flag is set, without which
// DrawLayerQuad uses no effect passes.
int CreateShaderEffect() {
    const RenderDeviceFaults& f = GetRenderDeviceFaults();
    if (f.failEffect) {
        ShowMessage("", kShaderInitError);
        return -1;
    }
    if (f.failTechnique) {
        ShowMessage("", kNoTechnique);
        return -1;
    }
    g_D3D.effect = true;
    return 0;
}

// The device must exist before the driver hook, the caps and the textures. 1 means fall back
// (objects, caps or effect failed); -1 means quit after a texture failure, with device and render
// system already dropped.
int InitDirect3D() {
    if (CreateD3DObjects() != 0) return 1;
    // The driver hook runs on the new device before the caps check, so it runs even when the caps
    // then fail.
    if (EmoteAvailable()) {
        EmoteResetTransforms();
        if (g_EmoteHooks.createDriver) g_EmoteHooks.createDriver();
    }
    if (CheckDeviceCaps() == 1) return 1;
    if (SetDefaultRenderStates() != 0) {
        g_D3D.device.reset();
        g_D3D.d3d.reset();
        return -1;
    }
    CreateQuadVertexDeclaration();
    if (CreateShaderEffect() != 0) return 1;
    return 0;
}

// Releases in dependency order: textures and surfaces before the device, the device before the
// render system. Layer tiles are walked only while g_GpuEnabled is set.
void ReleaseDirect3D() {
    if (g_GpuEnabled) {
        g_D3D.plainTextures = false;
        // Every layer's tiles: a texture layer outside window 0's set must not outlive its device.
        ReleaseTreeTextures(g_LayerTree.root);
    }
    g_D3D.effect = false;
    g_D3D.vertexDeclaration = false;
    g_D3D.renderTexture.reset();
    g_D3D.screenShotTexture.reset();
    g_D3D.offscreenTexture.reset();
    g_D3D.offscreenLayer.reset();
    g_D3D.backBuffer = nullptr;
    g_D3D.device.reset();
    g_D3D.d3d.reset();
}

// Device objects must already be released; this only sets the switches processor drawing needs.
void FallBackToProcessorDrawing() {
    g_PresentFilter = 0;
    g_SmoothScaling = 1;
    g_GpuEnabled = 0;
}

// Recreation is full: everything is released and InitDirect3D runs again. Any nonzero result turns
// the renderer off for the run and returns -1, after which RenderFrameGpu returns without drawing.
// On success the tiles of window 0's layers are uploaded again.
int ResetDevice() {
    g_D3D.offscreenTexture.reset();
    g_D3D.screenShotTexture.reset();
    g_D3D.renderTexture.reset();
    g_D3D.backBuffer = nullptr;
    ReleaseDirect3D();
    if (InitDirect3D() != 0) {
        ReleaseDirect3D();
        FallBackToProcessorDrawing();
        ShowMessage("", kGpuFallBack);
        return -1;
    }
    ObjectNode* set = Window0LayerSet();
    const CgLayer* setLayer = NodeLayer(set);
    // Without window 0's layer set or its pixels there is nothing to upload; the device is still
    // recreated.
    if (!setLayer || !setLayer->pixelBytes()) return 0;
    // A failed upload leaves that layer without tiles; the others are still uploaded.
    for (ObjectNode* child = set->firstChild; child; child = child->nextSibling) {
        // Group children are rebuilt through RebuildTreeTextures in its upload mode rather than
        // uploaded here.
        if (child->group) {
            RebuildTreeTextures(child, 2);
            continue;
        }
        CgLayer* c = NodeLayer(child);
        // Layers drawn by the processor have no tiles to restore.
        if (!c || c->drawKind() == kDrawProcessor) continue;
        // The first texture layer without pixels ends the walk, so its later siblings are not
        // uploaded.
        if (!c->pixelBytes()) break;
        // Reuses the option and tile limits that UploadLayerTexture stored in the layer at its
        // first upload.
        UploadLayerTexture(c, c->texture.uploadOption, c->texture.tileWidth, c->texture.tileHeight);
    }
    return 0;
}

void SetEmoteRuntimeStandIn(bool loaded) { g_EmoteRuntimeStandIn = loaded; }
bool EmoteRuntimeLoaded() { return g_EmoteRuntimeStandIn || EmoteAvailable(); }

void SetEmoteRendererHooks(const EmoteRendererHooks& hooks) { g_EmoteHooks = hooks; }
// Needs a non-null available member that returns true.
bool EmoteAvailable() { return g_EmoteHooks.available && g_EmoteHooks.available(); }
void EmoteResetTransforms() {
    if (EmoteAvailable() && g_EmoteHooks.resetTransforms) g_EmoteHooks.resetTransforms();
}
void EmoteReleasePlayers() {
    if (EmoteAvailable() && g_EmoteHooks.releasePlayers) g_EmoteHooks.releasePlayers();
}
void EmoteDrawCharacter(CgLayer* layer, RenderSurface* target) {
    if (EmoteAvailable() && g_EmoteHooks.drawCharacter) g_EmoteHooks.drawCharacter(layer, target);
}

void SwitchOnDirect3DDrawingForEmote() {
    if (!EmoteRuntimeLoaded()) return;
    g_GpuEnabled = 1;
    g_EngineSettings.gpuPresentation = false;
    // Smoothing above 1 is lowered to 1, e.g. 2 becomes 1; 0 and 1 are kept.
    if (g_SmoothScaling > 1) g_SmoothScaling = 1;
    g_EngineSettings.fullScreenResolution = 0;
}

void ApplyDrawingSettings() {
    // Drawing methods 0..3 choose filters 3..0; other values keep none.
    const int32_t method = g_EngineSettings.raw[kDrawingMethodSetting];
    // Example: method 0 gives filter 3, method 3 gives 0, and method 4 or -1 gives 0.
    g_PresentFilter = method >= 0 && method <= 3 ? static_cast<uint8_t>(3 - method) : 0;
    g_SmoothScaling = static_cast<uint8_t>(g_EngineSettings.smoothing);
    // Any textureFormat other than kTextureFormatA4R4G4B4 gives 32-bit textures.
    g_TextureFormat = g_EngineSettings.textureFormat == kTextureFormatA4R4G4B4 ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8;
    g_GpuEnabled = 0;  // only the E-mote runtime switches it on
    g_GpuOffscreen = 0;
    // Drops any pending reset request, so the first frame does not rebuild the device for it.
    g_DeviceResetRequest = 0;
}
