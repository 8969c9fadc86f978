// The Direct3D renderer over the software render device: the device and its fixed objects (created
// at start-up, recreated when lost, released at shut-down), the texture tiles of texture layers, and
// the GPU frame that draws window 0's texture layers as quads and reads the result back into the
// capture layer, which the processor then composes like any picture.
//
// Everything here runs on the thread that runs frames; nothing is locked.
#pragma once
#include <cstdint>
#include <memory>

#include "core/system/system_switches.h"  // g_GpuOffscreen: window 0 is drawn into the off-screen target
#include "layers/cg_layer.h"
#include "platform/render_device/render_device.h"
#include "render/presentation.h"  // g_SmoothScaling

struct ObjectNode;

constexpr int kMaxTileColumns = 31;
constexpr int kMaxTileRows = 31;
constexpr int32_t kMinTileSide = 16;
constexpr int32_t kMaxTileSide = 8192;
constexpr int32_t kNarrowPictureTileWidth = 512;  // a picture narrower than this gets one tile this wide
constexpr int32_t kCapsDefaultTextureSide = 256;

// Switches (bytes, as scripts and the settings see them).
extern uint8_t g_GpuEnabled;          // the renderer is wanted and alive
extern uint8_t g_DeviceResetRequest;  // the next GPU frame recreates the device
extern uint8_t g_PresentFilter;       // 0..3
extern int32_t g_TextureFormat;       // D3DFMT_A8R8G8B8, or D3DFMT_A4R4G4B4 for 16-bit textures
constexpr int32_t g_BackBufferFormat = D3DFMT_A8R8G8B8;

struct TextureSize {
    int32_t width = kCapsDefaultTextureSide, height = kCapsDefaultTextureSide;
};
extern TextureSize g_MaxTextureSize;  // the device's limit, 256 x 256 until the caps are read

// The renderer's device objects.
struct Direct3DObjects {
    std::unique_ptr<RenderSystem> d3d;             // g_pD3D
    std::unique_ptr<RenderDevice> device;          // QK_D3DDevice
    PresentParameters presentParams;               // g_PresentParams
    RenderSurface* backBuffer = nullptr;           // QK_BACKBUFFER
    std::unique_ptr<RenderSurface> offscreenLayer; // QK_OffSuf_LAYER: read-back staging
    std::unique_ptr<RenderTexture> renderTexture;      // "Render"
    std::unique_ptr<RenderTexture> screenShotTexture;  // "GetSS": the capture's target
    std::unique_ptr<RenderTexture> offscreenTexture;   // window 0's target with g_GpuOffscreen
    bool plainTextures = false;      // the white and black plain textures are available
    bool vertexDeclaration = false;
    bool effect = false;             // g_lpEffect with its technique
    bool capsChecked = false;        // CheckDeviceCaps did its work (once per program)
};
extern Direct3DObjects g_D3D;

// A texture tile as a layer owns it.
struct TextureTile final : LayerResource {
    std::unique_ptr<RenderTexture> texture;
};
// The texture of tile i of layer, or null.
RenderTexture* LayerTile(const CgLayer* layer, int index);

// ---- Device (start-up, recreation, shut-down) ----

// 0 renderer ready, 1 fall back to processor drawing, -1 quit.
int InitDirect3D();
int CreateD3DObjects();
int CreateD3DDevice(int adapter);
void InitPresentParameters();
int CheckDeviceCaps();
int SetDefaultRenderStates();
int CreateQuadVertexDeclaration();
int CreateShaderEffect();
// Releases every device object (and the tiles of every layer) and zeroes the pointers.
void ReleaseDirect3D();
// Full recreation with the textures of window 0's layers uploaded again. 0, or -1: the renderer is
// off for the rest of the run (after the fall-back message).
int ResetDevice();
// The start-up fall-back: processor presentation, smoothing on, the renderer off.
void FallBackToProcessorDrawing();

// ---- Texture tiles ----

// Keeps option and limits in the layer and builds its tiles (keep existing 0). 0 or -1.
int UploadLayerTexture(CgLayer* layer, int32_t option, int32_t maxTileWidth, int32_t maxTileHeight);
// Cuts source's picture (width x height of it) into tiles owned by owner. Unless keepExisting, the
// owner's tiles are released first. 0 or -1 (after its message).
int CreateLayerTiles(CgLayer* owner, const CgLayer* source, int32_t width, int32_t height, int32_t maxTileWidth,
                     int32_t maxTileHeight, bool keepExisting);
void ReleaseLayerTextures(CgLayer* layer);
// Over the children of node: mode 1 releases the tiles of layers drawn by the renderer, mode 2 uploads
// them again. 0, or -1 at the first failed upload.
int RebuildTreeTextures(ObjectNode* node, int mode);

// ---- Drawing ----

int RenderFrameGpu();
int DrawTreeGpu(ObjectNode* node);
// Draws every tile of layer; 0, or -1 when a texture, a state or the draw fails.
int DrawLayerQuad(CgLayer* layer, CgLayer* rule, CgLayer* second, bool opacityOn, int blendMode);
void ClearTarget();
void EndEffect();
// Copies a render target into pixels of width x height (stride width x 4).
void ReadBackBuffer(RenderSurface* surface, uint32_t* pixels, int32_t width, int32_t height);

// ---- Start-up wiring ----

// Stands for the E-mote runtime until it lands: when set, loading the E-mote libraries switches
// Direct3D drawing on. Off by default, so drawing stays on the processor.
void SetEmoteRuntimeStandIn(bool loaded);
bool EmoteRuntimeLoaded();

// What the renderer asks of E-mote support (the characters' players). Null members: no E-mote
// support, and E-mote layers are drawn like texture layers.
struct EmoteRendererHooks {
    bool (*available)() = nullptr;       // the E-mote libraries are loaded
    void (*createDriver)() = nullptr;    // make the runtime's driver on the new device
    void (*resetTransforms)() = nullptr;
    void (*releasePlayers)() = nullptr;  // before the device is recreated
    // Renders the character of layer into target (its tile, cleared to 0x808080 and made the render
    // target): position, scale, rotation and pending time step as the layer's fields say.
    void (*drawCharacter)(CgLayer* layer, RenderSurface* target) = nullptr;
};
void SetEmoteRendererHooks(const EmoteRendererHooks& hooks);
bool EmoteAvailable();
void EmoteResetTransforms();
void EmoteReleasePlayers();
void EmoteDrawCharacter(CgLayer* layer, RenderSurface* target);
// Loading the E-mote libraries: with the runtime there, Direct3D drawing is switched on, card
// presentation stays off, smoothing is at most 1 and the full-screen resolution search is off.
void SwitchOnDirect3DDrawingForEmote();
// Applies the drawing method and texture settings of the engine settings.
void ApplyDrawingSettings();
// Installs the renderer's hooks into the compositor, the layer command and the window procedure, and
// registers the paste and capture operations.
void InstallGpuRenderer();
