// The render device: a software stand-in for the graphics-card interface the renderer was written
// against. It keeps textures, render targets and system-memory surfaces as 32-bit BGRA pixels,
// draws pre-transformed quads (two triangles of a strip) with bilinear or point sampling clamped to
// the texture, the texture-stage combinations and blend states the renderer uses, and the renderer's
// two effect passes (cross-fade and rule reveal) written here in C++.
//
// Arithmetic is fixed point and deterministic: vertex positions snap to 1/256 pixel, coverage uses
// edge functions with the top-left rule, texel coordinates are 16.16 fixed point from an affine map
// per triangle, and every channel product rounds the same way. An unscaled, unrotated quad at an
// integer position whose corners sit half a pixel to the top-left (as the renderer places them)
// copies its texture exactly.
//
// The same device serves real and headless runs: there is no display to reach. Tests install faults
// (a failing creation step, a lost device, low capabilities, a failing texture) with
// SetRenderDeviceFaults.
//
// Threads: a device and its objects are used by one thread at a time.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/render_device/render_matrix.h"

// Result codes (the values of the interface the renderer's checks were written against).
constexpr int32_t D3D_OK = 0;
constexpr int32_t D3DERR_NOTAVAILABLE = static_cast<int32_t>(0x8876086Au);
constexpr int32_t D3DERR_DEVICELOST = static_cast<int32_t>(0x88760868u);
constexpr int32_t D3DERR_DEVICENOTRESET = static_cast<int32_t>(0x88760869u);
constexpr int32_t D3DERR_INVALIDCALL = static_cast<int32_t>(0x8876086Cu);
constexpr int32_t D3DERR_OUTOFVIDEOMEMORY = static_cast<int32_t>(0x8876017Cu);

// Pixel formats.
constexpr int32_t D3DFMT_A8R8G8B8 = 21;
constexpr int32_t D3DFMT_A4R4G4B4 = 26;

constexpr int kRenderStages = 2;      // texture stages the renderer sets
constexpr int kQuadTexCoordSets = 8;  // coordinate pairs of a quad vertex

enum class VertexProcessing : uint8_t { kHardware = 0, kMixed = 1, kSoftware = 2 };

// A picture held by the device: a texture level, a render target, a back buffer or a system-memory
// surface. Pixels are 32-bit BGRA in memory (0xAARRGGBB as a value), rows of width pixels. A
// 16-bit surface keeps its 4-bit channels widened to 8 bits (v x 17).
struct RenderSurface {
    int32_t width = 0, height = 0;
    int32_t format = D3DFMT_A8R8G8B8;
    bool renderTarget = false;
    bool systemMemory = false;
    std::vector<uint32_t> pixels;
};

// A texture of one level.
struct RenderTexture {
    RenderSurface level0;
};

// The pre-transformed vertex of a quad: position with rhw, diffuse colour (0xAARRGGBB) and eight
// texture-coordinate pairs; 84 bytes as the vertex declaration describes it.
struct QuadVertex {
    float x = 0, y = 0, z = 0, rhw = 1;
    uint32_t diffuse = 0;
    float uv[kQuadTexCoordSets][2] = {};
};
static_assert(sizeof(QuadVertex) == 84);

// Texture-stage operations (colour or alpha) the renderer combines.
enum class StageOp : uint8_t {
    kDisable,                 // this stage and those after it pass the current value through
    kSelectTexture,           // the stage's texture (without one bound: the current value)
    kSelectCurrent,           // the result of the stage before
    kModulateTextureDiffuse,  // texture x diffuse colour
    kModulateTextureFactor,   // texture x texture factor
    kBlendCurrentAlpha,       // current x current alpha + constant x (1 - current alpha)
};

struct TextureStageState {
    StageOp colour = StageOp::kDisable;
    StageOp alpha = StageOp::kDisable;
    uint32_t constant = 0;  // the second argument of kBlendCurrentAlpha (a plain texture's colour)
};

// Blend factors and operations, numbered as the interface numbers them.
enum class BlendFactor : uint8_t {
    kZero = 1, kOne = 2, kSrcColor = 3, kInvSrcColor = 4, kSrcAlpha = 5, kInvSrcAlpha = 6,
    kDestAlpha = 7, kInvDestAlpha = 8, kDestColor = 9, kInvDestColor = 10,
};
enum class BlendOp : uint8_t { kAdd = 1, kSubtract = 2, kRevSubtract = 3, kMin = 4, kMax = 5 };

struct BlendState {
    bool enabled = true;
    BlendFactor source = BlendFactor::kSrcAlpha;
    BlendFactor destination = BlendFactor::kInvSrcAlpha;
    BlendOp operation = BlendOp::kAdd;
    // The alpha channel's own blend; without it alpha blends like the colours.
    bool separateAlpha = false;
    BlendFactor alphaSource = BlendFactor::kOne;
    BlendFactor alphaDestination = BlendFactor::kZero;
    BlendOp alphaOperation = BlendOp::kAdd;
};

// The effect: technique "QK_ShaderTest1" with its passes. Pass 0 cross-fades texture 1 with texture
// 2 and scales alpha; pass 1 reveals texture 1 through the red channel of texture 2 (the rule).
// Passes 2 and 3 (presentation filters) draw nothing here: no drawing path uses them.
struct EffectParameters {
    float alphaVal = 1.0f;  // QK_AlphaVal
    float fadeVal = 0.0f;   // QK_FadeVal
    float fadeVal2 = 0.0f;  // QK_FadeVal2
};
constexpr int kNoEffectPass = -1;
constexpr int kEffectPassCount = 4;

struct RenderDeviceCaps {
    int32_t maxTextureWidth = 8192, maxTextureHeight = 8192;
    int32_t pixelShaderVersion = 30;  // in tenths: 30 = 3.0
    uint64_t availableTextureMemory = uint64_t{512} << 20;
};

// Faults tests install. The default is a healthy device.
struct RenderDeviceFaults {
    bool failCreateSystem = false;        // the system object cannot be made
    bool failDisplayMode = false;         // the adapter's display mode cannot be read
    uint8_t failVertexProcessing = 0;     // bit (1 << mode): creating the device with it fails
    bool failBackBuffer = false;
    bool failOffscreenSurface = false;
    int32_t failTextureAfter = -1;        // textures that succeed before every later one fails; -1 none
    int32_t failRenderTargetAfter = -1;   // the same for render-target textures
    bool failEffect = false;
    bool failTechnique = false;
    // Devices made before these faults were installed answer D3DERR_DEVICENOTRESET to
    // TestCooperativeLevel (a display change lost them); devices made afterwards are healthy.
    bool deviceLost = false;
    RenderDeviceCaps caps;
};
void SetRenderDeviceFaults(const RenderDeviceFaults& faults);
const RenderDeviceFaults& GetRenderDeviceFaults();
// Devices and system objects made since the process started (for tests of recreation).
int64_t RenderDevicesCreated();

struct PresentParameters {
    int32_t backBufferWidth = 0, backBufferHeight = 0;
    int32_t backBufferFormat = D3DFMT_A8R8G8B8;
    bool windowed = true;
};

class RenderDevice;
class BandPool;

// What a queued quad draws with: the state when it was drawn.
struct QuadDrawState {
    const RenderTexture* textures[kRenderStages] = {};
    TextureStageState stages[kRenderStages];
    bool linear[kRenderStages] = {true, true};
    uint32_t textureFactor = 0xFFFFFFFFu;
    BlendState blend;
    int pass = kNoEffectPass;
    EffectParameters effect;
};
struct QueuedQuad {
    QuadDrawState state;
    QuadVertex vertices[4];
    std::array<uint32_t, 256> ruleFactor{};  // pass 1: the alpha factor for each rule red
};
// One band's row buffers.
struct RowScratch {
    std::vector<uint32_t> texels[kRenderStages];
    std::vector<uint32_t> shaded;
};

// The system object: adapters and device creation.
class RenderSystem {
public:
    // Null when the system object cannot be made.
    static std::unique_ptr<RenderSystem> Create();
    // D3D_OK, or D3DERR_NOTAVAILABLE; the mode's size and format.
    int32_t GetAdapterDisplayMode(int adapter, int32_t* width, int32_t* height, int32_t* format) const;
    // D3D_OK with *device set, or an error.
    int32_t CreateDevice(int adapter, VertexProcessing processing, const PresentParameters& params,
                         std::unique_ptr<RenderDevice>* device);
};

class RenderDevice {
public:
    explicit RenderDevice(const PresentParameters& params);

    int32_t TestCooperativeLevel() const;
    const RenderDeviceCaps& Caps() const { return caps_; }
    RenderSurface* BackBuffer() { return &backBuffer_; }

    // Textures of one level; render targets may be drawn into. Null (and *result set) on failure.
    std::unique_ptr<RenderTexture> CreateTexture(int32_t width, int32_t height, int32_t format, bool renderTarget,
                                                 int32_t* result = nullptr);
    std::unique_ptr<RenderSurface> CreateOffscreenPlainSurface(int32_t width, int32_t height, int32_t format,
                                                               int32_t* result = nullptr);

    int32_t SetRenderTarget(RenderSurface* surface);
    RenderSurface* RenderTarget() const { return target_; }
    // Fills the render target with colour (before the quads drawn after it).
    int32_t Clear(uint32_t colour);
    int32_t BeginScene();
    int32_t EndScene();
    bool InScene() const { return inScene_; }

    int32_t SetTexture(int stage, const RenderTexture* texture);
    int32_t SetTextureStageState(int stage, const TextureStageState& state);
    int32_t SetTextureFactor(uint32_t factor);
    int32_t SetBlendState(const BlendState& state);
    int32_t SetLinearFiltering(int stage, bool linear);

    // Effect passes: kNoEffectPass draws with the texture stages; 0 and 1 replace them.
    int32_t BeginEffectPass(int pass);
    int32_t SetEffectParameters(const EffectParameters& params);
    int32_t EndEffectPass();
    int ActiveEffectPass() const { return state_.pass; }

    // Draws a triangle strip of two triangles (four vertices) into the render target. Quads are
    // queued and drawn, in order, when the scene ends or the target changes.
    int32_t DrawQuadStrip(const QuadVertex vertices[4]);

    // Copies src into dst of the same size and format.
    static int32_t UpdateSurface(const RenderSurface& src, RenderSurface* dst);
    // Converts src into dst of the same size (box filter 1:1), to dst's format; a 16-bit destination
    // is quantised with error diffusion when dither is set, else rounded.
    static int32_t LoadSurfaceFromSurface(const RenderSurface& src, RenderSurface* dst, bool dither);
    // Copies a render target into a system-memory surface of the same size (what was drawn into it
    // so far included).
    int32_t GetRenderTargetData(const RenderSurface& src, RenderSurface* dst);

    // Draws what was queued (a clear, quads) into the render target now, so that its pixels may be
    // read or written directly.
    void Finish() { Flush(); }

    // Rows of the render target are drawn in this many bands at once (1: on the calling thread).
    // The picture does not depend on it.
    void SetBandCount(int bands);

    // The world, view and projection transforms. The renderer's quads are pre-transformed and ignore
    // them; they are kept for whoever else draws into the render target (an E-mote runtime).
    enum class TransformKind : uint8_t { kWorld = 0, kView = 1, kProjection = 2 };
    int32_t SetTransform(TransformKind kind, const Matrix4& matrix) {
        transforms_[static_cast<int>(kind)] = matrix;
        return D3D_OK;
    }
    const Matrix4& Transform(TransformKind kind) const { return transforms_[static_cast<int>(kind)]; }
    ~RenderDevice();

private:
    // Draws the quads queued since the scene began into the render target.
    void Flush();

    RenderDeviceCaps caps_;
    int64_t faultGeneration_ = 0;
    RenderSurface backBuffer_;
    RenderSurface* target_ = nullptr;
    bool inScene_ = false;
    QuadDrawState state_;
    std::vector<QueuedQuad> queue_;
    bool clearPending_ = false;
    uint32_t clearColour_ = 0;
    int bands_ = 1;
    std::unique_ptr<BandPool> pool_;
    std::vector<RowScratch> scratch_;  // per band
    Matrix4 transforms_[3];
};
