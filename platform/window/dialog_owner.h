// Private to platform/: the window that owns the dialogs another program draws for us (the desktop's
// file and text dialogs). Like the program's own boxes, they are modal dialogs of its first shown
// window, the main window.
#pragma once
#include <optional>

// The X11 id of the program's first shown window; nothing before one is shown, when the windows do
// not run on X11, or headless. Any thread (the lookup runs on the window thread).
std::optional<unsigned long> DialogOwnerX11Window();
