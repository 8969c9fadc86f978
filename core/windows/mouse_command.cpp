/*
 * Applies the mouse command's optional arguments in a fixed order: display mode, hide delay, wake
 * flags, warps on x then y, system cursor, and last a layer cursor. Cursor state is shared through
 * g_CursorState, and its wake flags are copied into the main window's record. A warp stores the
 * logical value as the window's mouse position. It then converts that value to a screen point
 * through the presentation scale and the letterbox offset.
 */
#include "core/windows/mouse_command.h"

#include <algorithm>
#include <climits>

#include "core/base/object_tree.h"
#include "core/windows/cursor_state.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_layers.h"
#include "platform/input/input_source.h"

namespace {

// Values other than the three modes are ignored.
void SetMode(int64_t mode) {
    CursorState& c = g_CursorState;
    switch (mode) {
    case kCursorModeHidden:
        RequestCursorHidden();
        c.hideTimerRunning = 0;
        c.autoHide = 0;
        c.mode = kCursorModeHidden;
        break;
    case kCursorModeAutoHide:
        // The cursor is made visible only when no hide timer runs and it is not shown; otherwise
        // auto-hide carries on from the current state.
        if (!c.hideTimerRunning.load() && !c.shown.load()) RequestCursorVisible();
        c.autoHide = 1;
        c.mode = kCursorModeAutoHide;
        break;
    case kCursorModeShown:
        RequestCursorVisible();
        c.hideTimerRunning = 0;
        c.autoHide = 0;
        c.mode = kCursorModeShown;
        break;
    default: break;
    }
}

// Out-of-range values saturate: 5000000000 becomes INT_MAX.
int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Moves the pointer along one axis of the main window's client area, keeping the other. The
// position is 32-bit, as the window's mouse record holds it.
void WarpAxis(ScreenWindow* main, int64_t requested, bool horizontal) {
    const int32_t value = ClampToInt(requested);
    const std::optional<ScreenRect> client = GetPlatformWindowClientRect(main->windowHandle);
    // Without a client rectangle or a cursor position nothing changes, not even the stored mouse
    // position.
    if (!client) return;
    int x = 0, y = 0;
    if (!GetPlatformCursorPos(&x, &y)) return;
    if (horizontal) {
        main->mouseX = value;
        // The letterbox offset centres the presented picture: a client width of 1440 and a
        // presented width of 1280 give 80.
        const int32_t offset = (g_Display.clientWidth - g_Display.presentWidth) / 2;
        x = ClampToInt(client->x + LogicalToClient(value, g_Display.presentWidth, main->logicalWidth, offset));
    } else {
        main->mouseY = value;
        const int32_t offset = (g_Display.clientHeight - g_Display.presentHeight) / 2;
        y = ClampToInt(client->y + LogicalToClient(value, g_Display.presentHeight, main->logicalHeight, offset));
    }
    WarpPlatformCursor(x, y);
}

}  // namespace

SystemCursor SystemCursorOf(int64_t value) {
    // 0, negative values and values over 13 all give the arrow.
    if (value < 1 || value > 13) return SystemCursor::Arrow;
    return static_cast<SystemCursor>(value);
}

int64_t LogicalToClient(int32_t value, int32_t presented, int32_t logical, int32_t offset) {
    // The product is taken in 64 bits so that it cannot overflow int: value 100, presented 1280,
    // logical 640 and offset 80 give 280.
    const int64_t scaled = logical != 0 ? int64_t{value} * presented / logical : value;
    return scaled + offset;
}

int MouseCommand(const MouseCommandArgs& a) {
    CursorState& c = g_CursorState;
    ScreenWindow* main = g_ScreenWindows[0];
    if (a.mode) SetMode(*a.mode);
    if (a.hideDelayMs) c.hideDelayMs = static_cast<int32_t>(*a.hideDelayMs);
    auto wake = [&](const std::optional<int64_t>& v, std::atomic<uint8_t>& state, uint8_t ScreenWindow::*field) {
        if (!v) return;
        // Written to the shared state even without a main window.
        state = static_cast<uint8_t>(*v);
        if (main) main->*field = static_cast<uint8_t>(*v);
    };
    wake(a.wakeOnMove, c.wakeOnMove, &ScreenWindow::wakeOnMove);
    wake(a.wakeOnButton, c.wakeOnButton, &ScreenWindow::wakeOnButton);
    wake(a.wakeOnWheel, c.wakeOnWheel, &ScreenWindow::wakeOnWheel);
    if (main && a.x) WarpAxis(main, *a.x, true);
    if (main && a.y) WarpAxis(main, *a.y, false);
    if (a.systemCursor) SetPlatformSystemCursor(SystemCursorOf(*a.systemCursor));
    // Hotspots are cut to 16 bits: -1 becomes 65535.
    const int hotX = a.hotX ? static_cast<uint16_t>(*a.hotX) : 0;
    const int hotY = a.hotY ? static_cast<uint16_t>(*a.hotY) : 0;
    if (a.layer) {
        std::string full;
        if (!ResolveLayerPath(*a.layer, full)) return -1;
        ObjectNode* node = g_LayerTree.root ? FindNode(g_LayerTree.root, full, kFindAny) : nullptr;
        // A missing layer returns 0; the changes made above stay in effect.
        if (!node) return 0;
        SetCursorFromLayer(node, hotX, hotY);
    }
    return 0;
}
