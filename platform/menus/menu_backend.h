// Private to platform/menus: the two backends behind menu_system.h. Every member runs on the window
// thread.
#pragma once
#include "platform/menus/menu_system.h"

class MenuBackend {
public:
    virtual ~MenuBackend() = default;
    virtual void SetBar(PlatformWindow window, const PlatformMenuTree& bar) = 0;
    virtual bool CreateBarWindow(PlatformWindow owner, int width, int height) = 0;
    virtual void DestroyBarWindow() = 0;
    virtual void SetFullScreenBar(const PlatformMenuTree& bar) = 0;
    virtual void ShowBarWindow(bool show) = 0;
    virtual bool BarWindowShown() = 0;
    virtual uint32_t Track(PlatformWindow owner, const PlatformMenuTree& tree, int root, int x, int y) = 0;
    virtual bool AddTray(const PlatformTrayIcon& icon, bool modify) = 0;
    virtual void RemoveTray(PlatformWindow owner, int id) = 0;
};

MenuBackend& SdlMenuBackend();
MenuBackend& HeadlessMenuBackend();

// DismissPlatformMenus for each backend: only an atomic store, safe in a signal handler.
void DismissSdlMenus();
void DismissHeadlessMenus();
