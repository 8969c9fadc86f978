/*
 * Creates the payloads of task nodes and hands out the entries of a task's block, loop and call
 * stacks. Blocks and loops are fixed arrays whose depth the open functions raise themselves. Call
 * frames are heap objects made on first use by TaskFrame and kept afterwards. PrepareCallFrame
 * leaves callDepth alone, so the caller must fill the frame and then raise the depth. Each stack
 * refuses a 64th open level with 101600, which names the command of the matching slot.
 */
#include "script/script_task.h"

#include <new>

#include "core/errors/error_report.h"
#include "script/command_table.h"
#include "script/script_data.h"

namespace {
constexpr ErrorCode kErrNoMemory = 100010;
constexpr ErrorCode kErrNestedTooDeep = 101600;
// These slot numbers are used only to put a command name into the too-deep report.
constexpr int kSlotCallCommand = 43;
constexpr int kSlotBlockCommand = 44;
constexpr int kSlotLoopCommand = 55;

void ReportTooDeep(int slot) {
    const std::string_view name = g_CommandTable.CommandName(slot);
    ShowScriptErrorF(kErrNestedTooDeep, 1, name, name, kTaskStackEntries);
}
}  // namespace

ScriptTask* ScriptTaskCtor(ObjectNode* node) {
    if (!node) return nullptr;
    // nothrow new makes a failed allocation give null, so it takes the 100010 path below instead
    // of throwing.
    std::unique_ptr<ScriptTask> task(new (std::nothrow) ScriptTask);
    if (task) task->frames[0].reset(new (std::nothrow) CallFrame);
    // If frame 0 cannot be made, the unique_ptr frees the half-built task on return.
    if (!task || !task->frames[0]) {
        ShowScriptError(kErrNoMemory, 1);
        return nullptr;
    }
    task->runFlag = 1;
    task->runFlag2 = 1;
    ScriptTask* raw = task.get();
    // The node now owns the task; the returned pointer stays valid while the node keeps this
    // payload.
    node->payload = std::move(task);
    return raw;
}

int SwitchTaskScript(ScriptTask& task, int scriptNumber) {
    const int loaded = LoadScript(scriptNumber);
    task.scriptNumber = static_cast<uint16_t>(scriptNumber);
    task.script = nullptr;
    // The pointer is taken whenever the number is inside the list, whatever LoadScript returned; a
    // number outside it leaves the pointer null.
    if (scriptNumber >= 0 && static_cast<size_t>(scriptNumber) < g_ScriptList.scripts.size())
        task.script = g_ScriptList.scripts[scriptNumber].get();
    return loaded;
}

BlockEntry* OpenBlockLevel(ScriptTask& task) {
    // The depth reaches at most 63, so entries 0 to 62 are handed out: at depth 62 the entry at 62
    // is returned and the depth becomes 63, and the next call is refused.
    if (task.blockDepth >= kMaxOpenLevels) {
        ReportTooDeep(kSlotBlockCommand);
        return nullptr;
    }
    return &task.blocks[task.blockDepth++];
}

LoopEntry* OpenLoopLevel(ScriptTask& task) {
    if (task.loopDepth >= kMaxOpenLevels) {
        ReportTooDeep(kSlotLoopCommand);
        return nullptr;
    }
    return &task.loops[task.loopDepth++];
}

CallFrame* TaskFrame(ScriptTask& task, int k) {
    // An index outside 0 to 63 gives null without a report; only a failed allocation reports.
    if (k < 0 || k >= kTaskStackEntries) return nullptr;
    std::unique_ptr<CallFrame>& frame = task.frames[k];
    if (!frame) {
        frame.reset(new (std::nothrow) CallFrame);
        if (!frame) ShowScriptError(kErrNoMemory, 1);
    }
    return frame.get();
}

CallFrame* PrepareCallFrame(ScriptTask& task) {
    if (task.callDepth >= kMaxOpenLevels) {
        ReportTooDeep(kSlotCallCommand);
        return nullptr;
    }
    // With callDepth at most 62 here, the frame asked for is at most 63, inside the array.
    return TaskFrame(task, task.callDepth + 1);
}
