/*
 * Holds the shared renderer switches: no redraw asked, no capture layer.
 */
#include "render/render_state.h"

uint8_t g_RedrawRequested = 0;
CgLayer* g_GpuCaptureLayer = nullptr;
