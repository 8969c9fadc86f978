// The desktop's display mode through SDL's video subsystem.
#include <SDL.h>

#include "platform/backend.h"
#include "platform/system/system_info.h"
#include "platform/window/sdl_video.h"

DesktopInfo QueryDesktop() {
    if (IsHeadless()) return kHeadlessDesktop;
    // Borrow the video subsystem when nobody has started it; SDL counts the start and the stop.
    if (!StartSdlVideo()) return kHeadlessDesktop;
    DesktopInfo info = kHeadlessDesktop;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        info.width = mode.w;
        info.height = mode.h;
        // Whole bytes: a 24-bit colour mode kept in 32-bit pixels is a 32-bit desktop.
        int bytes = SDL_BYTESPERPIXEL(mode.format);
        info.bitsPerPixel = bytes > 0 ? bytes * 8 : 32;
        info.refreshHz = mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return info;
}
