// The window procedure: turns window events into the state that the frame loop, the input layer
// and the scripts read, and asks before the program is closed.
#pragma once
#include "core/windows/screen_window.h"
#include "platform/window/window_system.h"

// Handles one event on the window thread; the busy depth (window_busy.h) is held meanwhile. The
// desktop's request to end the session goes through the main window's close box.
void HandleWindowMessage(const WindowEvent& event);

// The close box of a window, by its close mode.
void OnCloseBox(ScreenWindow* record);
// Closes a window: its created state goes back to -1 and it is destroyed.
void CloseScreenWindow(ScreenWindow* record);

// Destroying a window whose close mode is not 3 posts the quit message, which ends the loop.
void PostQuitMessage(int code);
bool QuitMessagePosted();
void ResetQuitMessage();

// Window index's window is minimised, as the desktop last reported.
bool ScreenWindowMinimized(int index);
// Forgets minimised windows and the main window's tracking limits (a new start).
void ResetWindowProcedureState();
