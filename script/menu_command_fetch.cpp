/*
 * Script-side handlers for the menu item, popup menu, menu delete, menu information and tray icon
 * commands. Each handler first fetches its slot's arguments into g_CommandArgs and returns -1 when
 * that fetch fails. It then copies them into the menu layer's argument types, using an empty
 * optional for an argument that was not given, and returns the menu layer's result. The helpers
 * read g_CommandArgs, so they are only meaningful after the handler's own FetchCommandArgs call.
 * RegisterMenuCommands binds each handler to its slot number.
 */
#include "script/menu_command_fetch.h"

#include <optional>
#include <string>

#include "core/windows/menus/menu_commands.h"
#include "core/windows/menus/tray_icon.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/variable_access.h"

namespace {

constexpr int kSlotMenuItem = 62;
constexpr int kSlotPopupMenu = 63;
constexpr int kSlotMenuDelete = 64;
constexpr int kSlotMenuInfo = 65;
constexpr int kSlotTrayIcon = 100;
constexpr int kArgPriority = 2;
constexpr int kInfoTarget = 0;
constexpr int kInfoPath = 1;

// An absent argument becomes nullopt rather than 0, so the menu code can tell "not given" from a
// given zero.
std::optional<int64_t> Given(int id) {
    return g_CommandArgs.Present(id) ? std::optional<int64_t>(g_CommandArgs.Value(id)) : std::nullopt;
}

std::optional<std::string> GivenText(int id) {
    return g_CommandArgs.Present(id) ? std::optional<std::string>(g_CommandArgs.Text(id)) : std::nullopt;
}

// Reads the text whether or not the argument was given; only used for the path arguments.
std::string Text(int id) { return std::string(g_CommandArgs.Text(id)); }

bool PresentArg(int id) { return g_CommandArgs.Present(id); }

}  // namespace

int CmdMenuItem() {
    if (FetchCommandArgs(kSlotMenuItem) != 0) return -1;
    MenuItemArgs a;
    a.path = Text(0);
    a.caption = GivenText(1);
    a.priority = Given(kArgPriority);
    // The priority's operator travels beside its value; without a position record for argument 2,
    // priorityOp keeps its default.
    if (const ArgPosition* p = g_CommandArgs.Find(kArgPriority)) a.priorityOp = p->op;
    a.visible = Given(3);
    a.enabled = Given(4);
    a.checked = Given(5);
    a.id = Given(6);
    return MenuItemCommand(a);
}

int CmdPopupMenu() {
    if (FetchCommandArgs(kSlotPopupMenu) != 0) return -1;
    return PopupMenuCommand(Text(0), Given(1));
}

int CmdMenuDelete() {
    if (FetchCommandArgs(kSlotMenuDelete) != 0) return -1;
    return MenuDeleteCommand(Text(0));
}

int CmdMenuInfo() {
    if (FetchCommandArgs(kSlotMenuInfo) != 0) return -1;
    // The result goes to the variable and element recorded for argument 0; with no record, var is
    // kNoVariable and element 0.
    const ArgPosition* target = g_CommandArgs.Find(kInfoTarget);
    const uint32_t var = target ? target->variable : kNoVariable;
    const int64_t element = target ? target->element : 0;
    const int type = VarTypeOf(var);
    bool failed = false;
    // PresentArg lets the menu code probe which arguments were given, and the flag tells it
    // whether the target can take a string answer.
    const MenuInfoResult r = MenuInfoCommand(Text(kInfoPath), PresentArg, type == kVarString, &failed);
    if (failed) return -1;
    switch (r.kind) {
    case MenuInfoResult::Nothing: break;
    case MenuInfoResult::Refused: return -1;
    // Clear zeroes the target in its own type; a target of any other type is left untouched.
    case MenuInfoResult::Clear:
        // Writes outside the variable are ignored by the store.
        if (type == kVarInt) VarSetNumber(var, element, 0);
        if (type == kVarReal) VarSetReal(var, element, 0.0);
        if (type == kVarString) VarSetString(var, element, "");
        break;
    case MenuInfoResult::Number: VarSetNumber(var, element, r.number); break;
    case MenuInfoResult::Text: VarSetString(var, element, r.text); break;
    }
    return 0;
}

int CmdTrayIcon() {
    if (FetchCommandArgs(kSlotTrayIcon) != 0) return -1;
    TrayIconArgs a;
    a.on = Given(0);
    a.tooltip = GivenText(1);
    a.icon = GivenText(2);
    a.menu = GivenText(3);
    return TrayIconCommand(a);
}

// Each handler reads its arguments only after FetchCommandArgs with the same slot number it is
// registered under here.
void RegisterMenuCommands() {
    RegisterCommandHandler(kSlotMenuItem, CmdMenuItem);
    RegisterCommandHandler(kSlotPopupMenu, CmdPopupMenu);
    RegisterCommandHandler(kSlotMenuDelete, CmdMenuDelete);
    RegisterCommandHandler(kSlotMenuInfo, CmdMenuInfo);
    RegisterCommandHandler(kSlotTrayIcon, CmdTrayIcon);
}
