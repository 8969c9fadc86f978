// Private to platform/menus: the SDL menus' caption font, the desktop face (platform/fonts), used
// until the engine's text drawing is handed over through the seam.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Draws UTF-8 text into the BGRA picture with the top of its line at y, blending the colour
// (0xRRGGBB) by the glyphs' coverage; returns the advance. A null picture only measures. 0 when no
// font could be loaded.
int DrawMenuFontText(std::string_view utf8, uint8_t* bgra, int width, int height, size_t stride, int x, int y,
                     uint32_t color);
// Frees the face and the library (shut-down).
void ReleaseMenuFont();
