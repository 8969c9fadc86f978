// E-mote characters: animated figures from E-mote data (".psb") that a runtime library draws into
// the render device. The engine keeps one driver for the device and one player per E-mote layer
// (draw kind 2) in the 128 slots of g_EmoteLayers, renders each player into its layer's texture
// during the GPU frame, advances the players by the frame time, and lets scripts drive them with
// command 12. The runtime is loaded at run time and is absent by default: E-mote data then loads
// as its placeholder picture and Direct3D drawing stays off.
//
// Everything here runs on the thread that runs frames; nothing is locked.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "layers/cg_layer.h"
#include "media/emote/emote_runtime_abi.h"

class SharedLibrary;
class RenderDevice;
struct RenderSurface;

constexpr int kEmoteSlotCount = 128;
constexpr int kEmotePairTableSize = 256;  // command 12's name/value table, its empty end included
constexpr int kSlotEmoteControl = 12;
constexpr float kEmoteMsToFrames = 0.06f;   // ms to the runtime's 1/60 s
constexpr uint32_t kEmoteLongStepMs = 10000; // a longer frame time advances by kEmoteShortStepMs
constexpr float kEmoteShortStepMs = 16.0f;

// The runtime library ("ZEDiriz.dll") and its bound entries.
struct EmoteApi {
    std::unique_ptr<SharedLibrary> module;  // null for a runtime installed in-process (tests)
    const QkEmoteEntries* entries = nullptr;
};
extern EmoteApi g_EmoteApi;
extern uint8_t g_EmoteAvailable;   // the runtime is loaded and bound
extern QkEmoteHandle g_EmoteDriver;  // 0 when none
extern std::array<CgLayer*, kEmoteSlotCount> g_EmoteLayers;  // the layers that own a player
extern std::array<float, kEmoteSlotCount> g_EmoteStepMs;     // each slot's pending time step, ms

// A layer's player, owned by the layer (CgLayer::emotePlayer). Destroying it releases the runtime's
// player and clears every slot that holds its layer.
struct EmotePlayer final : LayerResource {
    explicit EmotePlayer(CgLayer* layer) : owner(layer) {}
    ~EmotePlayer() override;
    QkEmoteHandle handle = 0;
    CgLayer* owner;
};
// The layer's player handle, 0 without layer or player.
QkEmoteHandle EmotePlayerOf(const CgLayer* layer);

// ---- The runtime ----

// Loads the runtime: when "emotedriver.dll" in the program folder loads (it is only probed), loads
// "ZEDiriz.dll" beside it and binds its entries. 0 either way; g_EmoteAvailable says whether it
// loaded. An in-process runtime set with UseEmoteRuntimeEntries is bound instead of the files.
int LoadEmoteDlls();
// Releases the players and the driver, then unloads the runtime.
void UnloadEmoteDlls();
// For tests: a runtime's entry table that LoadEmoteDlls binds in place of the library files; null
// returns to the files.
void UseEmoteRuntimeEntries(const QkEmoteEntries* entries);
// Whether a runtime's table can be bound: the size this engine knows and every entry set.
bool EmoteEntriesComplete(const QkEmoteEntries* entries);

// ---- Driver and players ----

// Releases every player and the driver, then makes the driver for device (entries 2 and 110). 0,
// or 1 when no driver results.
int EmoteCreateDriver(RenderDevice* device);
// When E-mote is available: SetEmoteMatrices with offset (0, 0), angle 0 and a 1 x 1 target.
void ResetEmoteTransforms();
// Makes the layer's player from the whole file (entry 119), gives it the first free slot and sets
// its three values to 0.5. 0, or 1 after the message of what failed; the layer is then without
// player.
int EmoteCreatePlayer(CgLayer* layer, std::span<const uint8_t> file);
// The picture loader's step for E-mote data: the layer becomes an E-mote layer (draw kind 2), loses
// its old player and gets one made from the file, set up with entries 222 (0, 0, 0) and 205. 0, or
// non-zero when no player could be made.
int AttachEmotePlayer(CgLayer* layer, std::span<const uint8_t> file);
// When the layer has a player: its slots cleared, the player released, draw kind 0.
void ReleaseEmotePlayer(CgLayer* layer);
// Every slot's player released and the slot cleared, then the driver deleted (entry 102).
void ReleaseEmotePlayers();
// The copy filters hand a character over with the picture (the output's own player released, the
// source's player moved to the output); then the player and the slots of source belong to output.
// The filters call it through their hand-over hook.
void MoveEmoteSlot(CgLayer* source, CgLayer* output);

// ---- Drawing ----

void SetEmoteCoord(const CgLayer* layer, float x, float y);  // entry 220
void SetEmoteScale(const CgLayer* layer, float scale);       // entry 222
void SetEmoteRotation(const CgLayer* layer, float angle);    // entry 224
// The device's world, view and projection for drawing a character offset by (x, y) pixels, turned
// by angle degrees, into a width x height target; nothing without a device. A width or height of 0
// counts as a 1 x 1 target.
void SetEmoteMatrices(float x, float y, float angle, float width, float height);
// Advances the layer's player by ms (entry 254 with 1/60 s); nothing without layer or player.
void EmoteProgress(const CgLayer* layer, float ms);
// Draws the layer's player into the current render target (entry 256); nothing without a player.
void EmoteDraw(const CgLayer* layer);
// The GPU frame's step for an E-mote layer, once its tile is the cleared render target: the
// character's offset, scale and rotation, the transforms for its position, its pending time step,
// then the character drawn.
void RenderEmoteCharacter(CgLayer* layer, RenderSurface* target);
// Gives the renderer its E-mote hooks: availability, the driver, transforms, player release and
// drawing.
void InstallEmoteRenderer();

// ---- The frame ----

// Applies each slot's pending step, then stores the next: elapsedMs, or 16 ms after more than 10 s.
void AdvanceEmotePlayers(uint32_t elapsedMs);
// Whether any player still moves (entries 255 and 246 asked of every player).
bool AnyEmotePlayerAnimating();

// ---- Command 12 ----

int CmdEmoteControl();
void RegisterEmoteCommands();

// The text from code page 932 to UTF-8 (characters that do not convert become "?").
std::string ConvertSjisToUtf8(std::string_view text);
