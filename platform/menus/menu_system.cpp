// Front end of the menus: picks the backend and runs every call on the window thread.
#include "platform/menus/menu_system.h"

#include "platform/backend.h"
#include "platform/menus/menu_backend.h"
#include "platform/window/window_requests.h"

namespace {
MenuCaptionDrawer g_CaptionDrawer = nullptr;

template <class F>
void OnMenus(F fn) {
    // Picks the backend on the window thread at each call, then runs fn there; fn is captured by
    // reference, which holds because a call from another thread waits for its turn.
    RunOnWindowThread([&] { fn(IsHeadless() ? HeadlessMenuBackend() : SdlMenuBackend()); });
}
}  // namespace

void SetPlatformMenuBar(PlatformWindow window, const PlatformMenuTree& bar) {
    OnMenus([&](MenuBackend& b) { b.SetBar(window, bar); });
}

bool CreatePlatformMenuBarWindow(PlatformWindow owner, int width, int height) {
    // Backend results are written inside the lambda and read only after OnMenus returns, so they
    // must be declared outside it.
    bool ok = false;
    OnMenus([&](MenuBackend& b) { ok = b.CreateBarWindow(owner, width, height); });
    return ok;
}

void DestroyPlatformMenuBarWindow() {
    OnMenus([](MenuBackend& b) { b.DestroyBarWindow(); });
}

void SetPlatformFullScreenMenuBar(const PlatformMenuTree& bar) {
    OnMenus([&](MenuBackend& b) { b.SetFullScreenBar(bar); });
}

void ShowPlatformMenuBarWindow(bool show) {
    OnMenus([&](MenuBackend& b) { b.ShowBarWindow(show); });
}

bool PlatformMenuBarWindowShown() {
    bool shown = false;
    OnMenus([&](MenuBackend& b) { shown = b.BarWindowShown(); });
    return shown;
}

uint32_t TrackPlatformPopupMenu(PlatformWindow owner, const PlatformMenuTree& tree, int root, int screenX,
                                int screenY) {
    // A root outside the tree answers 0, the same as a dismissed menu, without reaching a backend;
    // with two menus, root 2 or -1 gives 0.
    if (root < 0 || static_cast<size_t>(root) >= tree.menus.size()) return 0;
    uint32_t id = 0;
    OnMenus([&](MenuBackend& b) { id = b.Track(owner, tree, root, screenX, screenY); });
    return id;
}

void DismissPlatformMenus() {
    // Calls both backends directly rather than through OnMenus, so it never waits on the window
    // thread.
    DismissSdlMenus();
    DismissHeadlessMenus();
}

bool AddPlatformTrayIcon(const PlatformTrayIcon& icon, bool modify) {
    bool ok = false;
    OnMenus([&](MenuBackend& b) { ok = b.AddTray(icon, modify); });
    return ok;
}

void RemovePlatformTrayIcon(PlatformWindow owner, int id) {
    OnMenus([&](MenuBackend& b) { b.RemoveTray(owner, id); });
}

// The drawer is stored and read on the caller's thread, not the window thread.
void SetMenuCaptionDrawer(MenuCaptionDrawer drawer) { g_CaptionDrawer = drawer; }
MenuCaptionDrawer GetMenuCaptionDrawer() { return g_CaptionDrawer; }
