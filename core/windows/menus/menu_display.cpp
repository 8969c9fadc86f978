/*
 * Connects built menus to the desktop. The window menu bar is rebuilt from a tree node through
 * hooks that the display modes call. The main window in full screen takes it on the full-screen
 * bar, and other windows take it on their own window. A separate bar window is made once from the
 * main window's width. While in full screen it is shown and hidden each frame by the pointer's
 * height, and its state is kept in two file-level flags. Popup menus take two steps: a request
 * stores the set and the cursor's screen point, and the frame's end shows the menu and posts the
 * chosen id.
 */
#include "core/windows/menus/menu_display.h"

#include "core/base/object_tree.h"
#include "core/windows/display_modes.h"
#include "core/windows/menus/menu_item.h"
#include "core/windows/menus/tray_icon.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_layers.h"
#include "platform/input/input_source.h"
#include "platform/menus/menu_system.h"

namespace {
// Set by CreateMenuBarWindow and cleared at shut-down; while it is false the per-frame update and
// the bar's destruction are skipped.
bool g_BarWindowCreated = false;
// Tracks visibility so the bar is shown or hidden once per crossing, not on every frame.
bool g_BarWindowShown = false;

// The main window in full screen carries its menu on the bar of full screen.
bool OnFullScreenBar(const ScreenWindow* record) { return record && record->index == 0 && g_Display.fullScreen; }

// Other windows, and the main window out of full screen, get the menu on their own window handle;
// a null record attaches nothing.
void AttachMenu(ScreenWindow* record, const PlatformMenuTree& tree) {
    if (OnFullScreenBar(record))
        SetPlatformFullScreenMenuBar(tree);
    else if (record)
        SetPlatformMenuBar(record->windowHandle, tree);
}

int AttachWindowMenu(ScreenWindow* record, ObjectNode* node) {
    DestroyMenus(kMenuSetWindow);
    // A null node clears the bar and counts as success.
    if (!node) {
        AttachMenu(record, {});
        return 0;
    }
    CreateMenuInSlot(kMenuSetWindow, 0);
    // DestroyMenus reset the set's counter to 0, so BuildMenu fills the slot 0 made above as the
    // bar itself and gives submenus slots 1, 2 and on.
    if (BuildMenu(kMenuSetWindow, node) != 0) {
        // The old bar's menus are gone with the set.
        AttachMenu(record, {});
        return -1;
    }
    AttachMenu(record, MenuSetTree(kMenuSetWindow));
    return 0;
}

void DetachWindowMenu(ScreenWindow* record) {
    if (record) SetPlatformMenuBar(record->windowHandle, {});
}

void DetachFullScreenMenu() { SetPlatformFullScreenMenuBar({}); }

void DestroyWindowMenus() { DestroyMenus(kMenuSetWindow); }

void ShowBar(bool show) {
    ShowPlatformMenuBarWindow(show);
    g_BarWindowShown = show;
}
}  // namespace

int AttachMenuTreePayload() {
    ObjectNode* top = g_MenuTree.root ? FindNode(g_MenuTree.root, "M0", kFindGroup) : nullptr;
    if (!top) return 0;
    return MenuItemCtor(top, "M0") ? 0 : -1;
}

void InstallWindowMenuHooks() {
    WindowMenuHooks hooks;
    hooks.attach = AttachWindowMenu;
    hooks.detachWindow = DetachWindowMenu;
    hooks.detachFullScreen = DetachFullScreenMenu;
    hooks.destroy = DestroyWindowMenus;
    SetWindowMenuHooks(hooks);
}

int CreateMenuBarWindow() {
    const ScreenWindow* main = g_ScreenWindows[0];
    if (!main) return 0;
    g_BarWindowCreated = CreatePlatformMenuBarWindow(main->windowHandle, main->logicalWidth, kPlatformMenuBarHeight);
    g_BarWindowShown = false;
    return g_BarWindowCreated ? 1 : 0;
}

void UpdateFullScreenMenuBar() {
    if (!g_BarWindowCreated) return;
    if (!g_Display.fullScreen) {
        if (g_BarWindowShown) ShowBar(false);
        return;
    }
    ScreenWindow* main = g_ScreenWindows[0];
    if (!main) return;
    // Showing needs a built bar in slot 0 of the window set; mouseY is the pointer position
    // recorded on the main window.
    if (main->mouseY < kPlatformMenuBarHeight && !g_BarWindowShown && g_MenuHandles[kMenuSetWindow].slots[0])
        ShowBar(true);
    int x = 0, y = 0;
    const std::optional<ScreenRect> client = GetPlatformWindowClientRect(main->windowHandle);
    // Hiding uses the live cursor position relative to the client's top: if the bar height were 20
    // and the client top 0, y 25 hides the bar and y 10 keeps it.
    if (!client || !GetPlatformCursorPos(&x, &y)) return;
    if (y - client->y >= kPlatformMenuBarHeight && g_BarWindowShown) {
        ShowBar(false);
        // The bar covered the top of the picture, so the whole layer set is marked to be drawn
        // again.
        MarkWindowLayerSetWhole(main);
    }
}

bool FullScreenMenuBarShown() { return g_BarWindowShown; }

void RequestPopupMenuAtCursor(int set) {
    // The menu opens where the pointer is: the point is on the screen, as the popup takes it.
    int x = 0, y = 0;
    GetPlatformCursorPos(&x, &y);
    g_WindowEvents.popupX = x;
    g_WindowEvents.popupY = y;
    g_WindowEvents.popupRequest = static_cast<uint8_t>(set);
}

void ShowPendingPopupMenu() {
    const int set = g_WindowEvents.popupRequest;
    // 0 means no request, so set 0, the window bar, is never shown as a popup.
    if (set == 0) return;
    // The request is cleared before any check, so an unusable request is dropped rather than
    // retried every frame.
    g_WindowEvents.popupRequest = 0;
    ScreenWindow* main = g_ScreenWindows[0];
    if (!main || set >= kMenuSetCount) return;
    const PlatformMenuTree tree = MenuSetTree(set);
    // Submenu 0 of the set's first menu.
    int root = -1;
    // In a popup set, slot 0 holds the one holder item whose submenu is slot 1, so root is 1; an
    // empty set gives -1 and no menu is tracked.
    if (!tree.menus.empty() && !tree.menus[0].empty()) root = tree.menus[0][0].submenu;
    const uint32_t id =
        root >= 0 ? TrackPlatformPopupMenu(main->windowHandle, tree, root, g_WindowEvents.popupX, g_WindowEvents.popupY)
                  : 0;
    // A command is posted even when nothing was shown or chosen, with id 0.
    PostWindowEvent(MakeWindowEvent(WindowEventKind::MenuCommand, main->windowHandle, static_cast<int>(id)));
}

void DestroyAllMenus() {
    for (int set = 0; set < kMenuSetCount; ++set) DestroyMenus(set);
    // Removal comes before the reset: RemoveTrayIcon needs the stored window, id and shown flag,
    // which the reset clears.
    RemoveTrayIcon();
    ResetTrayIcon();
    if (g_BarWindowCreated) DestroyPlatformMenuBarWindow();
    g_BarWindowCreated = g_BarWindowShown = false;
    g_WindowEvents.popupRequest = 0;
}
