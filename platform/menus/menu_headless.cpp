// Headless menus: kept in memory, popups answered from the preset choices.
#include "platform/menus/menu_headless.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "platform/input/input_source.h"
#include "platform/menus/menu_backend.h"

namespace {
// One state behind g_Mutex for the backend and the test functions: HeadlessMenuBackend writes it,
// the Headless getters hand out copies, and ResetHeadlessMenus replaces it whole.
struct HeadlessMenuState {
    std::map<PlatformWindow, PlatformMenuTree> bars;
    bool barWindowCreated = false;
    bool barWindowShown = false;
    PlatformMenuTree fullScreenBar;
    // Preset answers, taken from the front, one for each Track call.
    std::deque<uint32_t> choices;
    std::vector<HeadlessPopupRecord> popups;
    HeadlessTrayRecord tray;
    bool trayAvailable = true;
};

std::mutex g_Mutex;
HeadlessMenuState g_State;
std::atomic<bool> g_DismissRequested{false};  // apart from the state: set from signal handlers

// Whether id is an item the player could choose in menu `menu` or in a submenu below it.
bool Choosable(const PlatformMenuTree& tree, int menu, uint32_t id, int depth) {
    // The depth limit stops a tree whose submenus point back at one another: a walk deeper than
    // the menu count must be going round a loop, so it gives false.
    if (menu < 0 || static_cast<size_t>(menu) >= tree.menus.size() || depth > static_cast<int>(tree.menus.size()))
        return false;
    for (const PlatformMenuItem& item : tree.menus[static_cast<size_t>(menu)]) {
        // A grayed submenu title hides its whole submenu, so no id under it is choosable.
        if (item.grayed || item.separator) continue;
        if (item.submenu >= 0) {
            if (Choosable(tree, item.submenu, id, depth + 1)) return true;
        } else if (item.id == id) {
            return true;
        }
    }
    return false;
}

class HeadlessMenus final : public MenuBackend {
public:
    void SetBar(PlatformWindow window, const PlatformMenuTree& bar) override {
        std::lock_guard lock(g_Mutex);
        // An empty tree removes the window's bar, so HeadlessMenuBar then gives nothing.
        if (bar.menus.empty())
            g_State.bars.erase(window);
        else
            g_State.bars[window] = bar;
    }
    bool CreateBarWindow(PlatformWindow, int, int) override {
        std::lock_guard lock(g_Mutex);
        g_State.barWindowCreated = true;
        return true;
    }
    void DestroyBarWindow() override {
        std::lock_guard lock(g_Mutex);
        g_State.barWindowCreated = g_State.barWindowShown = false;
        g_State.fullScreenBar = {};
    }
    void SetFullScreenBar(const PlatformMenuTree& bar) override {
        std::lock_guard lock(g_Mutex);
        g_State.fullScreenBar = bar;
    }
    void ShowBarWindow(bool show) override {
        std::lock_guard lock(g_Mutex);
        // A bar window never shows before CreateBarWindow or after DestroyBarWindow.
        g_State.barWindowShown = show && g_State.barWindowCreated;
    }
    bool BarWindowShown() override {
        std::lock_guard lock(g_Mutex);
        return g_State.barWindowShown;
    }
    uint32_t Track(PlatformWindow owner, const PlatformMenuTree& tree, int root, int x, int y) override {
        std::lock_guard lock(g_Mutex);
        uint32_t answer = 0;
        // exchange clears the request, so one dismissal ends just this popup.
        if (g_DismissRequested.exchange(false)) {
            // Closed before the player chose: a preset choice waits for the next popup.
        } else if (!g_State.choices.empty()) {
            answer = g_State.choices.front();
            g_State.choices.pop_front();
            // An answer the popup could not offer, for instance the id of a grayed item, becomes
            // 0, a dismissal, yet it still uses up that preset choice.
            if (answer != 0 && !Choosable(tree, root, answer, 0)) answer = 0;
        }
        // Every popup is recorded, dismissed or not, with the answer as it stands after the check.
        g_State.popups.push_back({owner, tree, root, x, y, answer});
        // What the player holds as the popup closes was pressed for it.
        ClaimHeldPlatformKeys();
        return answer;
    }
    bool AddTray(const PlatformTrayIcon& icon, bool modify) override {
        std::lock_guard lock(g_Mutex);
        if (!g_State.trayAvailable) return false;
        g_State.tray.shown = true;
        g_State.tray.icon = icon;
        // Counts modify calls and add calls apart; either one shows the icon.
        ++(modify ? g_State.tray.modifies : g_State.tray.adds);
        return true;
    }
    void RemoveTray(PlatformWindow, int) override {
        std::lock_guard lock(g_Mutex);
        // Removing an icon that is not shown is not counted.
        if (g_State.tray.shown) ++g_State.tray.removes;
        g_State.tray.shown = false;
    }
};
}  // namespace

MenuBackend& HeadlessMenuBackend() {
    // A function-local static, so the backend exists from its first use.
    static HeadlessMenus backend;
    return backend;
}

std::optional<PlatformMenuTree> HeadlessMenuBar(PlatformWindow window) {
    std::lock_guard lock(g_Mutex);
    auto it = g_State.bars.find(window);
    if (it == g_State.bars.end()) return std::nullopt;
    return it->second;
}

bool HeadlessMenuBarWindowCreated() {
    std::lock_guard lock(g_Mutex);
    return g_State.barWindowCreated;
}

PlatformMenuTree HeadlessFullScreenMenuBar() {
    std::lock_guard lock(g_Mutex);
    return g_State.fullScreenBar;
}

void PushHeadlessMenuChoice(uint32_t id) {
    std::lock_guard lock(g_Mutex);
    g_State.choices.push_back(id);
}

// Copies under the lock, so a test reads a snapshot that later popups do not change.
std::vector<HeadlessPopupRecord> HeadlessPopups() {
    std::lock_guard lock(g_Mutex);
    return g_State.popups;
}

HeadlessTrayRecord HeadlessTray() {
    std::lock_guard lock(g_Mutex);
    return g_State.tray;
}

// With false, AddTray fails and leaves the tray record as it was.
void SetHeadlessTrayAvailable(bool available) {
    std::lock_guard lock(g_Mutex);
    g_State.trayAvailable = available;
}

void DismissHeadlessMenus() { g_DismissRequested.store(true); }

void ResetHeadlessMenus() {
    std::lock_guard lock(g_Mutex);
    g_State = HeadlessMenuState{};
    // A dismissal requested before the reset does not reach the first popup after it.
    g_DismissRequested.store(false);
}
