// The GPU frame: window 0's texture layers drawn as quads, tile by tile, with each blend mode's
// states, and the result read back into the capture layer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/gpu/gpu_renderer.h"
#include "render/render_state.h"

namespace {

// Draws window 0's layer tree with the device each frame and reads the picture back into the
// capture layer. RenderFrameGpu first handles a lost device or a queued reset request by
// recreating the device at most twice, then picks the back buffer or the off-screen texture as
// target, clears it and walks the tree with DrawTreeGpu. Each drawable layer goes to
// DrawLayerQuad, which sets its blend mode's stage and blend states from StatesFor, begins an
// effect pass for a rule mask or a second layer when there is one, and draws one rotated, scaled
// quad per texture tile. g_EffectBegun is set at frame start and cleared by EndEffect.
constexpr int kMaxRebuildsPerFrame = 2;  // a device that is lost again at once waits for the next frame
// pi / 180; yaw, pitch and roll arrive in 1/100 degree, so 9000 becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.0174532924f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
// The colour a character tile is cleared to before drawCharacter renders into it; its alpha byte
// is 0.
constexpr uint32_t kEmoteBackground = 0x808080u;

// Set from g_D3D.effect at the start of a back-buffer frame and cleared by EndEffect.
bool g_EffectBegun = false;

// The states of one blend mode.
struct ModeStates {
    bool diffuseIsOpacity = true;  // the vertex colour carries the opacity, else 0xFF000000
    TextureStageState stage0, stage1;
    BlendState blend;
};

TextureStageState Stage(StageOp colour, StageOp alpha, uint32_t constant = 0) { return {colour, alpha, constant}; }
// The target's alpha is coverage: a + target alpha x (1 - a) in every mode. The capture layer is
// composed with its alpha afterwards, so a blend that lowered the target's alpha (transparent
// texels of a multiply or darken layer, any subtract or exclusion, a half-transparent normal
// layer over an opaque one) would punch holes into the captured picture.
BlendState Blend(BlendFactor s, BlendFactor d, BlendOp op) {
    // Colour uses the given factors and op; alpha is always src x (1 - dest alpha) + dest, e.g.
    // 0.5 over 0.5 gives 0.75, so coverage only grows.
    return {true, s, d, op, true, BlendFactor::kInvDestAlpha, BlendFactor::kOne, BlendOp::kAdd};
}

// Texture colour as is, texture alpha times the factor's alpha (the opacity), blended as the usual
// over.
ModeStates NormalStates() {
    return {true, Stage(StageOp::kSelectTexture, StageOp::kModulateTextureFactor),
            Stage(StageOp::kSelectTexture, StageOp::kSelectCurrent),
            Blend(BlendFactor::kSrcAlpha, BlendFactor::kInvSrcAlpha, BlendOp::kAdd)};
}

// Modes without states of their own (4, 8, 10 to 18) are drawn as Normal, whatever the quad before
// them left set.
ModeStates StatesFor(int mode) {
    using F = BlendFactor;
    using S = StageOp;
    // With stage 1 off only stage 0's result reaches the blend.
    const TextureStageState off = Stage(S::kDisable, S::kDisable);
    const TextureStageState modulate = Stage(S::kModulateTextureDiffuse, S::kModulateTextureDiffuse);
    switch (mode) {
    // Additive: target + texel x its alpha.
    case 1: return {true, Stage(S::kSelectTexture, S::kModulateTextureDiffuse), off, Blend(F::kSrcAlpha, F::kOne, BlendOp::kAdd)};
    // Reverse subtract: target - texel x its alpha.
    case 2: return {true, modulate, off, Blend(F::kSrcAlpha, F::kOne, BlendOp::kRevSubtract)};
    case 3:
        // Multiply, target x texel; stage 1 mixes the texel toward the white constant by its
        // alpha, so a fully transparent texel leaves the target as it was.
        return {true, modulate, Stage(S::kBlendCurrentAlpha, S::kSelectCurrent, kWhite),
                Blend(F::kZero, F::kSrcColor, BlendOp::kAdd)};
    case 5:
        // Screen, texel x (1 - target) + target; the black constant makes transparent texels add
        // nothing.
        return {true, modulate, Stage(S::kBlendCurrentAlpha, S::kSelectCurrent, kBlack),
                Blend(F::kInvDestColor, F::kOne, BlendOp::kAdd)};
    // Lighten: the larger of texel and target per channel.
    case 6: return {true, modulate, off, Blend(F::kOne, F::kOne, BlendOp::kMax)};
    case 7:
        // Darken: the smaller per channel, with transparent texels turned white so they change
        // nothing.
        return {true, modulate, Stage(S::kBlendCurrentAlpha, S::kSelectCurrent, kWhite),
                Blend(F::kOne, F::kOne, BlendOp::kMin)};
    // texel x (1 - target) + target x (1 - texel).
    case 9: return {true, modulate, off, Blend(F::kInvDestColor, F::kInvSrcColor, BlendOp::kAdd)};
    case 0: return NormalStates();
    // Unlisted modes keep Normal's states but send opaque black as the vertex colour.
    default: {
        ModeStates s = NormalStates();
        s.diffuseIsOpacity = false;
        return s;
    }
    }
}

// The fraction of a position in 1/100 pixel, in 1/65536.
int64_t Fraction65536(int64_t v100) {
    // The double modulo keeps negatives in 0..99: -150 % 100 is -50, plus 100 gives 50, and 50 x
    // 65536 / 100 = 32768.
    const int64_t f = ((v100 % 100) + 100) % 100;
    return f * 65536 / 100;
}

struct Point {
    double x, y;
};

// Turns corners about the origin as the yaw-pitch-roll rotation does (roll, then pitch, then yaw;
// z starts at 0 and is dropped).
struct Rotation {
    double m[3][3];
    Rotation(float yaw, float pitch, float roll) {
        const double cy = std::cos(double(yaw)), sy = std::sin(double(yaw));
        const double cp = std::cos(double(pitch)), sp = std::sin(double(pitch));
        const double cr = std::cos(double(roll)), sr = std::sin(double(roll));
        // Rows of Rz(roll) x Rx(pitch) x Ry(yaw) for row vectors.
        m[0][0] = cr * cy + sr * sp * sy;
        m[0][1] = sr * cp;
        m[0][2] = -cr * sy + sr * sp * cy;
        m[1][0] = -sr * cy + cr * sp * sy;
        m[1][1] = cr * cp;
        m[1][2] = sr * sy + cr * sp * cy;
        m[2][0] = cp * sy;
        m[2][1] = -sp;
        m[2][2] = cp * cy;
    }
    // Only the x and y columns are used, so pitch and yaw only foreshorten: yaw 90 degrees makes
    // m[0][0] and m[0][1] 0 and collapses every width onto the origin.
    Point Apply(Point p, Point origin) const {
        const double x = p.x - origin.x, y = p.y - origin.y;
        return {origin.x + x * m[0][0] + y * m[1][0], origin.y + x * m[0][1] + y * m[1][1]};
    }
};

// An empty name gives null and leaves error as it was; a path ResolveCgPath marks as an error sets
// error; otherwise the node is looked up as a group or not by the kind bits.
CgLayer* FindNamedLayer(const std::string& name, bool& error) {
    if (name.empty()) return nullptr;
    std::string path;
    const uint8_t kind = ResolveCgPath(path, name);
    if (kind & kCgPathError) {
        error = true;
        return nullptr;
    }
    return NodeLayer(FindCgNode(path, (kind & kCgPathGroup) != 0));
}

// A layer counts as drawable only with at least one tile column and a tile 0.
bool HasTiles(const CgLayer* l) { return l && l->texture.tilesAcross > 0 && LayerTile(l, 0); }

// The character is rendered into its tile, which then is drawn like any texture.
void DrawEmoteCharacter(CgLayer* l) {
    RenderTexture* tile = LayerTile(l, 0);
    if (!tile || !g_D3D.device) return;
    RenderDevice& d = *g_D3D.device;
    // If the tile cannot become the target nothing is drawn, and the tile keeps its last picture.
    if (d.SetRenderTarget(&tile->level0) != D3D_OK) return;
    d.Clear(kEmoteBackground);
    d.Finish();  // the runtime writes into the cleared tile
    EmoteDrawCharacter(l, &tile->level0);
    d.SetRenderTarget(g_D3D.backBuffer);
}

}  // namespace

// Clears to 0, transparent black, so uncovered pixels stay transparent in the capture.
void ClearTarget() {
    if (g_D3D.device) g_D3D.device->Clear(0);
}

// Only marks the effect as ended; nothing is sent to the device.
void EndEffect() {
    if (g_D3D.effect) g_EffectBegun = false;
}

// Copies through offscreenLayer: the target's data goes into the staging surface, then row by row
// into pixels. Only the smaller size is copied, e.g. width 800 against a 640-wide surface copies
// 640 pixels per row at a stride of 800, and the rest of pixels is left as it was.
void ReadBackBuffer(RenderSurface* surface, uint32_t* pixels, int32_t width, int32_t height) {
    if (!surface || !pixels || !g_D3D.offscreenLayer || !g_D3D.device) return;
    if (g_D3D.device->GetRenderTargetData(*surface, g_D3D.offscreenLayer.get()) != D3D_OK) {
        DebugTrace("", "GetRenderTargetData Error.");
        return;
    }
    const RenderSurface& s = *g_D3D.offscreenLayer;
    const int32_t w = std::min(width, s.width), h = std::min(height, s.height);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(pixels + size_t(y) * width, s.pixels.data() + size_t(y) * s.width, size_t(w) * 4);
}

int DrawLayerQuad(CgLayer* layer, CgLayer* rule, CgLayer* second, bool opacityOn, int blendMode) {
    if (!layer || !g_D3D.device || !HasTiles(layer)) return 0;
    RenderDevice& d = *g_D3D.device;
    const LayerTextureTiles& t = layer->texture;
    const bool emote = layer->drawKind() == kDrawEmote && EmoteAvailable();

    // With opacityOn false the opacity is 0, so the factor and, where used, the vertex colour are
    // zero.
    const int32_t opacity = opacityOn ? layer->opacity : 0;
    const uint32_t colourByte = static_cast<uint32_t>(std::clamp(opacity, 0, 255));
    const ModeStates states = StatesFor(blendMode);
    // Example: opacity 128 gives 0x80808080 in every channel; modes whose vertex colour ignores
    // opacity get opaque black.
    const uint32_t diffuse = states.diffuseIsOpacity ? colourByte * 0x01010101u : 0xFF000000u;

    // Pass 1 reveals through the rule mask, pass 0 cross-fades with the second layer.
    int pass = kNoEffectPass;
    // A rule mask wins over the second layer; a rule with vagueness below 1 is ignored.
    if (rule && layer->ruleVagueness >= 1) pass = 1;
    else if (second) pass = 0;
    const CgLayer* stage1Layer = pass == 1 ? rule : pass == 0 ? second : nullptr;
    // A failed BeginEffectPass is only traced; the pass number stays and the tiles are still
    // drawn.
    if (pass != kNoEffectPass && g_D3D.effect && d.BeginEffectPass(pass) != D3D_OK) DebugTrace("", "BeginPass Error.");
    // Without the effect no pass is used, so no parameters are set and no EndEffectPass follows.
    if (!g_D3D.effect) pass = kNoEffectPass;

    // Character layers are drawn unmoved, unscaled and unrotated, because drawCharacter already
    // placed the character in the tile by the layer's fields.
    const int64_t x100 = emote ? 0 : layer->x100, y100 = emote ? 0 : layer->y100;
    // A scale of kUnitScale draws the tile at 1:1.
    const double scaleX = emote ? 1.0 : double(layer->scaleX) / double(kUnitScale);
    const double scaleY = emote ? 1.0 : double(layer->scaleY) / double(kUnitScale);
    const Rotation rot(emote ? 0.f : layer->yaw / 100.0f * kDegreesToRadians,
                       emote ? 0.f : layer->pitch / 100.0f * kDegreesToRadians,
                       emote ? 0.f : layer->roll / 100.0f * kDegreesToRadians);
    const Point origin{double(layer->originX) / 100.0, double(layer->originY) / 100.0};
    // Positions are in 1/100 pixel; the half-pixel shift lines texel centres up with pixel
    // centres, e.g. x100 250 gives left 2.0.
    const double left = double(x100) / 100.0 - 0.5, top = double(y100) / 100.0 - 0.5;
    // The sub-pixel part becomes a texture offset: x100 250 has fraction 32768, /65536 /4 gives
    // 0.125, later divided by the tile width in texels.
    const double fracU = double(Fraction65536(x100)) / 65536.0 / 4.0;
    const double fracV = double(Fraction65536(y100)) / 65536.0 / 4.0;

    // Stage 2 is cleared so no texture from an earlier draw feeds it.
    d.SetTexture(2, nullptr);
    d.SetTextureStageState(0, states.stage0);
    d.SetTextureStageState(1, states.stage1);
    // Opacity goes in the factor's alpha byte, e.g. 200 gives 0xC8000000, which the Normal stage
    // multiplies into texture alpha.
    d.SetTextureFactor(colourByte << 24);
    d.SetBlendState(states.blend);

    int result = 0;
    double rowTop = top;
    // Tiles are laid out row by row with the kept column widths and row heights, each scaled; a
    // failure ends both loops with -1.
    for (int r = 0; r < t.tilesDown && result == 0; ++r) {
        const double th = double(t.rowHeights[size_t(r)]), h = th * scaleY;
        double colLeft = left;
        for (int c = 0; c < t.tilesAcross; ++c) {
            // Row-major: the rule or second layer supplies its tile of the same index, or null
            // when LayerTile has none.
            const int index = r * t.tilesAcross + c;
            const double tw = double(t.columnWidths[size_t(c)]), w = tw * scaleX;
            RenderTexture* tile = LayerTile(layer, index);
            if (!tile || d.SetTexture(0, tile) != D3D_OK) {
                result = -1;
                break;
            }
            d.SetTexture(1, stage1Layer ? LayerTile(stage1Layer, index) : nullptr);
            if (pass == 0) {
                // Pass 0 takes the layer's opacity and fade value, both in 1/256.
                d.SetEffectParameters({float(opacity) / 256.0f, float(layer->fadeValue) / 256.0f, 0.0f});
            } else if (pass == 1) {
                const float vagueness = float(layer->ruleVagueness);
                // The rule position is scaled by (256 / vagueness + 128) / 65536, e.g. position
                // 128 with vagueness 64 gives 128 x 132 / 65536, about 0.258.
                d.SetEffectParameters({float(opacity) / 256.0f,
                                       float(layer->rulePosition) * (256.0f / vagueness + 128.0f) / 65536.0f,
                                       vagueness});
            }
            // Corners in strip order: top-left, top-right, bottom-left, bottom-right.
            const Point corners[4] = {{colLeft, rowTop}, {colLeft + w, rowTop}, {colLeft, rowTop + h},
                                      {colLeft + w, rowTop + h}};
            const double u[4] = {0, 1, 0, 1}, v[4] = {0, 0, 1, 1};
            QuadVertex quad[4];
            for (int k = 0; k < 4; ++k) {
                const Point p = rot.Apply(corners[k], origin);
                quad[k].x = float(p.x);
                quad[k].y = float(p.y);
                quad[k].diffuse = diffuse;
                // Every coordinate set of the vertex gets the same values, so stage 1 samples its
                // tile where stage 0 does.
                for (auto& uv : quad[k].uv) {
                    uv[0] = float(u[k] + fracU / tw);
                    uv[1] = float(v[k] + fracV / th);
                }
            }
            if (d.DrawQuadStrip(quad) != D3D_OK) {
                result = -1;
                break;
            }
            colLeft += w;
        }
        rowTop += h;
    }
    // Ends the pass only when one was begun, then unbinds stages 0 and 1.
    if (pass != kNoEffectPass) d.EndEffectPass();
    d.SetTexture(0, nullptr);
    d.SetTexture(1, nullptr);
    return result;
}

// Returns 0 at once when node has no layer or no pixels. Group children are drawn depth-first
// before being handled as layers themselves; processor-drawn, hidden and fully transparent layers
// are skipped. A name that fails to resolve returns -1, while a failed DrawLayerQuad is ignored.
int DrawTreeGpu(ObjectNode* node) {
    const CgLayer* self = NodeLayer(node);
    if (!self || !self->pixelBytes()) return 0;
    for (ObjectNode* child = node->firstChild; child; child = child->nextSibling) {
        if (child->group && DrawTreeGpu(child) != 0) return -1;
        CgLayer* l = NodeLayer(child);
        // A child with no layer ends the walk with 0, as does a drawable child without pixels
        // below.
        if (!l) return 0;
        if (l->drawKind() == kDrawProcessor) continue;
        if (!l->visible || l->opacity == 0) continue;
        if (!l->pixelBytes()) return 0;
        // A character layer's tile is redrawn each frame before its quad is drawn.
        if (l->drawKind() == kDrawEmote && EmoteAvailable()) DrawEmoteCharacter(l);
        bool error = false;
        CgLayer* rule = FindNamedLayer(l->ruleMaskName, error);
        // The second layer is looked up only when the rule name resolved without error.
        CgLayer* second = error ? nullptr : FindNamedLayer(l->secondLayerName, error);
        if (error) return -1;
        DrawLayerQuad(l, rule, second, true, l->blendMode);  // a failed layer leaves the frame going
    }
    return 0;
}

int RenderFrameGpu() {
    // Nothing to do without an off-screen target or a capture layer.
    if (!g_GpuOffscreen && !g_GpuCaptureLayer) return 0;
    // A lost device or a queued request triggers recreation; the loop tests the new device again
    // and gives up on this frame after kMaxRebuildsPerFrame rebuilds, or at once when the renderer
    // is off.
    for (int rebuilds = 0;; ++rebuilds) {
        if (!g_D3D.device) return 0;
        const bool lost = g_D3D.device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET;
        const bool asked = g_DeviceResetRequest != 0;
        // The request is consumed even when no rebuild follows.
        g_DeviceResetRequest = 0;
        if (!lost && !asked) break;
        if (!g_GpuEnabled || rebuilds >= kMaxRebuildsPerFrame) return 0;
        EmoteReleasePlayers();
        // A failed recreation has turned the renderer off, so the frame is skipped.
        if (ResetDevice() != 0) return 0;
        EmoteResetTransforms();
        // Asks for a full redraw after the device has been recreated.
        g_RedrawRequested = 1;
    }
    RenderDevice& d = *g_D3D.device;
    RenderSurface* target = g_D3D.backBuffer;
    if (g_GpuOffscreen) {
        // Nothing presents this target; window 0's frame is kept in it.
        if (!g_D3D.offscreenTexture)
            g_D3D.offscreenTexture = d.CreateTexture(g_D3D.presentParams.backBufferWidth,
                                                     g_D3D.presentParams.backBufferHeight, g_TextureFormat, true);
        if (!g_D3D.offscreenTexture) return 0;
        target = &g_D3D.offscreenTexture->level0;
    }
    if (!target || d.SetRenderTarget(target) != D3D_OK) return 0;
    ClearTarget();
    if (d.BeginScene() != D3D_OK) DebugTrace("", "D3D BeginScene Error.");
    // Linear filtering and the effect-begun mark are set only for back-buffer frames.
    if (!g_GpuOffscreen) {
        g_EffectBegun = g_D3D.effect;
        for (int stage = 0; stage < kRenderStages; ++stage) d.SetLinearFiltering(stage, true);
    }
    const ScreenWindow* w0 = g_ScreenWindows[0];
    // The tree's result is not checked; the scene is ended either way.
    DrawTreeGpu(w0 ? w0->layerSet : nullptr);
    if (!g_GpuOffscreen) EndEffect();
    if (d.EndScene() != D3D_OK) DebugTrace("", "D3D EndScene Error.");
    // Off-screen frames set the back buffer as target again and skip the read-back.
    if (g_GpuOffscreen) {
        d.SetRenderTarget(g_D3D.backBuffer);
        return 0;
    }
    CgLayer* capture = g_GpuCaptureLayer;
    // The capture is read back only when it has pixels and matches window 0's logical size
    // exactly, e.g. 800 x 600 for an 800 x 600 window; otherwise it keeps its last picture.
    if (capture && w0 && capture->pixelBytes() && capture->width == w0->logicalWidth &&
        capture->height == w0->logicalHeight) {
        ReadBackBuffer(g_D3D.backBuffer, capture->pixels(), capture->width, capture->height);
        NoteCgPixelsChanged(capture);
    }
    return 0;
}
