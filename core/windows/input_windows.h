// The input layer and the screen window records: what the snapshot reads of each window, and the
// mouse positions and activity the frame's update writes back.
#pragma once
#include "core/windows/input.h"
#include "platform/window/window_system.h"

struct ScreenWindow;

// SnapshotWindowsFn over g_ScreenWindows and g_Display (window thread).
void SnapshotWindowsFromRecords(int cursorScreenX, int cursorScreenY, SnapshotSource& source);
// The main window's picture in its client area, as g_Display gives it.
SnapshotPresentation MainWindowPresentation();
// The window's mouse at a point of its client area (a click's own point), written into its record.
void SetRecordMouseAtClientPoint(ScreenWindow* record, int clientX, int clientY);
// A left click on the drag area asked to move its window (g_WindowEvents.dragRequest): the move
// starts as a drag of the caption would, and the request is cleared. Frame thread.
void StartRequestedWindowDrag();
// A rectangle of the main window's logical picture where the client area shows it (scaled and
// centred as presented).
ScreenRect LogicalToClientRect(ScreenRect logical, int32_t logicalWidth, int32_t logicalHeight,
                               const SnapshotPresentation& presentation);
// Frame step: while the edit box has focus, tells the system where it is on screen, so that the input
// method opens its candidates at the box; again whenever the box or the picture's place changes.
void FollowEditBoxWithTextInputArea();
// The input update's hooks that belong to the screen windows.
void InstallScreenWindowInputHooks();
// After UpdateInputState: each window's mouse in its record; a minimised window is not active.
void CopyInputToScreenWindows();
