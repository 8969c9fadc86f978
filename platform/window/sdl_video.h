// Private to platform/: SDL's video subsystem, started by whatever needs it (the windows, a box
// raised before them, a look at the desktop). Stopped with SDL_QuitSubSystem(SDL_INIT_VIDEO).
#pragma once

// SDL_InitSubSystem(SDL_INIT_VIDEO) with the program's X error handler in force before and after it.
bool StartSdlVideo();
