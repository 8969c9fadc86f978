// Renderer switches that the layer commands, the layer commit and the compositor share.
#pragma once
#include <cstdint>

struct CgLayer;

// Set when a layer change asks the Direct3D renderer for a new frame; the window composition
// clears it. Touched only by the thread that runs frames.
extern uint8_t g_RedrawRequested;

// The layer record that receives the read-back of every Direct3D frame, or null. Releasing that
// record clears it.
extern CgLayer* g_GpuCaptureLayer;
