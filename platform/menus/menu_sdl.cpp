// SDL menus. Placeholder until the drawn menus land: nothing is shown, popups are dismissed.
#include "platform/menus/menu_backend.h"

namespace {
class SdlMenus final : public MenuBackend {
public:
    void SetBar(PlatformWindow, const PlatformMenuTree&) override {}
    bool CreateBarWindow(PlatformWindow, int, int) override { return true; }
    void DestroyBarWindow() override {}
    void SetFullScreenBar(const PlatformMenuTree&) override {}
    void ShowBarWindow(bool show) override { shown_ = show; }
    bool BarWindowShown() override { return shown_; }
    uint32_t Track(PlatformWindow, const PlatformMenuTree&, int, int, int) override { return 0; }
    // SDL offers no notification area.
    bool AddTray(const PlatformTrayIcon&, bool) override { return false; }
    void RemoveTray(PlatformWindow, int) override {}

private:
    bool shown_ = false;
};
}  // namespace

MenuBackend& SdlMenuBackend() {
    static SdlMenus backend;
    return backend;
}
