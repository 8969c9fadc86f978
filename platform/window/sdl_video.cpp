#include "platform/window/sdl_video.h"

#include <SDL.h>

#include "platform/window/sdl_ibus_input.h"
#include "platform/window/window_backend.h"

bool StartSdlVideo() {
    // SDL's X11 driver puts in a handler of its own as its video starts, which hands errors on to the
    // handler it found (Xlib's default ends the program), and puts the one it found back as it stops,
    // before closing its connections reads the answers still due. Ours goes in first, so that SDL
    // finds it and puts it back, and again afterwards in place of SDL's.
    InstallX11ErrorLogger();
    {
        const SdlIbusInput::SdlClientAway away;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    }
    InstallX11ErrorLogger();
    return true;
}
