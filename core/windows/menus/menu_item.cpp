/*
 * Builds platform menu descriptions from the menu object tree. Menu items live as payloads on tree
 * nodes. BuildMenu walks a node's children depth-first and fills numbered slots of one of three
 * global menu sets, using the set's counter to hand out slots. MenuSetTree then copies the slots
 * into the tree that the desktop takes. Callers destroy a set and create its first slot before
 * building, and BuildPopupMenuSet puts a holder menu in front for popups.
 */
#include "core/windows/menus/menu_item.h"

#include <cstring>
#include <new>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"

std::array<MenuSet, kMenuSetCount> g_MenuHandles;

namespace {
constexpr ErrorCode kErrorNoMemory = 100010;
// Only its submenu is ever shown.
constexpr char kPopupHolderCaption[] = "MENUSET";
constexpr uint32_t kPopupHolderId = 1;

bool ValidSet(int set) { return set >= 0 && set < kMenuSetCount; }
}  // namespace

void MenuItem::SetCaption(std::string_view text) {
    // n stays below the buffer size, so the NUL at caption[n] fits.
    const size_t n = CutAtCharBoundary(text, kMenuCaptionBytes - 1);
    std::memcpy(caption.data(), text.data(), n);
    caption[n] = '\0';
}

MenuItem* MenuItemCtor(ObjectNode* node, std::string_view caption) {
    if (!node) return nullptr;
    MenuItem* item = new (std::nothrow) MenuItem;
    if (!item) {
        ShowError(kErrorNoMemory, 1);
        return nullptr;
    }
    item->SetCaption(caption);
    // Any earlier payload of the node is replaced by the new item.
    node->payload.reset(item);
    return item;
}

MenuItem* NodeMenuItem(const ObjectNode* node) {
    // A node whose payload is not a MenuItem, or that has none, gives null, and BuildMenu skips
    // it.
    return node ? dynamic_cast<MenuItem*>(node->payload.get()) : nullptr;
}

void DestroyMenus(int set) {
    if (!ValidSet(set)) return;
    for (std::unique_ptr<BuiltMenu>& slot : g_MenuHandles[static_cast<size_t>(set)].slots) slot.reset();
    g_MenuHandles[static_cast<size_t>(set)].counter = 0;
}

BuiltMenu* CreateMenuInSlot(int set, int slot) {
    if (!ValidSet(set) || slot < 0 || slot >= kMenuSlots) return nullptr;
    std::unique_ptr<BuiltMenu>& s = g_MenuHandles[static_cast<size_t>(set)].slots[static_cast<size_t>(slot)];
    s = std::make_unique<BuiltMenu>();
    return s.get();
}

int BuildMenu(int set, const ObjectNode* node) {
    if (!ValidSet(set) || !node) return -1;
    MenuSet& s = g_MenuHandles[static_cast<size_t>(set)];
    // The counter advances even when the limit check below fails, and nested calls advance it too,
    // so slots follow depth-first order: a root with groups A and B, where A holds one group A1,
    // gives the root slot 0, A 1, A1 2 and B 3.
    const int slot = s.counter++;
    if (slot >= kMenuSlotLimit) return -1;
    BuiltMenu* menu = s.slots[static_cast<size_t>(slot)].get();
    // A slot the caller did not prepare is created here; a prepared one is appended to.
    if (!menu) menu = CreateMenuInSlot(set, slot);
    for (const ObjectNode* child = node->firstChild; child; child = child->nextSibling) {
        const MenuItem* item = NodeMenuItem(child);
        if (!item || !item->visible) continue;
        PlatformMenuItem entry;
        entry.id = static_cast<uint32_t>(item->commandId);
        entry.grayed = item->enabled == 0;
        entry.checked = item->checked == 1;
        if (item->Caption().empty()) {
            // An empty caption makes a separator even for a group with children, so those children
            // are not built.
            entry.separator = true;
            entry.grayed = true;
            menu->items.push_back(entry);
            continue;
        }
        entry.caption = std::string(item->Caption());
        // A group without children becomes a plain item.
        const bool submenu = child->group && child->firstChild;
        if (submenu) {
            // The submenu's slot is the counter's current value, which the recursive call below
            // takes as its own slot.
            entry.submenu = s.counter;
            CreateMenuInSlot(set, s.counter);
        }
        menu->items.push_back(entry);
        // Building the submenu right after its entry keeps the depth-first numbering; a failure at
        // any depth ends the whole build with -1.
        if (submenu && BuildMenu(set, child) != 0) return -1;
    }
    return 0;
}

PlatformMenuTree MenuSetTree(int set) {
    PlatformMenuTree tree;
    if (!ValidSet(set)) return tree;
    const MenuSet& s = g_MenuHandles[static_cast<size_t>(set)];
    size_t used = 0;
    // used ends one past the highest filled slot: with slots 0 and 2 filled it is 3, and menu 1
    // stays empty.
    for (size_t i = 0; i < s.slots.size(); ++i)
        if (s.slots[i]) used = i + 1;
    tree.menus.resize(used);
    // Items are copied, so the returned tree does not depend on the set's later state.
    for (size_t i = 0; i < used; ++i)
        if (s.slots[i]) tree.menus[i] = s.slots[i]->items;
    return tree;
}

int BuildPopupMenuSet(int set, const ObjectNode* node) {
    DestroyMenus(set);
    BuiltMenu* holder = CreateMenuInSlot(set, 0);
    if (!holder) return -1;
    PlatformMenuItem entry;
    entry.caption = kPopupHolderCaption;
    entry.id = kPopupHolderId;
    entry.submenu = 1;
    holder->items.push_back(entry);
    CreateMenuInSlot(set, 1);
    // Counter 1 makes BuildMenu fill slot 1 and number submenus from 2.
    g_MenuHandles[static_cast<size_t>(set)].counter = 1;
    return BuildMenu(set, node);
}
