// What the window procedure asks of the parts of the program around it: the menus, the display
// modes, the window, cursor and system commands, and, above the window layer, the renderer and the
// movies. Steps of this floor are plain functions; what lies above is reached through hooks that
// start-up installs, so nothing here includes the floors above. An unset hook does nothing.
#pragma once

struct ScreenWindow;

struct WindowProcedureHooks {
    bool (*direct3DDrawing)() = nullptr;               // Direct3D drawing is on
    void (*requestDeviceReset)() = nullptr;            // rebuild the render device at the next frame
    void (*movieEvent)(bool layerMovie, int code) = nullptr;  // a movie reported its end
    void (*repaintWindow)(ScreenWindow* record) = nullptr;    // draw the whole layer set again
    void (*rescaleChildWindows)() = nullptr;  // the main window's presented picture moved or changed size
    void (*resetEmoteTransforms)() = nullptr;          // the E-mote default transforms again
};
void SetWindowProcedureHooks(const WindowProcedureHooks& hooks);
const WindowProcedureHooks& GetWindowProcedureHooks();

bool Direct3DDrawingStep();
void RequestDeviceResetStep();
void MovieEventStep(bool layerMovie, int code);
void RescaleChildWindowsStep();
void ResetEmoteTransformsStep();

void RemoveTrayIconStep();
void DestroyWindowMenusStep();
void CheckWindowDragAreaStep(ScreenWindow* record);
void ShowMouseCursorStep();
void ResizeScreenBufferStep();         // the presentation size for the client size (display modes)
bool ScreenSaverBlockStep();           // the runtime setting that refuses the screen saver
void RequestTrayPopupMenuStep();       // the tray popup menu at the cursor (menus)
void BeginCaptionDragPauseStep();      // the drag-pause option of the system command
void EndCaptionDragPauseStep();
