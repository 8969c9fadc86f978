// Private to platform/: what the SDL menus add to the SDL windows. The overlay draws over a
// window's presented picture (the menu bar strip); the filter sees each SDL event before the window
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

// Draws the window's last picture and its overlay again (after the overlay changed).
void RedrawSdlWindow(uint32_t windowId);
