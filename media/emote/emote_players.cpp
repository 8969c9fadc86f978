// The driver, the players in their slots, drawing a character into its layer's texture, and the
// frame's time steps.
#include <cstring>
#include <limits>
#include <string_view>

#include "core/errors/error_report.h"
#include "media/emote/emote_characters.h"
#include "platform/render_device/render_device.h"
#include "platform/render_device/render_matrix.h"
#include "render/gpu/gpu_renderer.h"
#include "render/render_state.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kInitialParam = 0.5f;

// "EmotePlayerがすでに読み込まれています."
constexpr std::string_view kAlreadyLoaded =
    "EmotePlayer\x82\xaa\x82\xb7\x82\xc5\x82\xc9\x93\xc7\x82\xdd\x8d\x9e\x82\xdc\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82"
    "\xb7.";
// "EmotePlayer読み込みに失敗しました."
constexpr std::string_view kCreateFailed =
    "EmotePlayer\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// "EmotePlayer最大読込数をオーバーしました."
constexpr std::string_view kSlotsFull =
    "EmotePlayer\x8d\xc5\x91\xe5\x93\xc7\x8d\x9e\x90\x94\x82\xf0\x83I\x81[\x83o\x81[\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";

// Dereferences without a check; callers first test Bound().
const QkEmoteEntries& Api() { return *g_EmoteApi.entries; }
// Stricter than g_EmoteAvailable alone, because it also requires a bound entry table.
bool Bound() { return g_EmoteAvailable && g_EmoteApi.entries; }

// The first slot that holds layer (null: the first empty slot), or -1.
int SlotOf(const CgLayer* layer) {
    for (int i = 0; i < kEmoteSlotCount; ++i)
        if (g_EmoteLayers[size_t(i)] == layer) return i;
    return -1;
}

// Clears every slot that holds the layer, together with its pending step, so stale steps are not
// applied to a reused slot.
void ClearSlotsOf(const CgLayer* layer) {
    for (size_t i = 0; i < g_EmoteLayers.size(); ++i)
        if (g_EmoteLayers[i] == layer) {
            g_EmoteLayers[i] = nullptr;
            g_EmoteStepMs[i] = 0.0f;
        }
}

// The device as the runtime sees it: the render device's current target and transforms.
int32_t DeviceRenderTarget(void*, QkEmoteTarget* out) {
    RenderSurface* s = g_D3D.device ? g_D3D.device->RenderTarget() : nullptr;
    if (!s || !out || s->pixels.empty()) return -1;
    // Without this, commands still queued for the target would land after the runtime had already
    // read or written its pixels.
    g_D3D.device->Finish();  // what was queued for the target is in its pixels before the runtime's
    out->pixels = s->pixels.data();
    out->width = s->width;
    out->height = s->height;
    out->stride = s->width;
    return 0;
}

int32_t DeviceTransform(void*, int32_t kind, float out[16]) {
    // The kind is range-checked before it is cast to TransformKind.
    if (!g_D3D.device || !out || kind < QK_EMOTE_WORLD || kind > QK_EMOTE_PROJECTION) return -1;
    const Matrix4& m = g_D3D.device->Transform(static_cast<RenderDevice::TransformKind>(kind));
    std::memcpy(out, m.m, sizeof(m.m));
    return 0;
}

const QkEmoteDevice kEmoteDevice = {nullptr, DeviceRenderTarget, DeviceTransform};

}  // namespace

// Clears the slots before releasing the handle; the release is skipped when the runtime is no
// longer bound. A redraw is requested because the layer's picture changes.
EmotePlayer::~EmotePlayer() {
    ClearSlotsOf(owner);
    if (handle != 0 && Bound()) Api().releasePlayer(handle);
    g_RedrawRequested = 1;
}

QkEmoteHandle EmotePlayerOf(const CgLayer* layer) {
    if (!layer || !layer->emotePlayer) return 0;
    // emotePlayer holds a general LayerResource, so any resource of another type yields 0.
    const auto* player = dynamic_cast<const EmotePlayer*>(layer->emotePlayer.get());
    return player ? player->handle : 0;
}

// ---- Driver and players ----

int EmoteCreateDriver(RenderDevice*) {
    if (!Bound()) return 1;
    // ReleaseEmotePlayers also deletes the driver and sets g_EmoteDriver to 0, so each call
    // creates a fresh driver.
    ReleaseEmotePlayers();
    if (g_EmoteDriver == 0) {
        const QkEmoteDriverSetup setup = {&kEmoteDevice, 0, 0};
        g_EmoteDriver = Api().createDriver(&setup);
        if (g_EmoteDriver != 0) Api().prepareDriver(g_EmoteDriver, 0);
    }
    return g_EmoteDriver != 0 ? 0 : 1;
}

void ResetEmoteTransforms() {
    if (g_EmoteAvailable) SetEmoteMatrices(0, 0, 0, 1, 1);
}

int EmoteCreatePlayer(CgLayer* layer, std::span<const uint8_t> file) {
    if (!layer || !Bound()) return 1;
    if (layer->emotePlayer) {
        ShowMessage("", kAlreadyLoaded);
        return 1;
    }
    auto player = std::make_unique<EmotePlayer>(layer);
    // A file longer than 32 bits can express is never passed on; the handle then stays 0 and the
    // failure message is shown.
    if (file.size() <= std::numeric_limits<uint32_t>::max())
        Api().createPlayer(g_EmoteDriver, file.data(), static_cast<uint32_t>(file.size()), &player->handle);
    if (player->handle == 0) {
        ShowMessage("", kCreateFailed);
        return 1;
    }
    // A free slot is looked up before the player is stored on the layer. On failure, the
    // unique_ptr's destructor releases the runtime player.
    const int slot = SlotOf(nullptr);
    if (slot < 0) {
        // Without a slot nothing would advance or release it: it goes again at once.
        ShowMessage("", kSlotsFull);
        return 1;
    }
    g_EmoteLayers[size_t(slot)] = layer;
    g_EmoteStepMs[size_t(slot)] = 0.0f;
    const QkEmoteHandle h = player->handle;
    layer->emotePlayer = std::move(player);
    Api().setParam1(h, kInitialParam);
    Api().setParam2(h, kInitialParam);
    Api().setParam3(h, kInitialParam);
    return 0;
}

int AttachEmotePlayer(CgLayer* layer, std::span<const uint8_t> file) {
    if (!layer || !Bound()) return -1;
    // The old player goes first, so that its release does not take the new kind with it.
    ReleaseEmotePlayer(layer);
    // Set before creation, so the kind remains kDrawEmote even when EmoteCreatePlayer fails.
    layer->texture.drawKind = kDrawEmote;
    if (EmoteCreatePlayer(layer, file) != 0) return -1;
    const QkEmoteHandle h = EmotePlayerOf(layer);
    // Entry 222 with (0, 0, 0) is followed by entry 205, matching the setup that the header
    // describes.
    Api().setScale(h, 0, 0, 0);
    Api().playerLoaded(h);
    return 0;
}

void ReleaseEmotePlayer(CgLayer* layer) {
    if (!layer || !layer->emotePlayer) return;
    layer->emotePlayer.reset();  // clears its slots and releases the runtime's player
    layer->texture.drawKind = kDrawProcessor;
}

void ReleaseEmotePlayers() {
    for (size_t i = 0; i < g_EmoteLayers.size(); ++i) {
        // When one layer fills several slots, the later calls find its player already gone and
        // return at once. Each slot is cleared either way.
        if (CgLayer* layer = g_EmoteLayers[i]) ReleaseEmotePlayer(layer);
        g_EmoteLayers[i] = nullptr;
        g_EmoteStepMs[i] = 0.0f;
    }
    // The driver is deleted only after the players made from it.
    if (g_EmoteDriver != 0 && Bound()) Api().deleteDriver(g_EmoteDriver);
    g_EmoteDriver = 0;
}

void MoveEmoteSlot(CgLayer* source, CgLayer* output) {
    // The filters must already have moved the player to output; updating owner makes its
    // destructor clear output's slots rather than source's.
    if (!source || !output || !output->emotePlayer) return;
    if (auto* player = dynamic_cast<EmotePlayer*>(output->emotePlayer.get())) player->owner = output;
    for (CgLayer*& slot : g_EmoteLayers)
        if (slot == source) slot = output;
}

// ---- Drawing ----

void SetEmoteCoord(const CgLayer* layer, float x, float y) {
    if (const QkEmoteHandle h = EmotePlayerOf(layer); h && Bound()) Api().setCoord(h, x, y, 0, 0);
}

void SetEmoteScale(const CgLayer* layer, float scale) {
    if (const QkEmoteHandle h = EmotePlayerOf(layer); h && Bound()) Api().setScale(h, scale, 0, 0);
}

void SetEmoteRotation(const CgLayer* layer, float angle) {
    if (const QkEmoteHandle h = EmotePlayerOf(layer); h && Bound()) Api().setRotation(h, angle, 0, 0);
}

void SetEmoteMatrices(float x, float y, float angle, float width, float height) {
    if (!g_D3D.device) return;
    // A zero in either dimension turns the target into 1 x 1, which prevents division by zero in
    // height / width.
    if (height == 0 || width == 0) width = height = 1;
    // Degrees become radians with the sign flipped: an angle of 90 gives -pi/2.
    const Matrix4 world = MatrixRotationZ(-2.0f * kPi * angle / 360.0f);
    const Vector3 eye{-0.5f - x, 0.5f - y, height / 2};
    const Vector3 at{-0.5f - x, 0.5f - y, height / 2 - 1};
    Matrix4 view = MatrixLookAtLH(eye, at, {0, -1, 0});
    // Negating the first view element mirrors the x axis.
    view.m[0][0] = -view.m[0][0];
    Matrix4 projection;
    // For a 1280 x 720 target this is 720 / 1280 = 0.5625.
    projection.m[0][0] = height / width;
    projection.m[2][3] = 1;
    projection.m[3][3] = 0;
    RenderDevice& d = *g_D3D.device;
    d.SetTransform(RenderDevice::TransformKind::kWorld, world);
    d.SetTransform(RenderDevice::TransformKind::kView, view);
    d.SetTransform(RenderDevice::TransformKind::kProjection, projection);
}

void EmoteProgress(const CgLayer* layer, float ms) {
    // Milliseconds become 1/60 s frames: 33 ms gives 1.98.
    if (const QkEmoteHandle h = EmotePlayerOf(layer); h && Bound()) Api().progress(h, ms * kEmoteMsToFrames);
}

void EmoteDraw(const CgLayer* layer) {
    if (const QkEmoteHandle h = EmotePlayerOf(layer); h && Bound()) Api().draw(h);
}

void RenderEmoteCharacter(CgLayer* layer, RenderSurface* target) {
    if (!layer || !target || !g_D3D.device || !g_EmoteAvailable) return;
    // Offsets are in units of 1/200: an offsetX of 400 becomes 2.0.
    const double offsetX = double(layer->offsetX) / 200.0, offsetY = double(layer->offsetY) / 200.0;
    SetEmoteCoord(layer, float(-offsetX), float(offsetY));
    SetEmoteScale(layer, float(double(layer->scaleX) / double(kUnitScale)));
    // roll is in hundredths of a degree: 9000 gives -pi/2 radians.
    SetEmoteRotation(layer, -layer->roll * kPi / 180.0f / 100.0f);
    const double screenW = g_D3D.presentParams.backBufferWidth, screenH = g_D3D.presentParams.backBufferHeight;
    // x100 is in hundredths of a pixel. For x100 = 12800, offsetX = 0 and a 1280-wide buffer, x =
    // 128 - 640 = -512.
    SetEmoteMatrices(float(double(layer->x100) / 100.0 - offsetX - screenW / 2),
                     float(double(layer->y100) / 100.0 - offsetY - screenH / 2), 0, float(screenW), float(screenH));
    // The pending step is applied once, either here or in the next AdvanceEmotePlayers, and is
    // zeroed after use.
    if (const int slot = SlotOf(layer); slot >= 0 && g_EmoteStepMs[size_t(slot)] != 0.0f) {
        EmoteProgress(layer, g_EmoteStepMs[size_t(slot)]);
        g_EmoteStepMs[size_t(slot)] = 0.0f;
    }
    EmoteDraw(layer);
}

void InstallEmoteRenderer() {
    EmoteRendererHooks hooks;
    hooks.available = [] { return g_EmoteAvailable != 0; };
    hooks.createDriver = [] { EmoteCreateDriver(g_D3D.device.get()); };
    hooks.resetTransforms = ResetEmoteTransforms;
    hooks.releasePlayers = ReleaseEmotePlayers;
    hooks.drawCharacter = RenderEmoteCharacter;
    SetEmoteRendererHooks(hooks);
}

// ---- The frame ----

void AdvanceEmotePlayers(uint32_t elapsedMs) {
    if (!g_EmoteAvailable) return;
    for (size_t i = 0; i < g_EmoteLayers.size(); ++i) {
        const CgLayer* layer = g_EmoteLayers[i];
        if (!layer || !layer->emotePlayer || g_EmoteStepMs[i] == 0.0f) continue;
        EmoteProgress(layer, g_EmoteStepMs[i]);
        g_EmoteStepMs[i] = 0.0f;
    }
    const float step = elapsedMs > kEmoteLongStepMs ? kEmoteShortStepMs : float(elapsedMs);
    for (size_t i = 0; i < g_EmoteLayers.size(); ++i)
        if (g_EmoteLayers[i] && g_EmoteLayers[i]->emotePlayer) g_EmoteStepMs[i] = step;
}

bool AnyEmotePlayerAnimating() {
    if (!Bound()) return false;
    bool moving = false;
    for (const CgLayer* layer : g_EmoteLayers) {
        const QkEmoteHandle h = EmotePlayerOf(layer);
        if (h == 0) continue;
        // Both entries are queried for every player without short-circuiting; the timeline query
        // passes an empty name.
        const bool animating = Api().animating(h) == 1;
        const bool playing = Api().timelinePlaying(h, "") == 1;
        moving = moving || animating || playing;
    }
    return moving;
}
