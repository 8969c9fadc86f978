// What each window-procedure step does until its subsystem fills it. "Nothing yet" marks a step
// whose subsystem has not landed.
#include "core/windows/window_steps.h"

#include "core/system/system_switches.h"
#include "core/windows/cursor_state.h"
#include "core/windows/display_modes.h"
#include "core/windows/menus/tray_icon.h"
#include "core/windows/window_layers.h"
#include "core/windows/screen_window.h"

namespace {
WindowProcedureHooks g_Hooks;
}  // namespace

void SetWindowProcedureHooks(const WindowProcedureHooks& hooks) { g_Hooks = hooks; }
const WindowProcedureHooks& GetWindowProcedureHooks() { return g_Hooks; }

// Renderer: drawing stays on the processor until a render device exists.
bool Direct3DDrawingStep() { return g_Hooks.direct3DDrawing && g_Hooks.direct3DDrawing(); }
void RequestDeviceResetStep() {
    if (g_Hooks.requestDeviceReset) g_Hooks.requestDeviceReset();
}
// E-mote: a resized main window gets the default transforms again.
void ResetEmoteTransformsStep() {
    if (g_Hooks.resetEmoteTransforms) g_Hooks.resetEmoteTransforms();
}
// Movies: a movie's end clears the movie-playing flag.
void MovieEventStep(bool layerMovie, int code) {
    if (g_Hooks.movieEvent) g_Hooks.movieEvent(layerMovie, code);
}
// Movies and Flash: their child windows follow the presented picture.
void RescaleChildWindowsStep() {
    if (g_Hooks.rescaleChildWindows) g_Hooks.rescaleChildWindows();
}

// Menus: the tray icon goes with the main window.
void RemoveTrayIconStep() { RemoveTrayIcon(); }
// Display modes: destroy the window menus of menu set 0 (through the menus' hook).
void DestroyWindowMenusStep() {
    if (auto destroy = GetWindowMenuHooks().destroy) destroy();
}
// Window commands: a left click on the drag area asks to drag the window.
void CheckWindowDragAreaStep(ScreenWindow* record) { CheckWindowDragArea(record); }
// Mouse cursor command: show the cursor.
void ShowMouseCursorStep() {
    RequestCursorVisible();
    ApplyCursorVisibility();
}
// Display modes: the presentation for the main window's client size.
void ResizeScreenBufferStep() {
    const ScreenWindow* main = g_ScreenWindows[0];
    if (!main) return;
    ResizeScreenBuffer(main->logicalWidth, main->logicalHeight, g_Display.clientWidth, g_Display.clientHeight);
}
// Runtime settings: the screen-saver block (on until a script turns it off).
bool ScreenSaverBlockStep() { return g_ScreenSaverBlock.load() != 0; }
// Menus: the tray popup menu at the cursor.
void RequestTrayPopupMenuStep() { RequestTrayPopupMenu(); }
// System command: the pause while the caption is dragged, when a script switched it on.
void BeginCaptionDragPauseStep() { BeginCaptionDragPause(); }
void EndCaptionDragPauseStep() { EndCaptionDragPause(); }
