/*
 * Implements the menu script commands over g_MenuTree. Each command resolves the script's path
 * against the tree's current path, learning whether it names a group, then looks the node up below
 * the root. The item command creates a missing node, needing a caption and a priority, or updates
 * the given fields of an existing one; the popup command builds the popup menu set and requests it
 * at the cursor; delete frees a subtree; the information command answers the first question asked.
 * MenuItemPriority supplies priorities for new and existing items alike.
 */
#include "core/windows/menus/menu_commands.h"

#include <algorithm>

#include "core/base/checked_math.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/windows/menus/menu_display.h"
#include "core/windows/menus/menu_item.h"

namespace {
constexpr ErrorCode kErrorNoPriority = 100240;
constexpr ErrorCode kErrorNoCaption = 100260;
constexpr ErrorCode kErrorStringTarget = 101140;
constexpr char kMenuCommandName[] = "menu";
constexpr char kMenuInfoCommandName[] = "menuinfo";
// No priority argument. A priority that works out to -1 counts as none as well, so a new item
// given -1 is refused like one given none.
constexpr int64_t kNoPriority = -1;
// The current value a priority operator applies to when the item does not exist yet: += 5 on a new
// item gives 6.
constexpr int64_t kNewItemBase = 1;

enum : uint8_t { kOpSet = 0, kOpAdd = 1, kOpSub = 2, kOpMul = 3, kOpDiv = 4 };

// The full path and whether it names a group; false when it cannot be resolved (reported).
bool Resolve(const std::string& name, std::string& full, bool& group) {
    // A negative result means the path cannot be resolved; 1 means it names a group.
    const int r = ResolveNodePath(name, full, g_MenuTree.currentPath, false);
    if (r < 0) return false;
    group = r == 1;
    return true;
}

ObjectNode* Find(const std::string& full, int mode) {
    return g_MenuTree.root ? FindNode(g_MenuTree.root, full, mode) : nullptr;
}

// Keeps the low 32 bits as a signed number: 0x100000005 gives 5 and 0xFFFFFFFF gives -1.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
}  // namespace

int64_t MenuItemPriority(uint8_t op, int64_t current, int64_t value) {
    const int64_t base = Low32(current);
    int64_t result = current;
    switch (op) {
    case kOpSet: result = value; break;
    // Added in unsigned 32 bits so it wraps: 0x7FFFFFFF + 1 gives -2147483648; unlike -=, *= and
    // /=, there is no floor of 1.
    case kOpAdd: result = Low32(static_cast<int64_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(value))); break;
    // Example: base 3 with -= 5 gives -2, raised to 1.
    case kOpSub: result = std::max<int64_t>(WrapSub(base, value), 1); break;
    case kOpMul: result = std::max<int64_t>(WrapMul(base, value), 1); break;
    case kOpDiv:
        if (value == 0) return Low32(current);
        result = std::max<int64_t>(WrapDiv(base, value), 1);
        break;
    default: return Low32(current);
    }
    // = is truncated too, so = 0x100000002 stores 2 and = -1 produces kNoPriority.
    return Low32(result);
}

int MenuItemCommand(const MenuItemArgs& a) {
    std::string full;
    bool group = false;
    if (!Resolve(a.path, full, group)) return -1;
    ObjectNode* node = Find(full, group ? kFindGroup : kFindLeaf);

    int64_t priority = kNoPriority;
    if (a.priority) {
        priority = MenuItemPriority(a.priorityOp, node ? node->priority : kNewItemBase, *a.priority);
        // An existing node takes the new priority at once, before any other argument is looked at.
        if (node) SetNodePriority(node, priority);
    }

    MenuItem* item = NodeMenuItem(node);
    if (!node) {
        if (!a.caption) {
            ShowScriptErrorF(kErrorNoCaption, 1, kMenuCommandName, full);
            return -1;
        }
        // Catches both no priority argument and one that works out to -1, such as += -2 on a new
        // item (1 + -2).
        if (priority == kNoPriority) {
            ShowScriptErrorF(kErrorNoPriority, 1, kMenuCommandName);
            return -1;
        }
        node = CreateChildNode(g_MenuTree.root, full, group, priority);
        if (!node) return -1;
        item = MenuItemCtor(node, *a.caption);
        // A node whose item cannot be made is freed, so no item-less node is left in the tree.
        if (!item) {
            FreeNodeTree(node);
            return -1;
        }
    } else if (!item) {
        // Every node below the root carries an item; one without is left alone.
        return 0;
    } else if (a.caption) {
        item->SetCaption(*a.caption);
    }
    if (a.visible) item->visible = static_cast<uint8_t>(*a.visible);
    // Goes through 16 bits unsigned, so only the low 16 bits survive: 65535 stores -1.
    if (a.enabled) item->enabled = static_cast<int16_t>(static_cast<uint16_t>(*a.enabled));
    if (a.checked) item->checked = static_cast<uint8_t>(*a.checked);
    if (a.id) item->commandId = *a.id;
    return 0;
}

int PopupMenuCommand(const std::string& path, std::optional<int64_t> trigger) {
    std::string full;
    bool group = false;
    if (!Resolve(path, full, group)) return -1;
    ObjectNode* node = Find(full, kFindAny);
    // Nothing is built unless the node exists and the trigger is exactly 1; both cases still
    // return 0.
    if (!node || !trigger || *trigger != 1) return 0;
    BuildPopupMenuSet(kMenuSetPopup, node);
    RequestPopupMenuAtCursor(kMenuSetPopup);
    return 0;
}

int MenuDeleteCommand(const std::string& path) {
    std::string full;
    bool group = false;
    if (!Resolve(path, full, group)) return -1;
    ObjectNode* node = Find(full, group ? kFindGroup : kFindLeaf);
    // The tree's root and its top group "M0" hold every menu: deleting them would leave the tree
    // without the group new items are made in.
    if (!node || !node->parent || node->parent == g_MenuTree.root) return 0;
    FreeNodeTree(node);
    return 0;
}

MenuInfoResult MenuInfoCommand(const std::string& path, bool (*present)(int id), bool stringTarget, bool* failed) {
    MenuInfoResult r;
    *failed = false;
    std::string full;
    bool group = false;
    if (!Resolve(path, full, group)) {
        *failed = true;
        return r;
    }
    const ObjectNode* node = Find(full, group ? kFindGroup : kFindLeaf);
    const MenuItem* item = NodeMenuItem(node);
    // When no item is found, the target is cleared whatever was asked.
    if (!item) {
        r.kind = MenuInfoResult::Clear;
        return r;
    }
    auto number = [&](int64_t v) {
        r.kind = MenuInfoResult::Number;
        r.number = v;
        return r;
    };
    // The first present id in this order is the only one answered: asking both priority (4) and
    // visible (5) returns visible.
    static constexpr int kOrder[] = {3, 5, 6, 4, 7, 8, 2};
    for (int id : kOrder) {
        if (!present(id)) continue;
        switch (id) {
        case 3:
            if (stringTarget) {
                ShowScriptErrorF(kErrorStringTarget, 1, kMenuInfoCommandName);
                r.kind = MenuInfoResult::Refused;
                return r;
            }
            // Existence answers 1 here, since a missing item was already answered by Clear.
            return number(1);
        case 5: return number(item->visible);
        case 6: return number(item->enabled);
        case 4: return number(node->priority);
        case 7: return number(item->checked);
        case 8: return number(item->commandId);
        // Caption asked into a number target returns Nothing, leaving the target as it was.
        case 2:
            if (stringTarget) {
                r.kind = MenuInfoResult::Text;
                r.text = std::string(item->Caption());
            }
            return r;
        default: break;
        }
    }
    // No question given: Nothing.
    return r;
}
