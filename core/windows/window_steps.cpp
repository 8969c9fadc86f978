// What each window-procedure step does until its subsystem fills it. "Nothing yet" marks a step
// whose subsystem has not landed.
#include "core/windows/window_steps.h"

#include "core/windows/cursor_state.h"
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

// Menus: the tray icon. Nothing yet.
void RemoveTrayIconStep() {}
// Display modes: destroy the window menus of menu set 0. Nothing yet.
void DestroyWindowMenusStep() {}
// Window commands: the drag area of the main window. Nothing yet.
void CheckWindowDragAreaStep(ScreenWindow*) {}
// Mouse cursor command: show the cursor.
void ShowMouseCursorStep() {
    RequestCursorVisible();
    ApplyCursorVisibility();
}
// Display modes: ResizeScreenBuffer. Until they land the picture fills the client area.
void ResizeScreenBufferStep() {
    g_Display.presentWidth = g_Display.clientWidth;
    g_Display.presentHeight = g_Display.clientHeight;
    ReallocPresentBuffer(g_Display.presentWidth, g_Display.presentHeight);
}
// Runtime settings: the screen-saver block is on until the command that changes it lands.
bool ScreenSaverBlockStep() { return true; }
// Menus: the tray popup request. Nothing yet.
void RequestTrayPopupMenuStep() {}
// System command: the pause while the caption is dragged. Nothing yet (the option is off).
void BeginCaptionDragPauseStep() {}
void EndCaptionDragPauseStep() {}
