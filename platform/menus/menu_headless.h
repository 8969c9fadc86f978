// The headless menus' state, for tests: the menu bar of each window, the menu bar of full screen,
// every popup shown with the answer it gave, and the tray icon. The player's choices are preset:
// each popup takes the next one. The state outlives the window system; ResetHeadlessMenus starts
// afresh.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/menus/menu_system.h"

struct HeadlessPopupRecord {
    PlatformWindow owner = 0;
    PlatformMenuTree tree;
    int root = 0;
    int x = 0, y = 0;
    uint32_t answer = 0;
};

struct HeadlessTrayRecord {
    bool shown = false;
    PlatformTrayIcon icon;  // as last added or modified
    int adds = 0, modifies = 0, removes = 0;
};

// The bar on the window (none when it has none).
std::optional<PlatformMenuTree> HeadlessMenuBar(PlatformWindow window);
bool HeadlessMenuBarWindowCreated();
PlatformMenuTree HeadlessFullScreenMenuBar();

// The next popup chooses the item with this id; 0 dismisses it. An id that names no choosable item
// of the popup (absent, grayed, a separator or a submenu title) dismisses it too. Without a preset
// choice a popup is dismissed.
void PushHeadlessMenuChoice(uint32_t id);
std::vector<HeadlessPopupRecord> HeadlessPopups();

HeadlessTrayRecord HeadlessTray();
// Whether the desktop offers a notification area (default yes).
void SetHeadlessTrayAvailable(bool available);

void ResetHeadlessMenus();
