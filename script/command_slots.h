// STAND-IN until the script-data branch lands (subset of its command slots header).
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

// The argument fetch of the interpreter plugs in here; until it does, fetches succeed with no
// arguments present. The handlers above reach their arguments only through these.
struct CommandArgumentAccess {
    int (*fetch)(int slot) = nullptr;        // FetchCommandArgs: 0, or -1 after a fatal report
    bool (*present)(int argId) = nullptr;    // the running command gave this argument id
    int64_t (*value)(int argId) = nullptr;   // its fetched int64 value
};
void SetCommandArgumentAccess(const CommandArgumentAccess& access);
