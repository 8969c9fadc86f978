/*
 * Forwards the menus' caption drawing and font release straight to the desktop font, which does
 * all the work.
 */
#include "platform/menus/menu_font.h"

#include "platform/fonts/desktop_font.h"

int DrawMenuFontText(std::string_view utf8, uint8_t* bgra, int width, int height, size_t stride, int x, int y,
                     uint32_t color) {
    return DrawDesktopText(utf8, bgra, width, height, stride, x, y, color);
}

void ReleaseMenuFont() { ReleaseDesktopFont(); }
