/*
 * Holds the command handler table. BindCommandSlots fills every slot with the unbound handler,
 * then binds the fixed no-op slots, the fetch-only slots and the slot-14 switch setter, and
 * finally applies registered handlers over them. Registrations live in a separate array, so they
 * survive rebinding and take effect at once when the slots are already bound. Arguments are
 * reached only through function pointers set by the interpreter; without them a fetch succeeds
 * with no arguments.
 */
#include "script/command_slots.h"

#include <utility>

#include "core/errors/error_report.h"

std::array<CommandHandler, kCommandSlotCount> g_CommandHandlers{};
std::array<uint8_t, kCommandSwitchCount> g_CommandSwitches{};

namespace {
constexpr ErrorCode kErrUnboundSlot = 900050;
constexpr int kFirstSwitchArgument = 3;
constexpr int kLastSwitchArgument = 123;

std::array<CommandHandler, kCommandSlotCount> g_RegisteredHandlers{};
CommandArgumentAccess g_ArgumentAccess;
bool g_SlotsBound = false;

// Slots whose handler returns 0 without fetching arguments.
constexpr int kNoOpSlots[] = {0, 9, 51, 77, 80, 82, 83, 84};

// No fetch installed means the fetch succeeds.
int FetchArguments(int slot) { return g_ArgumentAccess.fetch ? g_ArgumentAccess.fetch(slot) : 0; }

// Handlers take no parameters, so the fold expression instantiates CmdArgsOnly once per slot to
// bake each slot number into its own function.
template <int... Slots>
void BindArgsOnly(std::integer_sequence<int, Slots...>) {
    ((g_CommandHandlers[Slots] = &CmdArgsOnly<Slots>), ...);
}
}  // namespace

int CmdUnbound() {
    ShowScriptError(kErrUnboundSlot, 1);
    return -1;
}

int CmdNoOp() { return 0; }

template <int Slot>
int CmdArgsOnly() {
    return FetchArguments(Slot) != 0 ? -1 : 0;
}

int CmdSetCommandSwitches() {
    constexpr int kSlot = 14;
    if (FetchArguments(kSlot) != 0) return -1;
    // The fetch runs first; if either accessor is missing, no switch changes.
    if (!g_ArgumentAccess.present || !g_ArgumentAccess.value) return 0;
    // Ids 3 to 123 set switches 1 to 121, so switch 0 and switches 122 to 127 are never set here;
    // id 3 with value 258 sets switch 1 to 2, its low byte.
    for (int id = kFirstSwitchArgument; id <= kLastSwitchArgument; ++id)
        if (g_ArgumentAccess.present(id))
            g_CommandSwitches[id - 2] = static_cast<uint8_t>(g_ArgumentAccess.value(id));
    return 0;
}

void ResetCommandSwitches() { g_CommandSwitches.fill(1); }

void BindCommandSlots() {
    g_CommandHandlers.fill(&CmdUnbound);
    for (int slot : kNoOpSlots) g_CommandHandlers[slot] = &CmdNoOp;
    BindArgsOnly(std::integer_sequence<int, 15, 66, 67, 68, 76, 88, 99, 101>{});
    g_CommandHandlers[14] = &CmdSetCommandSwitches;
    for (int slot = 0; slot < kCommandSlotCount; ++slot)
        if (g_RegisteredHandlers[slot]) g_CommandHandlers[slot] = g_RegisteredHandlers[slot];
    g_SlotsBound = true;
}

void RegisterCommandHandler(int slot, CommandHandler handler) {
    if (slot < 0 || slot >= kCommandSlotCount) return;
    g_RegisteredHandlers[slot] = handler;
    // A null handler is stored, but it only drops the override at the next BindCommandSlots; until
    // then the current binding stays.
    if (g_SlotsBound && handler) g_CommandHandlers[slot] = handler;
}

void ClearRegisteredCommandHandlers() { g_RegisteredHandlers.fill(nullptr); }

void SetCommandArgumentAccess(const CommandArgumentAccess& access) { g_ArgumentAccess = access; }
