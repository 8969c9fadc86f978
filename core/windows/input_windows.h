// The input layer and the screen window records: what the snapshot reads of each window, and the
// mouse positions and activity the frame's update writes back.
#pragma once
#include "core/windows/input.h"

// SnapshotWindowsFn over g_ScreenWindows and g_Display (window thread).
void SnapshotWindowsFromRecords(int cursorScreenX, int cursorScreenY, SnapshotSource& source);
// After UpdateInputState: each window's mouse in its record; a minimised window is not active.
void CopyInputToScreenWindows();
