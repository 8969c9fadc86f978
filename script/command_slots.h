// The 121 command slots: the handler each compiled command runs, chosen by its slot number.
// A handler takes nothing (it reads the current task and command from the scheduler) and returns 0
// to go on with the next command at once, non-zero (by convention -1) to end the task's run for this
// pass.
#pragma once
#include <array>
#include <cstdint>

#include "script/command_table.h"

using CommandHandler = int (*)();

extern std::array<CommandHandler, kCommandSlotCount> g_CommandHandlers;

// Fills every slot: first the unbound handler everywhere, then the no-op, argument-check-only and
// command-switch slots of the script machine, then every handler registered so far. Called by
// LoadCommandTable once at start-up.
void BindCommandSlots();

// The handler of a later subsystem for its slot. It is kept across BindCommandSlots and, when the
// slots are already bound, takes effect at once (scripts loaded afterwards use it). Slots outside
// 0 to 120 are ignored.
void RegisterCommandHandler(int slot, CommandHandler handler);
// Forgets every registered handler (shut-down, tests); the next BindCommandSlots binds only the
// script machine's own slots.
void ClearRegisteredCommandHandlers();

// Reports 900050 (fatal) and returns -1: a command slot without handler was run.
int CmdUnbound();
// Returns 0 without fetching arguments.
int CmdNoOp();
// Fetch the arguments of their own slot and return -1 when that fails, else 0.
template <int Slot>
int CmdArgsOnly();
// Slot 14: for every argument id k from 3 to 123 that is present, switch k - 2 takes the low byte
// of its value. Switch 1 is read by the layer command.
int CmdSetCommandSwitches();

constexpr int kCommandSwitchCount = 128;
extern std::array<uint8_t, kCommandSwitchCount> g_CommandSwitches;
void ResetCommandSwitches();  // all 1, as at start-up

// The argument fetch of the interpreter plugs in here; until it does, fetches succeed with no
// arguments present. The handlers above reach their arguments only through these.
struct CommandArgumentAccess {
    int (*fetch)(int slot) = nullptr;        // FetchCommandArgs: 0, or -1 after a fatal report
    bool (*present)(int argId) = nullptr;    // the running command gave this argument id
    int64_t (*value)(int argId) = nullptr;   // its fetched int64 value
};
void SetCommandArgumentAccess(const CommandArgumentAccess& access);
