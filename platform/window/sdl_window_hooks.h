// Private to platform/: what the SDL menus add to the SDL windows. The overlay draws over a
// window's presented picture (the menu bar in its strip, the bar of full screen over the picture); the filter sees each SDL event before the window
// layer translates it and takes the ones it returns true for (clicks on the strip). Window thread.
#pragma once
#include <cstdint>

struct SDL_Renderer;
union SDL_Event;

struct SdlWindowHooks {
    void (*overlay)(uint32_t windowId, SDL_Renderer* renderer, int width, int height) = nullptr;
    bool (*filter)(const SDL_Event& event) = nullptr;
};
void SetSdlWindowHooks(const SdlWindowHooks& hooks);

// Reserves a strip of that height above the window's client area (0: none); the overlay draws the
// menu bar into it. The window grows so that its client area keeps its place and size.
void SetSdlWindowTopStrip(uint32_t windowId, int height);

// Draws the window's last picture and its overlay again (after the overlay changed).
void RedrawSdlWindow(uint32_t windowId);
