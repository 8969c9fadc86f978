/*
 * Applies a new logical size to the main window, and paints a window's client area black by
 * presenting a one-pixel black image into the whole client rectangle. SetMainLogicalSize records
 * the size in g_MainBaseSize and in the window record. It then either rebuilds the buffer for the
 * current client size or makes the new size the client size. Both paths end with the render device
 * reset check.
 */
#include "core/system/runtime_settings.h"

#include "core/windows/screen_window.h"
#include "core/windows/window_steps.h"
#include "platform/window/window_system.h"

MainBaseSize g_MainBaseSize;

namespace {
constexpr uint32_t kBlackPixel = 0;
}  // namespace

void FillWindowBlack(int index) {
    // Out-of-range indices, and windows that have no handle yet, are ignored.
    ScreenWindow* record = index >= 0 && index < kScreenWindowCount ? g_ScreenWindows[index] : nullptr;
    if (!record || record->windowHandle == 0) return;
    PresentImage black;
    black.pixels = reinterpret_cast<const uint8_t*>(&kBlackPixel);
    black.width = black.height = 1;
    black.stride = 4;
    const ScreenRect client{0, 0, g_Display.clientWidth, g_Display.clientHeight};
    PresentPlatformWindow(record->windowHandle, black, client);
}

int SetMainLogicalSize(int32_t width, int32_t height) {
    ScreenWindow* main = g_ScreenWindows[0];
    // Non-positive sizes, or a missing main window, leave everything unchanged and still return 0.
    if (width <= 0 || height <= 0 || !main) return 0;
    g_MainBaseSize = {width, height};
    main->logicalWidth = width;
    main->logicalHeight = height;
    int rc = 0;
    if (g_Display.fullScreen || g_Display.maximized) {
        // Works the presentation size out for the client size and makes the buffer for it.
        ResizeScreenBufferStep();
        FillWindowBlack(0);
    } else {
        g_Display.clientWidth = g_Display.presentWidth = width;
        g_Display.clientHeight = g_Display.presentHeight = height;
        // Only this branch can return a nonzero result.
        rc = ReallocPresentBuffer(width, height);
    }
    // When Direct3D drawing is active, a device reset is requested so the device matches the new
    // buffer.
    if (Direct3DDrawingStep()) RequestDeviceResetStep();
    return rc;
}
