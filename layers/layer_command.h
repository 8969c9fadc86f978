// The layer command (slot 1): the one command through which scripts create layers (a picture from a
// file, a layer that shares another's picture, a group with an empty canvas) and set every property
// of a layer: position, visibility, opacity, colour, size, transition, blend, Direct3D and E-mote
// values. Absent arguments leave their property as it is.
#pragma once
#include <cstdint>

struct CgLayer;

constexpr int kLayerCommandSlot = 1;
constexpr int32_t kTextureTileMaxWidth = 512;
constexpr int32_t kTextureTileMaxHeight = 256;

// What the command needs of the Direct3D renderer, which lands separately. Null members: Direct3D
// drawing is off, window 0 is not drawn off-screen, and nothing is uploaded or rendered.
struct LayerCommandHooks {
    bool (*gpuEnabled)() = nullptr;    // g_GpuEnabled
    bool (*gpuOffscreen)() = nullptr;  // g_GpuOffscreen: window 0 is drawn by Direct3D
    // UploadLayerTexture: keeps the option and tile limits in the layer and builds its tiles; 0 or -1.
    int (*uploadLayerTexture)(CgLayer* layer, int32_t option, int32_t maxTileWidth, int32_t maxTileHeight) = nullptr;
    void (*renderFrameGpu)() = nullptr;  // one Direct3D frame of window 0 now
};
void SetLayerCommandHooks(const LayerCommandHooks& hooks);
const LayerCommandHooks& GetLayerCommandHooks();

// The handler of slot 1: fetches its arguments, finds or creates the layer and applies them in a
// fixed order. 0; -1 at the first failure (reported), leaving what was set so far in place.
int RunCgCommand();

// Binds the layer commands to their slots: 1 (this command), 2 (operations), 3 and 4 (delete and
// query) and 61 (the camera). Start-up calls it; the bindings survive the slots' later binding.
void RegisterLayerCommands();
