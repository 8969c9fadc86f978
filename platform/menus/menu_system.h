// Menus on the desktop: a window's menu bar, the menu bar of full screen, popup menus at a point and
// the notification-area (tray) icon.
//
// The engine hands over finished menus (PlatformMenuTree) and gets back the id of the item the
// player chose. Two backends, chosen with the window layer's: the SDL one draws the menu bar as a
// strip over the top of the window and a popup in a borderless window of its own, in a modal loop;
// the headless one records every menu and answers popups from a preset list of choices.
//
// Every call runs on the window thread (calls from other threads are handed over and wait).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_system.h"

// One item of a menu. Captions are Shift-JIS.
struct PlatformMenuItem {
    std::string caption;    // empty for a separator
    uint32_t id = 0;        // reported when chosen
    bool grayed = false;    // shown but not choosable
    bool checked = false;
    bool separator = false;
    int submenu = -1;       // index of the submenu in the tree, or -1
    bool operator==(const PlatformMenuItem&) const = default;
};

// Menus that refer to each other by index; a tree without menus is no menu.
struct PlatformMenuTree {
    std::vector<std::vector<PlatformMenuItem>> menus;
    bool operator==(const PlatformMenuTree&) const = default;
};

// The height of a menu bar in pixels.
constexpr int kPlatformMenuBarHeight = 20;

// Puts the menu bar (menu 0 of the tree: its items are the bar's titles) on the window; an empty tree
// takes it off.
void SetPlatformMenuBar(PlatformWindow window, const PlatformMenuTree& bar);

// The menu bar of full screen: a strip along the top of the owner window that comes and goes.
// Created once (hidden); false when it cannot be made.
bool CreatePlatformMenuBarWindow(PlatformWindow owner, int width, int height);
void DestroyPlatformMenuBarWindow();
void SetPlatformFullScreenMenuBar(const PlatformMenuTree& bar);
void ShowPlatformMenuBarWindow(bool show);
bool PlatformMenuBarWindowShown();

// Shows menu `root` of the tree at the screen point, owned by the window, and waits until the
// player chooses an item (its id) or dismisses the menu (0).
uint32_t TrackPlatformPopupMenu(PlatformWindow owner, const PlatformMenuTree& tree, int root, int screenX,
                                int screenY);

// Closes the open popup or menu-bar menu as if the player dismissed it (its Track answers 0), or
// the next one to open when none is open. Only sets a flag: safe in a signal handler, so that a
// polite kill is not held up by an open menu.
void DismissPlatformMenus();

// The notification-area icon of the program: the program's own icon or a 16 x 16 BGRA picture,
// with its tooltip (Shift-JIS). Add shows it, modify changes the shown one. False when the desktop
// offers no notification area.
struct PlatformTrayIcon {
    PlatformWindow owner = 0;
    int id = 0;
    bool programIcon = true;
    std::vector<uint8_t> picture;  // 16 x 16 BGRA, rows top-down, when not the program icon
    std::string tooltip;
};
bool AddPlatformTrayIcon(const PlatformTrayIcon& icon, bool modify);
void RemovePlatformTrayIcon(PlatformWindow owner, int id);

// Captions are drawn through this seam once the engine's text drawing is there: it draws the
// Shift-JIS text into the BGRA picture with its top-left at (x, y) in the colour (0xRRGGBB) and
// returns the width it took; with a null picture it only measures. Until it is set the SDL backend
// draws captions with FreeType in a desktop font of its own.
using MenuCaptionDrawer = int (*)(std::string_view textSjis, uint8_t* bgra, int width, int height, size_t stride,
                                  int x, int y, uint32_t color);
void SetMenuCaptionDrawer(MenuCaptionDrawer drawer);
MenuCaptionDrawer GetMenuCaptionDrawer();
