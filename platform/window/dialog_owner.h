// Private to platform/: the window that owns the dialogs another program draws for us (the desktop's
// file and text dialogs). Like the program's own boxes, they are modal dialogs of the main window.
#pragma once
#include <optional>

// The X11 id of the main window, the program's first window on screen or minimised; nothing before
// one is shown, when the windows do not run on X11, or headless. Any thread (the lookup runs on the
// window thread).
std::optional<unsigned long> DialogOwnerX11Window();

// While another program shows a modal dialog of ours, the player's input to our windows is dropped,
// as the program's own boxes hold it off: a click on the game does not reach the script once the
// dialog is answered. Any thread; holds nest.
void HoldWindowInput(bool hold);

// Once another program's dialog has gone: a mouse button pressed on our window and let go over the
// dialog reads up, and its next press counts. Any thread.
void ReleaseButtonsLetGoElsewhere();
