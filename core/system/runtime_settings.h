// The main window's logical size as the runtime settings command sets it.
#pragma once
#include <cstdint>

// The logical size the runtime settings command last set (initially the game configuration's).
struct MainBaseSize {
    int32_t width = 0, height = 0;
};
extern MainBaseSize g_MainBaseSize;

// Gives the main window a new logical size (both above 0, else nothing happens). Full screen or
// maximised: the presentation is worked out again for the client size and the client area painted
// black; otherwise the recorded client and presentation sizes both become the new size. Either way
// the presentation buffer is made again for the presentation size (on this thread, which presents
// the frames), and the render device is rebuilt when it draws. The layer canvas and the screen
// picture keep their sizes. 0, or -1 when the presentation buffer cannot be made (reported).
int SetMainLogicalSize(int32_t width, int32_t height);

// Paints the window's client area black.
void FillWindowBlack(int index);
