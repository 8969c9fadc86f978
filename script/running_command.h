// The command the current task is running, for the handlers that read their argument records
// themselves (blocks, loops, jumps, the assignment, the message end).
#pragma once
#include <cstdint>
#include <span>

#include "script/loaded_script.h"
#include "script/task_scheduler.h"

// The running command's records; empty when no command runs.
inline std::span<const ArgumentRecord> RunningRecords() {
    const ScriptTask* task = g_CurrentTask;
    if (!task || !task->script || g_CurrentCommand >= task->script->commandCount) return {};
    return task->script->Args(g_CurrentCommand);
}

// The expression bytes a record of the running command names; empty when they lie outside the data
// area (the loader refuses such expression records, so only command-index records get here).
inline std::span<const uint8_t> RecordExpression(const ArgumentRecord& r) {
    const ScriptTask* task = g_CurrentTask;
    if (!task || !task->script) return {};
    const std::optional<std::span<const uint8_t>> bytes = task->script->ExpressionBytes(r);
    return bytes ? *bytes : std::span<const uint8_t>();
}
