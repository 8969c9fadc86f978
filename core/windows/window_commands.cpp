/*
 * Carries out the window, hide and window-information commands on the four screen window records.
 * WindowCommand runs every refusable check through Validate before acting, so a refused command
 * changes nothing. It then applies sizes, or creates a sub-window that does not exist yet, and
 * then the remaining arguments in a fixed order, each skipped when not given. Arguments that act
 * on the desktop window take effect only when the window exists, while record fields such as
 * opacity and close mode are stored regardless. WindowInfoCommand answers only the first given
 * argument in a fixed order, and reads position and client size from the desktop.
 */
#include "core/windows/window_commands.h"

#include <algorithm>
#include <cstring>

#include "core/base/lead_byte.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/windows/display_modes.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_layers.h"
#include "core/windows/window_procedure.h"
#include "core/windows/window_steps.h"

namespace {

constexpr ErrorCode kErrorNodeNotFound = 101250;
constexpr ErrorCode kErrorValueRefused = 101310;
constexpr ErrorCode kErrorNoCaption = 101320;
constexpr ErrorCode kErrorHideMainWindow = 101330;
constexpr ErrorCode kErrorStringTarget = 101140;
constexpr char kWindowCommandName[] = "window";
constexpr char kHideCommandName[] = "hidewindow";
constexpr char kInfoCommandName[] = "windowinfo";

// Window numbers run from 0 to kWindowCount - 1, that is 0 to 3.
bool ValidWindowNumber(int64_t n) { return n >= 0 && n < kWindowCount; }

// A window exists only when it is marked created, has a record and has a desktop window; a record
// alone, as after CreateScreenWindows, is not enough.
bool WindowExists(int n) {
    return g_WindowCreated[static_cast<size_t>(n)] == 1 && g_ScreenWindows[static_cast<size_t>(n)] &&
           g_ScreenWindows[static_cast<size_t>(n)]->windowHandle != 0;
}

// Treats -1 as not given: 640 stays 640, while -1 and no value both become no value.
std::optional<int64_t> GivenSize(const std::optional<int64_t>& v) {
    return v && *v != -1 ? v : std::nullopt;
}

// Reports the argument with its value and always returns -1, so callers can return its result
// directly.
int Refuse(const char* command, const char* argument, int64_t value, ErrorCode code = kErrorValueRefused) {
    ShowScriptErrorF(code, 1, command, argument, value);
    return -1;
}

// Everything that can refuse the command before any of it is carried out. The layer set's group is
// looked up here as well.
int Validate(const WindowCommandArgs& a, int n, ObjectNode** layerSet) {
    // Only given sizes are checked, each against 1..8192: 0 or 9000 is refused, while -1 passes as
    // not given.
    for (auto [value, name] : {std::pair{GivenSize(a.logicalWidth), "width"}, std::pair{GivenSize(a.logicalHeight), "height"}})
        if (value && (*value < 1 || *value > kMaxLogicalSide)) return Refuse(kWindowCommandName, name, *value);
    // Stacking 3 places a window behind window 0, so window 0 itself cannot take it.
    if (n == 0 && a.zOrder && *a.zOrder == 3) return Refuse(kWindowCommandName, "z", *a.zOrder);
    if (n == 0 && a.closeMode) {
        const int8_t mode = static_cast<int8_t>(*a.closeMode);
        // Window 0 takes only the modes 0 to 2; kCloseThisWindowOnly is left to sub-windows.
        if (mode < 0 || mode > 2) return Refuse(kWindowCommandName, "close", *a.closeMode);
    }
    // A window that does not exist yet is created by this command, and creation needs a caption.
    if (!WindowExists(n) && !a.caption) {
        ShowScriptErrorF(kErrorNoCaption, 1, kWindowCommandName);
        return -1;
    }
    if (a.layerSet) {
        std::string full;
        if (!ResolveLayerPath(*a.layerSet, full)) return -1;
        *layerSet = g_LayerTree.root ? FindNode(g_LayerTree.root, full, kFindGroup) : nullptr;
        if (!*layerSet) {
            ShowScriptErrorF(kErrorNodeNotFound, 1, kWindowCommandName, full);
            return -1;
        }
    }
    return 0;
}

// A client width (or height) for window n that keeps the logical aspect.
void ResizeClientKeepingAspect(ScreenWindow* record, std::optional<int64_t> width, std::optional<int64_t> height) {
    // Does nothing in full screen, while maximised, without a window, or when a logical side is
    // not positive, since the ratio would have no meaning.
    if (g_Display.fullScreen || g_Display.maximized || record->windowHandle == 0) return;
    const int64_t lw = record->logicalWidth, lh = record->logicalHeight;
    if (lw <= 0 || lh <= 0) return;
    // Example: logical 640x480 and width 800 on a 1920-wide desktop give an 800x600 client; a
    // width above the desktop width is first cut to it. When both are given, the height request is
    // made second and wins.
    if (width) {
        const int64_t cw = std::min<int64_t>(*width, g_Display.desktopWidth);
        if (cw > 0) ResizePlatformWindow(record->windowHandle, static_cast<int>(cw), static_cast<int>(cw * lh / lw));
    }
    if (height) {
        const int64_t ch = std::min<int64_t>(*height, g_Display.desktopHeight);
        if (ch > 0) ResizePlatformWindow(record->windowHandle, static_cast<int>(ch * lw / lh), static_cast<int>(ch));
    }
}

void SetLogicalSize(ScreenWindow* record, std::optional<int64_t> width, std::optional<int64_t> height) {
    // A side that is not given keeps its current value; an unchanged size does nothing at all.
    const int32_t w = width ? static_cast<int32_t>(*width) : record->logicalWidth;
    const int32_t h = height ? static_cast<int32_t>(*height) : record->logicalHeight;
    if (w == record->logicalWidth && h == record->logicalHeight) return;
    record->logicalWidth = w;
    record->logicalHeight = h;
    // The presentation header follows the logical size, since it describes the picture handed to
    // the presentation.
    record->bitmapHeader.width = w;
    record->bitmapHeader.height = h;
    // The desktop is asked for the new size with no shape to keep, and keeps the new shape once it
    // has that size: under the old shape it would keep the old one, and given the new shape first it
    // may fit the old size to that shape and answer so before the size asked; the window
    // procedure's fit of that answer would then come after the new size and undo it.
    SetPlatformWindowAspect(record->windowHandle, 0, 0);
    // The size handling of the window procedure then fits the client area to it.
    ResizePlatformWindow(record->windowHandle, w, h);
    KeepGameWindowAspect(record);
}

int CreateSubWindow(ScreenWindow* record, const WindowCommandArgs& a) {
    record->x = record->y = 0;
    // A new sub-window starts at (0, 0) with the given logical size, or 128 for a side not given
    // or given as -1.
    record->logicalWidth = a.logicalWidth && *a.logicalWidth != -1 ? static_cast<int32_t>(*a.logicalWidth) : kNewWindowSide;
    record->logicalHeight =
        a.logicalHeight && *a.logicalHeight != -1 ? static_cast<int32_t>(*a.logicalHeight) : kNewWindowSide;
    // The caption already in the record is used for creation; a caption given with the command is
    // set later by WindowCommand.
    const std::string caption(record->caption);
    if (CreateGameWindow(record, caption) != 1) return -1;
    // Sub-windows are shown at once; window 0, if created here, stays hidden.
    if (record->index > 0) ShowPlatformWindow(record->windowHandle, true);
    InitScreenWindow(record, caption);
    // Marked created only after creation succeeds, so a failed creation leaves the window counted
    // as missing.
    g_WindowCreated[static_cast<size_t>(record->index)] = 1;
    return 0;
}

// z 1 makes the window topmost; every other value first drops topmost, then 0 raises it to the
// top, 2 sends it to the bottom and 3 places it behind window 0, while any other value only drops
// topmost.
void SetZOrder(ScreenWindow* record, int64_t z) {
    const PlatformWindow w = record->windowHandle;
    if (z == 1) {
        SetPlatformWindowZOrder(w, WindowZOrder::Topmost);
        return;
    }
    SetPlatformWindowZOrder(w, WindowZOrder::NotTopmost);
    if (z == 0) SetPlatformWindowZOrder(w, WindowZOrder::Top);
    if (z == 2) SetPlatformWindowZOrder(w, WindowZOrder::Bottom);
    if (z == 3 && g_ScreenWindows[0]) SetPlatformWindowZOrder(w, WindowZOrder::Behind, g_ScreenWindows[0]->windowHandle);
}

// A menu, shape or drag-area path: the full path of a node of the layer tree found as a leaf.
ObjectNode* FindLayerLeaf(const std::string& name, std::string& full, int& rc) {
    // rc stays 0 only when a node is found; an unresolved path or a missing leaf leaves it -1, and
    // callers return rc when the node is null.
    rc = 0;
    if (!ResolveLayerPath(name, full)) {
        rc = -1;
        return nullptr;
    }
    ObjectNode* node = g_LayerTree.root ? FindNode(g_LayerTree.root, full, kFindLeaf) : nullptr;
    if (!node) {
        ShowScriptErrorF(kErrorNodeNotFound, 1, kWindowCommandName, full);
        rc = -1;
    }
    return node;
}

int SetMenu(ScreenWindow* record, const std::string& name) {
    // The name is cleared first, so an empty name removes the menu.
    record->menuName[0] = '\0';
    if (!name.empty()) {
        std::string full;
        if (ResolveNodePath(name, full, g_MenuTree.currentPath, false) < 0) return -1;
        // The length CutAtCharBoundary returns for a limit of 255 bytes is copied and then
        // NUL-terminated inside the 256-byte buffer.
        const size_t n = CutAtCharBoundary(full, kMenuNameBytes - 1);
        std::memcpy(record->menuName, full.data(), n);
        record->menuName[n] = '\0';
    }
    // Any nonzero result of SetWindowMenu becomes -1.
    return SetWindowMenu(record->menuName, record) != 0 ? -1 : 0;
}

void Minimize(ScreenWindow* record, int64_t how) {
    const PlatformWindow w = record->windowHandle;
    // how 1 minimises, 2 minimises and hides, 0 restores; any other value does nothing.
    if (how == 1 || how == 2) SetPlatformWindowSizeState(w, WindowSizeState::Minimize);
    if (how == 2) ShowPlatformWindow(w, false);
    if (how == 0) {
        // Back from the taskbar only: a window that is not minimised keeps its size.
        if (ScreenWindowMinimized(record->index)) SetPlatformWindowSizeState(w, WindowSizeState::Restore);
        // Restoring also clears the pending restore and the maximised state, asks for a device
        // reset and repaints the picture at once.
        g_Display.restorePending = 0;
        g_Display.maximized = 0;
        RequestDeviceResetStep();
        RepaintWindow(record);
    }
}

void SetResizable(ScreenWindow* record, int64_t value) {
    const uint8_t flag = static_cast<uint8_t>(value);
    // A value equal to the current flag does nothing, so the aspect and style are touched only on
    // a change.
    if (flag == g_WindowResizable) return;
    g_WindowResizable = flag;
    // Also in full screen: the window leaves it with the style of the flag.
    KeepGameWindowAspect(record);
    if (g_Display.fullScreen || record->windowHandle == 0) return;
    // The frame sizes are read before the style changes, and the window is marked for recentring.
    GetFrameSize(record, &g_Display.frameExtraWidth, &g_Display.frameExtraHeight);
    g_Display.recentrePending = 1;
    WindowStyle style = GameWindowStyle(record->index);
    style.resizable = flag == 1;
    SetPlatformWindowStyle(record->windowHandle, style);
}

}  // namespace

int WindowCommand(const WindowCommandArgs& a) {
    // Without a window argument the command acts on window 0.
    const int64_t number = a.window.value_or(0);
    if (!ValidWindowNumber(number)) return Refuse(kWindowCommandName, "window", number);
    const int n = static_cast<int>(number);
    ScreenWindow* record = g_ScreenWindows[static_cast<size_t>(n)];
    // A valid number whose record is null, as before CreateScreenWindows, fails without a report.
    if (!record) return -1;
    ObjectNode* layerSet = nullptr;
    if (Validate(a, n, &layerSet) != 0) return -1;

    // 1 to 4: sizes. Neither changes while full screen or maximised.
    const bool sizeLocked = g_Display.fullScreen || g_Display.maximized;
    const std::optional<int64_t> width = sizeLocked ? std::nullopt : GivenSize(a.logicalWidth);
    const std::optional<int64_t> height = sizeLocked ? std::nullopt : GivenSize(a.logicalHeight);
    // An existing window takes client sizes first, then a changed logical size; a missing window
    // is created instead, and the client sizes are then not applied.
    if (WindowExists(n)) {
        ResizeClientKeepingAspect(record, a.clientWidth, a.clientHeight);
        if (width || height) SetLogicalSize(record, width, height);
    } else if (CreateSubWindow(record, a) != 0) {
        return -1;
    }
    // Existence is read again after creation, so the arguments below reach a window this command
    // has just created.
    const bool exists = WindowExists(n);
    const PlatformWindow handle = record->windowHandle;

    // An empty caption is replaced by a single space.
    if (a.caption) SetGameWindowCaption(record, a.caption->empty() ? std::string_view(" ") : *a.caption);
    if (a.opacity) record->opacity = static_cast<int32_t>(*a.opacity);
    if (a.shown) {
        const uint8_t shown = static_cast<uint8_t>(*a.shown);
        // The window is shown or hidden only when the value changes, any value of 1 or more
        // showing it; the value itself is stored either way.
        if (shown != record->shown && exists) ShowPlatformWindow(handle, shown >= 1);
        record->shown = shown;
    }
    if (a.x) {
        record->x = static_cast<int32_t>(*a.x);
        // Each coordinate moves the window with the other taken from the record, so x and y given
        // together move it twice, the second time to the final place.
        if (exists) SetWindowXY(handle, record->x, record->y);
    }
    if (a.y) {
        record->y = static_cast<int32_t>(*a.y);
        if (exists) SetWindowXY(handle, record->x, record->y);
    }
    if (a.zOrder && exists) SetZOrder(record, *a.zOrder);
    if (a.maximizeAllowed) record->maximizeAllowed = static_cast<uint8_t>(*a.maximizeAllowed);
    if (a.minimizeAllowed) record->minimizeAllowed = static_cast<uint8_t>(*a.minimizeAllowed);
    if (a.closeMode) record->closeMode = static_cast<uint8_t>(*a.closeMode);
    // Flashing is not limited to existing windows; a missing timeout counts as 0.
    if (a.flash) FlashGameWindow(handle, static_cast<int>(*a.flash), static_cast<int>(a.flashTimeoutMs.value_or(0)));
    if (layerSet) {
        // The old layer set is released before the new one is shown; when the new one is refused,
        // the window is left with no layer set.
        ReleaseWindowLayerSet(record);
        if (ShowWindowLayerSet(record, layerSet) != 0) return -1;
    }
    if (a.menu && SetMenu(record, *a.menu) != 0) return -1;
    if (a.shape) {
        std::string full;
        int rc = 0;
        ObjectNode* node = FindLayerLeaf(*a.shape, full, rc);
        if (!node) return rc;
        // A shaping failure returns 1 and skips every later argument.
        if (ShapeWindowByLayer(g_ScreenWindows[0], node) != 0) return 1;
    }
    if (a.dragArea) {
        std::string full;
        int rc = 0;
        if (!FindLayerLeaf(*a.dragArea, full, rc)) return rc;
        // Only the full path is stored; CheckWindowDragArea looks the layer up again on each
        // check.
        SetWindowDragArea(full);
    }
    // The maximise box: the desktop offers maximising exactly when the window may be sized, so
    // there is no separate box to add or remove here.
    if (a.foreground && *a.foreground == 1 && exists) RaisePlatformWindow(handle);
    // Only window 0 can switch full screen; when SetFullScreen returns 1, the whole layer set is
    // marked for presenting again.
    if (a.fullScreen && n == 0 && SetFullScreen(static_cast<uint8_t>(*a.fullScreen) != 0) == 1)
        MarkWindowLayerSetWhole(record);
    if (a.minimize && exists) Minimize(record, *a.minimize);
    // Toggles between maximised and restored according to the display state's maximised flag.
    if (a.toggleMaximize && exists)
        SetPlatformWindowSizeState(handle, g_Display.maximized ? WindowSizeState::Restore : WindowSizeState::Maximize);
    if (a.resizable) SetResizable(record, *a.resizable);
    return 0;
}

int HideWindowCommand(std::optional<int64_t> window) {
    // A valid number of a window that does not exist is accepted with no effect.
    if (!window) return 0;
    if (*window == 0) return Refuse(kHideCommandName, "window", 0, kErrorHideMainWindow);
    if (!ValidWindowNumber(*window)) return Refuse(kHideCommandName, "window", *window);
    const int n = static_cast<int>(*window);
    if (WindowExists(n)) ShowPlatformWindow(g_ScreenWindows[static_cast<size_t>(n)]->windowHandle, false);
    return 0;
}

WindowInfoResult WindowInfoCommand(std::optional<int64_t> window, bool (*present)(int id), bool stringTarget) {
    WindowInfoResult r;
    const int64_t number = window.value_or(0);
    // An invalid number or a window that does not exist clears the target instead of reporting.
    if (!ValidWindowNumber(number) || !WindowExists(static_cast<int>(number))) {
        r.kind = WindowInfoResult::Clear;
        return r;
    }
    const int n = static_cast<int>(number);
    ScreenWindow* record = g_ScreenWindows[static_cast<size_t>(n)];
    auto number_ = [&](int64_t v) {
        r.kind = WindowInfoResult::Number;
        r.number = v;
        return r;
    };
    // A yes/no value cannot go into a string target and is refused with a report.
    auto yesNo = [&](int64_t v) {
        if (stringTarget) {
            ShowScriptErrorF(kErrorStringTarget, 1, kInfoCommandName);
            r.kind = WindowInfoResult::Refused;
            return r;
        }
        return number_(v);
    };
    const std::optional<ScreenRect> client = GetPlatformWindowClientRect(record->windowHandle);
    const FrameExtents frame = GetFrameExtents(GameWindowStyle(n));
    // Only the first given argument in this order is answered; 14 is checked after 15 and 16, and
    // 9 is never answered.
    static constexpr int kOrder[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 14, 17};
    for (int id : kOrder) {
        if (!present(id)) continue;
        switch (id) {
        case 2: return yesNo(1);
        case 3: return number_(record->opacity);
        case 4: return number_(record->shown);
        case 5: return number_(record->active);
        case 6:
            // The caption goes only into a string target; for a number target the result stays
            // Nothing.
            if (stringTarget) {
                r.kind = WindowInfoResult::Text;
                r.text = record->caption;
            }
            return r;
        case 7:
            // The position is read back from the client rectangle minus the frame edge, except for
            // window 0 in full screen, and stored in the record: a client at (108, 131) with frame
            // left 8 gives x 100.
            if (client) record->x = client->x - (g_Display.fullScreen && n == 0 ? 0 : frame.left);
            return number_(record->x);
        case 8:
            if (client) record->y = client->y - (g_Display.fullScreen && n == 0 ? 0 : frame.top);
            return number_(record->y);
        case 10: return number_(record->logicalWidth);
        case 11: return number_(record->logicalHeight);
        // Without a client rectangle the size reads as 0.
        case 12: return number_(client ? client->width : 0);
        case 13: return number_(client ? client->height : 0);
        case 15: return number_(g_Display.fullScreen);
        case 16: return number_(g_Display.maximized);
        case 14: return number_(g_Display.displayDeviceIndex);
        case 17: return yesNo(ScreenWindowMinimized(n) ? 1 : 0);
        default: break;
        }
    }
    return r;
}
