// The compositor and the presentation on the screen windows: the frame's composition and
// presentation of each window, the repaint of the window procedure, and the hooks that tie the
// compositor and the presentation to the windows, the frame counter and the window backend.
#pragma once

struct CgLayer;
struct ScreenWindow;

// Start-up, after the worker pool: registers the jobs, the group-canvas composer and the hooks.
void InstallWindowRendering();

// The frame's composition of window W: the quit flag, or -1 when the composition failed.
int ComposeWindowFrame(ScreenWindow* window);
// The frame's presentation of window W (hidden windows black, changed ones presented): the quit flag.
int PresentWindowCpu(ScreenWindow* window);
// Presents picture (W's layer-set record) in W now, as its present rectangle asks.
void PresentFrame(ScreenWindow* window, CgLayer* picture);
// The window procedure's repaint: the whole layer set becomes dirty and the whole picture is
// presented at once; a hidden window is painted black.
void RepaintWindowPicture(ScreenWindow* window);
