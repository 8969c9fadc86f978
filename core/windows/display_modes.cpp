/*
 * Places the main window's picture in its client area and moves the window between windowed and
 * full screen. FitPresentation, ChooseFullScreenSize and FindDisplayMode compute results only from
 * their arguments, while ResizeScreenBuffer feeds FitPresentation from g_Display and remakes the
 * buffer. SetFullScreen goes to EnterFullScreen, which saves the windowed sizes, picks the client
 * size and calls EnterFullScreenNoDx for the mode change. On failure that function restores the
 * saved sizes and returns to a window. EnterWindowed undoes the switch in the opposite order.
 * Menu-bar changes go through the installed WindowMenuHooks, and every hook is checked for null
 * first.
 */
#include "core/windows/display_modes.h"

#include <climits>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/system/settings.h"
#include "core/windows/window_steps.h"

namespace {

// Reported by EnterFullScreenNoDx when a matching mode exists but the switch is refused.
constexpr ErrorCode kErrorModeChangeRefused = 105210;
// Reported by SetWindowMenu when a script names a menu node that is not in the tree.
constexpr ErrorCode kErrorNodeNotFound = 101250;
constexpr char kWindowCommandName[] = "window";
// Modes are looked at up to this number, as the system's enumeration is asked.
constexpr size_t kModeSearchLimit = 10000;
// "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。"
constexpr std::string_view kNoFullScreenMode =
    "PC\x8a\xc2\x8b\xab\x82\xaa %d x %d \x89\xf0\x91\x9c\x93x\x82\xc5\x82\xcc\x83t\x83\x8b\x83X\x83N\x83\x8a\x81["
    "\x83\x93\x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81""B";

// All hooks start null, so menu actions do nothing until SetWindowMenuHooks installs some.
WindowMenuHooks g_MenuHooks;

// Used as a divisor: 0 becomes 1, so a height of 0 gives an aspect of width × 1000.
int64_t NonZero(int32_t v) { return v == 0 ? 1 : v; }

// Clamps to the int32 range before narrowing: 3,000,000,000 becomes 2147483647.
int32_t Narrow(int64_t v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// RestoreSizesFromFullScreen zeroes these fields, so each save pairs with one restore.
void SaveSizesForFullScreen() {
    g_Display.fullScreenSavedClientWidth = g_Display.clientWidth;
    g_Display.fullScreenSavedClientHeight = g_Display.clientHeight;
    g_Display.fullScreenSavedPresentWidth = g_Display.presentWidth;
    g_Display.fullScreenSavedPresentHeight = g_Display.presentHeight;
}

void RestoreSizesFromFullScreen() {
    g_Display.clientWidth = g_Display.fullScreenSavedClientWidth;
    g_Display.clientHeight = g_Display.fullScreenSavedClientHeight;
    g_Display.presentWidth = g_Display.fullScreenSavedPresentWidth;
    g_Display.presentHeight = g_Display.fullScreenSavedPresentHeight;
    g_Display.fullScreenSavedClientWidth = g_Display.fullScreenSavedClientHeight = 0;
    g_Display.fullScreenSavedPresentWidth = g_Display.fullScreenSavedPresentHeight = 0;
}

// Example: monitorLeft 1920 and width 1920 put the cursor at x = 2880.
void CursorToMonitorCentre() {
    WarpPlatformCursor(g_Display.monitorLeft + g_Display.monitorWidth / 2,
                       g_Display.monitorTop + g_Display.monitorHeight / 2);
}

}  // namespace

// Example: a 640×480 picture in a 1920×1080 client. 1080 is not above 480×1920/640 = 1440, so
// taller is false. Mode 1 then gives fullHeight, 1440×1080 with kind 2, and mode 2 gives
// fullWidth, 1920×1440 with kind 1, which is not capped.
PresentationFit FitPresentation(int32_t W, int32_t H, int32_t CW, int32_t CH, uint8_t mode, bool fullScreen,
                                bool maximized, int32_t desktopWidth, int32_t desktopHeight) {
    const int64_t w = NonZero(W), h = NonZero(H);
    // Compares the client height with the picture's height at full client width. Doubles keep the
    // product from overflowing.
    const bool taller = static_cast<double>(CH) > static_cast<double>(H) * CW / static_cast<double>(w);
    const PresentationFit fullWidth{CW, Narrow(int64_t{H} * CW / w), 1};
    const PresentationFit fullHeight{Narrow(int64_t{W} * CH / h), CH, 2};
    PresentationFit fit;
    // A maximised window that is not full screen gets kind 1 or 2 even in modes 0, 2 and 3.
    if (mode == 1 || (!fullScreen && maximized))
        fit = taller ? fullWidth : fullHeight;
    else if (mode == 2)
        fit = taller ? fullHeight : fullWidth;
    else if (mode == 3)
        fit = {CW, CH, 3};
    else
        fit = {W, H, 0};
    // Both sides take the desktop's size, even when only one of them was too large.
    if (mode != 2 && (fit.width > desktopWidth || fit.height > desktopHeight)) {
        fit.width = desktopWidth;
        fit.height = desktopHeight;
    }
    return fit;
}

int ResizeScreenBuffer(int32_t W, int32_t H, int32_t CW, int32_t CH) {
    const PresentationFit fit = FitPresentation(W, H, CW, CH, g_Display.scalingMode, g_Display.fullScreen != 0,
                                                g_Display.maximized != 0, g_Display.desktopWidth,
                                                g_Display.desktopHeight);
    // The letterbox kind is stored before the early return, so it is updated even when the buffer
    // is kept.
    g_Display.letterboxKind = fit.kind;
    // The buffer is remade only when the size changed or no buffer exists yet.
    if (fit.width == g_Display.presentWidth && fit.height == g_Display.presentHeight && g_Display.presentBuffer)
        return 0;
    g_Display.presentWidth = fit.width;
    g_Display.presentHeight = fit.height;
    ReallocPresentBuffer(fit.width, fit.height);
    return 0;
}

// Example: a 1920×1080 monitor has aspect 1777. Modes 1600×900 and 1280×720 also give 1777, and
// with a 640×480 logical size and matching depth, 1280×720 wins because both its sides are
// smaller.
SizePair ChooseFullScreenSize(std::span<const DisplayMode> modes, bool searchModes, int32_t monitorWidth,
                              int32_t monitorHeight, int32_t logicalWidth, int32_t logicalHeight,
                              int32_t bitsPerPixel) {
    const SizePair monitor{monitorWidth, monitorHeight};
    if (!searchModes) return monitor;
    const int64_t aspect = int64_t{monitorWidth} * 1000 / NonZero(monitorHeight);
    SizePair best{INT32_MAX, INT32_MAX};
    bool found = false;
    for (size_t i = 0; i < modes.size() && i < kModeSearchLimit; ++i) {
        const DisplayMode& m = modes[i];
        // Modes with a height of 0 or less are skipped before the division.
        if (m.height <= 0 || int64_t{m.width} * 1000 / m.height != aspect) continue;
        if (m.width < logicalWidth || m.height < logicalHeight || m.bitsPerPixel != bitsPerPixel) continue;
        // A candidate replaces the best only when both sides are smaller, so one that is smaller
        // in a single side is passed over. The INT32_MAX start lets the first candidate in.
        if (m.width < best.width && m.height < best.height) {
            best = {m.width, m.height};
            found = true;
        }
    }
    return found ? best : monitor;
}

std::optional<DisplayMode> FindDisplayMode(std::span<const DisplayMode> modes, int32_t width, int32_t height,
                                           int32_t bitsPerPixel) {
    // A linear scan that returns the first exact match, within kModeSearchLimit entries.
    for (size_t i = 0; i < modes.size() && i < kModeSearchLimit; ++i)
        if (modes[i].width == width && modes[i].height == height && modes[i].bitsPerPixel == bitsPerPixel)
            return modes[i];
    return std::nullopt;
}

int GetDisplayDeviceName(ScreenWindow* record) {
    // Returns 0, leaving g_Display unchanged, when there is no client rect or no monitor at that
    // index. The desktop size is not touched here; callers copy it.
    const std::optional<ScreenRect> client = GetPlatformWindowClientRect(record->windowHandle);
    if (!client) return 0;
    const std::vector<ScreenRect> monitors = ListMonitors();
    const int index = MonitorIndexAt(client->x + client->width / 2, client->y + client->height / 2);
    if (index < 0 || static_cast<size_t>(index) >= monitors.size()) return 0;
    const ScreenRect& m = monitors[static_cast<size_t>(index)];
    g_Display.monitorLeft = m.x;
    g_Display.monitorTop = m.y;
    g_Display.monitorWidth = m.width;
    g_Display.monitorHeight = m.height;
    g_Display.displayDeviceIndex = index;
    return index;
}

int SetFullScreen(bool on) {
    ScreenWindow* main = g_ScreenWindows[0];
    // No main window, or already in the requested state: 0, with nothing changed.
    if (!main || on == (g_Display.fullScreen != 0)) return 0;
    if (on) {
        // The flag is set before the switch. EnterFullScreenNoDx clears it on failure, and the
        // return value reads it back.
        g_Display.fullScreen = 1;
        EnterFullScreen(main);
        return g_Display.fullScreen ? 1 : 0;
    }
    g_Display.fullScreen = 0;
    EnterWindowed(main);
    // Cleared only after EnterWindowed, because EnterWindowedNoDx still reads it to re-centre a
    // maximised window.
    g_Display.maximized = 0;
    return 1;
}

int EnterFullScreen(ScreenWindow* record) {
    // The steps run in order: find the monitor, set the desktop to it, save the windowed sizes,
    // pick the client size, size the buffer, then change mode. On failure EnterFullScreenNoDx has
    // already restored everything, and this still returns 0.
    const int monitor = GetDisplayDeviceName(record);
    g_Display.desktopWidth = g_Display.monitorWidth;
    g_Display.desktopHeight = g_Display.monitorHeight;
    // Other programs' windows are the desktop's to keep in place: the window layer sees only ours.
    SaveSizesForFullScreen();

    const std::vector<DisplayMode> modes = ListDisplayModes(monitor);
    // The fullScreenResolution setting turns the mode search on.
    const SizePair client = ChooseFullScreenSize(modes, g_EngineSettings.fullScreenResolution != 0,
                                                 g_Display.monitorWidth, g_Display.monitorHeight, record->logicalWidth,
                                                 record->logicalHeight, g_Display.fullScreenBitsPerPixel);
    g_Display.clientWidth = client.width;
    g_Display.clientHeight = client.height;
    ResizeScreenBuffer(record->logicalWidth, record->logicalHeight, client.width, client.height);
    if (EnterFullScreenNoDx(record, monitor) != 0) return 0;
    // The window's menu bar goes once the window covers the monitor: taken off before, it would
    // resize the window, and the desktop would give that size back when full screen ends.
    if (g_MenuHooks.detachWindow) g_MenuHooks.detachWindow(record);

    CursorToMonitorCentre();
    // Reattach means a menu the script deleted in the meantime is dropped without an error.
    SetWindowMenu(record->menuName, record, MenuAttach::Reattach);
    return 0;
}

int EnterFullScreenNoDx(ScreenWindow* record, int monitor) {
    const bool direct3D = Direct3DDrawingStep();
    // With Direct3D drawing, a device reset is requested before the mode change.
    if (direct3D) RequestDeviceResetStep();
    const std::vector<DisplayMode> modes = ListDisplayModes(monitor);
    const std::optional<DisplayMode> mode =
        FindDisplayMode(modes, g_Display.clientWidth, g_Display.clientHeight, g_Display.fullScreenBitsPerPixel);
    // Without the mode search the chosen size is the monitor's own: the window covers it at the
    // desktop's mode instead of setting that mode again.
    const bool changeMode = g_EngineSettings.fullScreenResolution != 0;
    // A mode of the client size must be in the list even when the mode is not changed; without
    // one, the message-box path is taken.
    if (mode && EnterPlatformFullScreen(record->windowHandle, monitor,
                                        changeMode ? mode : std::optional<DisplayMode>()))
        return 0;

    // Kept for the message, since the restore below overwrites the client size.
    const int32_t width = g_Display.clientWidth, height = g_Display.clientHeight;
    // Cleared so that SetFullScreen sees the failure.
    g_Display.fullScreen = 0;
    EnterWindowedNoDx(record);
    // The window is back as it was: its sizes and presentation too.
    RestoreSizesFromFullScreen();
    ReallocPresentBuffer(g_Display.presentWidth, g_Display.presentHeight);
    // No such mode: a message box with the size. Mode found but the switch refused: error 105210.
    if (!mode)
        ShowMessage("", kNoFullScreenMode, width, height);
    else
        ShowScriptError(kErrorModeChangeRefused, 0);
    return -1;
}

// Shared by the failed full-screen entry and EnterWindowed. The style and the menu are skipped
// once the quit flag is set.
void EnterWindowedNoDx(ScreenWindow* record) {
    LeavePlatformFullScreen(record->windowHandle);
    if (!g_QuitFlag.load()) SetPlatformWindowStyle(record->windowHandle, GameWindowStyle(record->index));
    // A maximised window is centred in the work area at its logical size and restored. Work area
    // 0,0,1920,1040 with a 640×480 logical size gives (640, 280); with no work area it goes to (0,
    // 0).
    if (g_Display.maximized) {
        int32_t x = 0, y = 0;
        if (const std::optional<ScreenRect> work = GetWorkArea()) {
            x = work->x + work->width / 2 - record->logicalWidth / 2;
            y = work->y + work->height / 2 - record->logicalHeight / 2;
        }
        SetWindowXY(record->windowHandle, x, y);
        SetPlatformWindowSizeState(record->windowHandle, WindowSizeState::Restore);
    }
    if (!g_QuitFlag.load()) SetWindowMenu(record->menuName, record, MenuAttach::Reattach);
}

int EnterWindowed(ScreenWindow* record) {
    // The full-screen menu bar is taken off first, and the windowed sizes come back before the
    // window does. The buffer is remade at the restored present size, and the monitor is read
    // again for the desktop size.
    if (g_MenuHooks.detachFullScreen) g_MenuHooks.detachFullScreen();
    RestoreSizesFromFullScreen();
    EnterWindowedNoDx(record);
    if (Direct3DDrawingStep()) RequestDeviceResetStep();
    ReallocPresentBuffer(g_Display.presentWidth, g_Display.presentHeight);
    GetDisplayDeviceName(record);
    g_Display.desktopWidth = g_Display.monitorWidth;
    g_Display.desktopHeight = g_Display.monitorHeight;
    CursorToMonitorCentre();
    return 0;
}

void LeaveFullScreenForShutDown() {
    // Both flags end clear even when there is no main window or it was not in full screen.
    ScreenWindow* main = g_ScreenWindows[0];
    if (main && g_Display.fullScreen) {
        g_Display.fullScreen = 0;
        EnterWindowed(main);
    }
    g_Display.fullScreen = 0;
    g_Display.maximized = 0;
}

void SetWindowMenuHooks(const WindowMenuHooks& hooks) { g_MenuHooks = hooks; }
const WindowMenuHooks& GetWindowMenuHooks() { return g_MenuHooks; }

int SetWindowMenu(std::string_view name, ScreenWindow* record, MenuAttach why) {
    // A copy: name may be the record's own buffer, which a dropped menu clears.
    const std::string path(name);
    if (path.empty()) {
        if (g_MenuHooks.attach) g_MenuHooks.attach(record, nullptr);
        return 0;
    }
    // An empty tree counts as a missing node.
    ObjectNode* node = g_MenuTree.root ? FindNode(g_MenuTree.root, path, kFindAny) : nullptr;
    if (!node) {
        if (why == MenuAttach::Script) {
            ShowScriptErrorF(kErrorNodeNotFound, 1, kWindowCommandName, path);
            return -1;
        }
        // The name is cleared, so later switches do not look it up again.
        record->menuName[0] = '\0';
        if (g_MenuHooks.attach) g_MenuHooks.attach(record, nullptr);
        return 0;
    }
    // A failing attach gives -1. Per the hook's contract, nothing is attached then.
    if (g_MenuHooks.attach && g_MenuHooks.attach(record, node) != 0) return -1;
    return 0;
}
