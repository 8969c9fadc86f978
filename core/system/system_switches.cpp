/*
 * Keeps the runtime switches as atomics so any thread may read them. Caption-drag pause begin and
 * end go to hooks installed at start-up, and a null hook makes that call do nothing.
 */
#include "core/system/system_switches.h"

std::atomic<uint8_t> g_AlwaysDraw{0};
std::atomic<uint8_t> g_PauseWhileDragging{0};
std::atomic<uint8_t> g_GpuOffscreen{0};
std::atomic<uint8_t> g_ScreenSaverBlock{1};

namespace {
CaptionDragPauseHooks g_DragHooks;
}  // namespace

void ResetSystemSwitches() {
    g_AlwaysDraw = 0;
    g_PauseWhileDragging = 0;
    g_GpuOffscreen = 0;
    g_ScreenSaverBlock = 1;
}

void SetCaptionDragPauseHooks(const CaptionDragPauseHooks& hooks) { g_DragHooks = hooks; }

void BeginCaptionDragPause() {
    if (g_PauseWhileDragging.load() != 0 && g_DragHooks.begin) g_DragHooks.begin();
}

void EndCaptionDragPause() {
    if (g_DragHooks.end) g_DragHooks.end();
}
