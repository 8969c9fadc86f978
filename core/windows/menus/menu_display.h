// Where built menus meet the desktop: the window menu bar (the display modes' menu hooks), the menu
// bar of full screen, the popup request that the frame shows, and the menu tree's first item.
#pragma once
#include <cstdint>

// The menu item "M0" of the tree's top group; 0, or -1 when memory ran out (reported).
int AttachMenuTreePayload();

// Installs the display modes' window menu hooks (menu set 0).
void InstallWindowMenuHooks();

// The menu bar of full screen: made once at start-up, hidden. 1, or 0 when it cannot be made.
int CreateMenuBarWindow();
// Each frame: in full screen the bar comes out while the mouse is within the bar's height of the
// top of the main window and goes (the picture drawn whole again) once it leaves; out of full
// screen it is hidden.
void UpdateFullScreenMenuBar();
bool FullScreenMenuBarShown();

// Sets the popup request for menu set 1 (popup) or 2 (tray) at the cursor.
void RequestPopupMenuAtCursor(int set);
// The end of the frame: shows the requested popup, clears the request and sends the chosen id (0
// when nothing was chosen) to the main window as its last menu command.
void ShowPendingPopupMenu();

// Shut-down: every menu of the three sets, the tray icon and the full-screen bar go.
void DestroyAllMenus();
