// The payload of a menu-tree node, and the menus built from the tree: menu set 0 is a window's menu
// bar, set 1 the popup menu at the cursor, set 2 the popup menu of the tray icon. A built menu is a
// snapshot: changing the tree changes nothing until the menu is built again.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/object_tree.h"
#include "platform/menus/menu_system.h"

constexpr size_t kMenuCaptionBytes = 261;  // 260 bytes of text and a NUL
constexpr int16_t kMenuEnabled = 256;

struct MenuItem : NodePayload {
    std::array<char, kMenuCaptionBytes> caption{};  // Shift-JIS, NUL-terminated; empty: a separator
    uint8_t visible = 1;     // 0 leaves the item out of built menus
    int16_t enabled = kMenuEnabled;  // 0 grays it
    uint8_t checked = 0;     // 1 shows it checked
    int64_t commandId = 0;   // reported when chosen (its low 16 bits reach the window)

    std::string_view Caption() const { return caption.data(); }
    // Longer text is cut at a character boundary to the buffer.
    void SetCaption(std::string_view text);
};

// Attaches a fresh item with the caption to the node and returns it; null without a node, or after
// error 100010 (fatal) when memory runs out.
MenuItem* MenuItemCtor(ObjectNode* node, std::string_view caption);
MenuItem* NodeMenuItem(const ObjectNode* node);

// ---- Built menus ----

constexpr int kMenuSetCount = 3;
constexpr int kMenuSetWindow = 0;
constexpr int kMenuSetPopup = 1;
constexpr int kMenuSetTray = 2;
constexpr int kMenuSlots = 128;     // slot 0 is the set's root menu
constexpr int kMenuSlotLimit = 127; // a build that reaches this slot fails

struct BuiltMenu {
    std::vector<PlatformMenuItem> items;  // submenu: the slot of the submenu
};
struct MenuSet {
    std::array<std::unique_ptr<BuiltMenu>, kMenuSlots> slots;
    int counter = 0;  // menus made in the current build; the next build's slot
};
extern std::array<MenuSet, kMenuSetCount> g_MenuHandles;

// Destroys every menu of the set and starts its count afresh.
void DestroyMenus(int set);
// Creates an empty menu in the slot (replacing what was there); null outside the slots.
BuiltMenu* CreateMenuInSlot(int set, int slot);
// Fills the menu in the set's current slot from the node's children (tree order): a visible child
// becomes an item with its id (low 32 bits), grayed when not enabled, checked when checked is 1; a
// captioned group with children gets a submenu in the next slot, built recursively; an empty
// caption makes a grayed separator. -1 when the build reaches slot 127 (the menu is then
// incomplete and must not be shown), else 0.
int BuildMenu(int set, const ObjectNode* node);
// The set as the desktop takes it: menu i is slot i (empty slots are empty menus).
PlatformMenuTree MenuSetTree(int set);
// Rebuilds a popup set (1 or 2): slot 0 holds one item "MENUSET" whose submenu, slot 1, is built
// from the node. The result of BuildMenu.
int BuildPopupMenuSet(int set, const ObjectNode* node);
