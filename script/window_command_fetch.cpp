/*
 * Turns the window, hide-window, window-information, mouse and input-option commands into calls on
 * the window layer. Each handler fetches its slot's arguments into g_CommandArgs, then copies each
 * one into an optional field that stays empty when the script omitted it. This lets the window
 * layer tell "not given" from a given value. The information handler also writes the answer back
 * into the variable named by argument 1, choosing the store by that variable's type.
 */
#include "script/window_command_fetch.h"

#include <optional>
#include <string>

#include "core/windows/input.h"
#include "core/windows/mouse_command.h"
#include "core/windows/window_commands.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/variable_access.h"

namespace {

constexpr int kSlotInput = 49;
constexpr int kSlotMouse = 69;
constexpr int kSlotWindow = 105;
constexpr int kSlotHideWindow = 106;
constexpr int kSlotWindowInfo = 107;
constexpr int kInfoTarget = 1;

// Given and GivenText read the slots filled by the last fetch, so they only mean something after
// FetchCommandArgs has returned 0.
std::optional<int64_t> Given(int id) {
    return g_CommandArgs.Present(id) ? std::optional<int64_t>(g_CommandArgs.Value(id)) : std::nullopt;
}

std::optional<std::string> GivenText(int id) {
    return g_CommandArgs.Present(id) ? std::optional<std::string>(g_CommandArgs.Text(id)) : std::nullopt;
}

bool PresentArg(int id) { return g_CommandArgs.Present(id); }

}  // namespace

int CmdWindow() {
    if (FetchCommandArgs(kSlotWindow) != 0) return -1;
    WindowCommandArgs a;
    a.window = Given(0);
    a.caption = GivenText(1);
    a.opacity = Given(2);
    a.shown = Given(3);
    a.x = Given(4);
    a.y = Given(5);
    a.zOrder = Given(6);
    a.logicalWidth = Given(7);
    a.logicalHeight = Given(8);
    a.clientWidth = Given(9);
    a.clientHeight = Given(10);
    a.foreground = Given(11);
    a.maximizeBox = Given(12);
    a.fullScreen = Given(13);
    a.minimize = Given(14);
    // This argument carries no value that is used; only its presence counts.
    a.toggleMaximize = PresentArg(15);
    a.maximizeAllowed = Given(16);
    a.minimizeAllowed = Given(17);
    a.closeMode = Given(18);
    a.flash = Given(19);
    a.flashTimeoutMs = Given(20);
    a.layerSet = GivenText(21);
    a.menu = GivenText(22);
    a.shape = GivenText(23);
    a.dragArea = GivenText(24);
    a.resizable = Given(25);
    return WindowCommand(a);
}

int CmdHideWindow() {
    if (FetchCommandArgs(kSlotHideWindow) != 0) return -1;
    return HideWindowCommand(Given(0));
}

int CmdGetWindowInfo() {
    if (FetchCommandArgs(kSlotWindowInfo) != 0) return -1;
    // A missing target leaves kNoVariable and element 0, and VarTypeOf of that decides which store
    // below runs.
    const ArgPosition* target = g_CommandArgs.Find(kInfoTarget);
    const uint32_t var = target ? target->variable : kNoVariable;
    const int64_t element = target ? target->element : 0;
    const int type = VarTypeOf(var);
    // PresentArg is handed over so the window layer can check for itself which query arguments
    // were given; the last argument says whether the answer may be text.
    const WindowInfoResult r = WindowInfoCommand(Given(0), PresentArg, type == kVarString);
    switch (r.kind) {
    case WindowInfoResult::Nothing: break;
    // A refused query ends the command with -1 and leaves the target as it was.
    case WindowInfoResult::Refused: return -1;
    case WindowInfoResult::Clear:
        // Writes outside the variable are ignored by the store.
        if (type == kVarInt) VarSetNumber(var, element, 0);
        if (type == kVarReal) VarSetReal(var, element, 0.0);
        if (type == kVarString) VarSetString(var, element, "");
        break;
    case WindowInfoResult::Number: VarSetNumber(var, element, r.number); break;
    case WindowInfoResult::Text: VarSetString(var, element, r.text); break;
    }
    return 0;
}

int CmdMouse() {
    if (FetchCommandArgs(kSlotMouse) != 0) return -1;
    MouseCommandArgs a;
    a.mode = Given(0);
    a.hideDelayMs = Given(1);
    a.wakeOnMove = Given(2);
    a.wakeOnButton = Given(3);
    a.wakeOnWheel = Given(4);
    a.x = Given(5);
    a.y = Given(6);
    a.systemCursor = Given(7);
    a.hotX = Given(8);
    a.hotY = Given(9);
    a.layer = GivenText(10);
    return MouseCommand(a);
}

int CmdInput() {
    if (FetchCommandArgs(kSlotInput) != 0) return -1;
    InputOptionArgs a;
    a.keyboard = Given(0);
    a.joysticks = Given(1);
    a.mouse = Given(2);
    return CmdInputOptions(a);
}

void RegisterWindowCommands() {
    RegisterCommandHandler(kSlotInput, CmdInput);
    RegisterCommandHandler(kSlotMouse, CmdMouse);
    RegisterCommandHandler(kSlotWindow, CmdWindow);
    RegisterCommandHandler(kSlotHideWindow, CmdHideWindow);
    RegisterCommandHandler(kSlotWindowInfo, CmdGetWindowInfo);
}
