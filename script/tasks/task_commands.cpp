/*
 * Implements the three task commands: 95 starts or changes a task, 96 ends one and 97 reads one
 * property of a task into a variable element. Each handler first fetches its arguments into
 * g_CommandArgs. It then resolves a task path with ResolveTask against the task tree's current
 * path and works on the found node and its ScriptTask record. CmdTaskStart applies a priority
 * operator, may create the node from a label, sets the run flags and may restore a resume text.
 * CmdTaskEnd returns -1 when the task now running has been ended. CmdTaskInfo writes a property
 * chosen in the fixed order of StoreProperty.
 */
#include "script/tasks/task_commands.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/command_table.h"
#include "script/script_data.h"
#include "script/script_task.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "script/tasks/resume_text.h"

namespace {
constexpr ErrorCode kErrPathIsGroup = 101293;
constexpr ErrorCode kErrNoSuchTask = 101400;
constexpr ErrorCode kErrSystemTaskEnd = 101420;
constexpr ErrorCode kErrLabelMissing = 108180;
// The priority of a new task, and the floor that ApplyTaskPriorityOp falls back to when
// subtraction, multiplication or division would leave 0 or less.
constexpr int64_t kNewTaskPriority = 1;
// Ten integer registers take argument ids 4-13 and ten real registers take ids 14-23.
constexpr int kTaskRegisterArgs = 10;

// Argument ids of command 95.
constexpr int kArgPath = 0, kArgRun = 1, kArgRun2 = 2, kArgPriority = 3, kArgFirstInt = 4, kArgFirstReal = 14,
              kArgLabel = 34, kArgResume = 35, kArgRunNow = 37;
// Argument ids of command 97.
enum InfoArg : int {
    // The names start at 1 and count up to 13. The count then goes on at 16, so ids 14 and 15 have
    // no name here.
    kInfoResult = 1, kInfoExists, kInfoRun, kInfoRun2, kInfoPriority, kInfoFile, kInfoScript, kInfoLine,
    kInfoFile0, kInfoScript0, kInfoLine0, kInfoMessage1, kInfoMessage2, kInfoBlocks = 16, kInfoCalls,
    kInfoLoops, kInfoResume,
};

// Gives the command's name from the command table, which the error reports print.
std::string_view Name(int slot) { return g_CommandTable.CommandName(slot); }

// Shows the error through ShowScriptErrorF and returns -1, so a handler can end with `return
// Report(...)`.
template <class... A>
int Report(ErrorCode code, const A&... args) {
    ShowScriptErrorF(code, 1, args...);
    return -1;
}

// Resolves a task path against the tree's current path: the node (null when none), -1 after the
// resolver reported. group is set when the path ended with "/".
int ResolveTask(std::string_view name, std::string& path, bool& group, ObjectNode*& node) {
    // A negative result means the resolver has already reported. A result of 1 marks a path that
    // ended with "/".
    const int r = ResolveNodePath(name, path, g_TaskTree.currentPath, false);
    if (r < 0) return -1;
    group = r == 1;
    // Groups and leaves are searched apart, so "a/" and "a" can find different nodes. A miss
    // leaves node null but still returns 0.
    node = FindNode(g_TaskTree.root, path, group ? kFindGroup : kFindLeaf);
    return 0;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    // An overflow can only happen when a and b share a sign, so b's sign gives the direction. For
    // example, INT64_MAX + 5 gives INT64_MAX.
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t SaturatingMul(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // The exact product's sign follows the operands' signs. For example, (-2^62) * (-4) overflows
    // upward and gives INT64_MAX.
    return (a < 0) == (b < 0) ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Points the task at a label: its script and program counter, registers cleared and then set from
// the command's register arguments. -1 after a report.
int StartAtLabel(ScriptTask& task, int labelIndex) {
    // labelIndex is not range-checked here. The callers pass an index that FindLabel has returned
    // as non-negative.
    const LabelRecord& label = g_LabelTable.labels[static_cast<size_t>(labelIndex)];
    if (SwitchTaskScript(task, label.scriptNumber) == 0) return -1;
    task.programCounter = label.programCounter;
    // Every register is cleared first, so any register without an argument starts at 0, 0.0 or the
    // empty text.
    task.intRegisters.fill(0);
    task.realRegisters.fill(0.0);
    for (std::string& s : task.stringRegisters) s.clear();
    const CommandArgSlots& a = g_CommandArgs;
    for (int j = 0; j < kTaskRegisterArgs; ++j) {
        if (a.Present(kArgFirstInt + j)) task.intRegisters[j] = a.Value(kArgFirstInt + j);
        // The argument's Value is converted with static_cast<double>, so an argument of 3 sets
        // 3.0.
        if (a.Present(kArgFirstReal + j)) task.realRegisters[j] = static_cast<double>(a.Value(kArgFirstReal + j));
    }
    return 0;
}

// A task the command ends is the current one, or a group above it: the current task must stop.
bool EndsCurrentTask(const ObjectNode* ended) {
    // Walks from the current node up through its parents. Ending group "a/" while "a/b" runs
    // counts as ending the current task.
    for (const ObjectNode* n = g_CurrentTaskNode; n; n = n->parent)
        if (n == ended) return true;
    return false;
}

// --- command 97 ---

struct ResultElement {
    // Stays kNoVariable with element 0 when argument id 1 is absent.
    uint32_t variable = kNoVariable;
    int64_t element = 0;
};

bool IsStringVariable(uint32_t var) {
    const ScriptVariable* v = FindVariable(var);
    return v && v->type == kVarString;
}

void StoreText(const ResultElement& r, std::string_view text) {
    // Only string variables take the text. Any other variable type is left unchanged.
    if (IsStringVariable(r.variable)) StoreStringElement(r.variable, r.element, text);
}

void StoreNumber(const ResultElement& r, int64_t value) { SetNumberVarElement(r.variable, r.element, value); }

// What a missing task gives: 0, 0.0 or the empty text, by the element's type.
void StoreNothing(const ResultElement& r) {
    const ScriptVariable* v = FindVariable(r.variable);
    // An unknown variable gets nothing.
    if (!v) return;
    switch (v->type) {
    case kVarInt: SetNumberVarElement(r.variable, r.element, 0); break;
    case kVarReal: SetRealVarElement(r.variable, r.element, 0.0); break;
    case kVarString: StoreStringElement(r.variable, r.element, {}); break;
    default: break;
    }
}

uint32_t LineAt(const ScriptTask& task, int64_t command) {
    // Returns 0 when there is no script or the index is out of range. For example, index -1 from a
    // program counter of 0 gives 0.
    if (!task.script || command < 0 || static_cast<uint64_t>(command) >= task.script->lines.size()) return 0;
    return task.script->lines[static_cast<size_t>(command)];
}

void StoreResumeText(const ResultElement& r, const ScriptTask& task) {
    if (!IsStringVariable(r.variable)) return;
    // SaveTaskState refuses texts longer than kResumeTextMaxBytes, so this buffer is always large
    // enough. A refusal returns -1 and stores the empty text.
    std::array<char, kResumeTextMaxBytes + 1> buffer;
    const int length = SaveTaskState(buffer, &task);
    // A text too long for a script string cannot be given back; the empty text stands for it.
    StoreStringElement(r.variable, r.element, std::string_view(buffer.data(), length < 0 ? 0 : length));
}

void StoreProperty(const ResultElement& r, const ObjectNode& node, const ScriptTask& task, uint32_t line) {
    const CommandArgSlots& a = g_CommandArgs;
    // With calls open, frames[0] is the outermost call level. The "0" properties then report its
    // call line and script; with no calls they equal the current ones.
    const CallFrame* frame0 = task.callDepth > 0 ? task.frames[0].get() : nullptr;
    const uint32_t line0 = frame0 ? frame0->callLine : line;
    const int script0 = frame0 ? frame0->scriptNumber : task.scriptNumber;
    // The first present id wins: 2, 3, 4, 5, 6, 9, 8, 11, 12, 13, 16, 17, 18, then 7.
    if (a.Present(kInfoExists)) return StoreNumber(r, 1);
    if (a.Present(kInfoRun)) return StoreNumber(r, task.runFlag);
    if (a.Present(kInfoRun2)) return StoreNumber(r, task.runFlag2);
    if (a.Present(kInfoPriority)) return StoreNumber(r, node.priority);
    if (a.Present(kInfoFile)) return StoreText(r, ScriptFileName(task.scriptNumber));
    if (a.Present(kInfoFile0)) return StoreText(r, ScriptFileName(script0));
    if (a.Present(kInfoLine)) return StoreNumber(r, line);
    if (a.Present(kInfoLine0)) return StoreNumber(r, line0);
    if (a.Present(kInfoMessage1)) return StoreNumber(r, task.messagePosition[0]);
    if (a.Present(kInfoMessage2)) return StoreNumber(r, task.messagePosition[1]);
    if (a.Present(kInfoBlocks)) return StoreNumber(r, task.blockDepth);
    if (a.Present(kInfoCalls)) return StoreNumber(r, task.callDepth);
    if (a.Present(kInfoLoops)) return StoreNumber(r, task.loopDepth);
    if (a.Present(kInfoScript)) return StoreNumber(r, task.scriptNumber);
    // Ids 10 and 19 do not return. If both are present, both stores act on the same element, and
    // the resume text comes last.
    if (a.Present(kInfoScript0)) StoreNumber(r, script0);
    if (a.Present(kInfoResume)) StoreResumeText(r, task);
}
}  // namespace

// Example with current 5: -= 2 gives 3, -= 7 gives 1 and *= -2 gives 1. /= 8 on 7 gives 0, which
// becomes 1. = stores the operand exactly as given.
int64_t ApplyTaskPriorityOp(uint8_t op, int64_t current, int64_t operand) {
    switch (op) {
    case kAssignSet: return operand;
    case kAssignAdd: return SaturatingAdd(current, operand);
    case kAssignSub: return operand >= current ? kNewTaskPriority : current - operand;
    case kAssignMul: {
        const int64_t product = SaturatingMul(current, operand);
        return product <= 0 ? kNewTaskPriority : product;
    }
    case kAssignDiv: {
        if (operand == 0) return current;
        // INT64_MIN / -1 would overflow; its true quotient is positive and beyond the range.
        const int64_t quotient = operand == -1 ? SaturatingMul(current, -1) : current / operand;
        return quotient <= 0 ? kNewTaskPriority : quotient;
    }
    default: return current;
    }
}

int CmdTaskStart() {
    if (FetchCommandArgs(kSlotTaskStart) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    std::string path;
    // With no path, or an empty one, the command acts on the current task node, and path stays
    // empty.
    ObjectNode* node = g_CurrentTaskNode;
    if (!a.Text(kArgPath).empty()) {
        bool group = false;
        if (ResolveTask(a.Text(kArgPath), path, group, node) != 0) return -1;
        if (group) return Report(kErrPathIsGroup, Name(kSlotTaskStart), a.Text(kArgPath));
    }

    // With id 37 present, id 3 becomes the run-again priority at the end. It is then not applied
    // to the node.
    const bool runNow = a.Present(kArgRunNow);
    int64_t priority = node ? node->priority : kNewTaskPriority;
    if (a.Present(kArgPriority) && !runNow) {
        const ArgPosition& p = *a.Find(kArgPriority);
        priority = ApplyTaskPriorityOp(p.op, priority, p.value);
        // An existing node takes the new priority here. A node created below takes it through
        // CreateChildNode instead.
        if (node) SetNodePriority(node, priority);
    }
    // Only a start label may create a task, so a missing task without a label is an error.
    if (!node && !a.Present(kArgLabel)) return Report(kErrNoSuchTask, Name(kSlotTaskStart), path);

    ScriptTask* task = TaskOf(node);
    if (a.Present(kArgLabel)) {
        const std::string_view labelName = a.Text(kArgLabel);
        const int index = FindLabel(labelName);
        if (index < 0) return Report(kErrLabelMissing, labelName);
        // A false result from LoadLabelTarget ends the command with -1.
        if (!LoadLabelTarget(index)) return -1;
        if (!node) {
            // The node is created at the resolved path under the tree's root, with the priority
            // computed above.
            node = CreateChildNode(g_TaskTree.root, path, false, priority);
            if (!node) return -1;
            task = ScriptTaskCtor(node);
            if (!task) {
                // If the task record cannot be built, the new node is ended so that no node stays
                // behind without a record.
                EndTaskNode(node);
                return -1;
            }
        }
        if (!task || StartAtLabel(*task, index) != 0) return -1;
    }
    if (!task) return -1;  // a node of the tree without its task record

    // Run flags keep the low byte only, so an argument of 257 sets 1.
    if (a.Present(kArgRun)) task->runFlag = static_cast<uint8_t>(a.Value(kArgRun));
    if (a.Present(kArgRun2)) task->runFlag2 = static_cast<uint8_t>(a.Value(kArgRun2));
    // A refused text has reported (fatal) and left the task as it was; the command goes on.
    if (a.Present(kArgResume) && RestoreTaskState(a.Text(kArgResume), task) < 0) return -1;
    if (runNow) {
        // The raw value of id 3 is used here; its assignment operator is ignored.
        g_RunAgainRequest = 1;
        if (a.Present(kArgPriority)) g_RunAgainPriority = a.Value(kArgPriority);
    }
    return 0;
}

int CmdTaskEnd() {
    if (FetchCommandArgs(kSlotTaskEnd) != 0) return -1;
    // With no path, the current task ends itself. The command returns -1 so that the task does not
    // go on running.
    if (!g_CommandArgs.Present(kArgPath)) {
        const ScriptTask* task = g_CurrentTask;
        if (!task || task->isSystem) return Report(kErrSystemTaskEnd, Name(kSlotTaskEnd));
        EndTaskNode(g_CurrentTaskNode);
        return -1;
    }
    std::string path;
    bool group = false;
    ObjectNode* node = nullptr;
    if (ResolveTask(g_CommandArgs.Text(kArgPath), path, group, node) != 0) return -1;
    const ScriptTask* task = TaskOf(node);
    // The system task is checked by its name before checking that the node exists. So "SYSTEM" is
    // refused even when no node has that name.
    if (path == kSystemTaskName || (task && task->isSystem)) return Report(kErrSystemTaskEnd, Name(kSlotTaskEnd));
    if (!node) return Report(kErrNoSuchTask, Name(kSlotTaskEnd), path);
    // The ancestry is checked before EndTaskNode runs, against the tree as it stands at that
    // point.
    const bool self = EndsCurrentTask(node);
    EndTaskNode(node);
    return self ? -1 : 0;
}

int CmdTaskInfo() {
    if (FetchCommandArgs(kSlotTaskInfo) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    ResultElement r;
    if (const ArgPosition* p = a.Find(kInfoResult))
        r = {p->variable, static_cast<int64_t>(static_cast<uint32_t>(p->element))};

    const ObjectNode* node = g_CurrentTaskNode;
    const ScriptTask* task = g_CurrentTask;
    // For the current task, the line belongs to the command running now.
    uint32_t line = task ? LineAt(*task, g_CurrentCommand) : 0;
    if (a.Present(kArgPath)) {
        std::string path;
        bool group = false;
        ObjectNode* found = nullptr;
        if (ResolveTask(a.Text(kArgPath), path, group, found) != 0) return -1;
        node = found;
        task = TaskOf(found);
        // For another task, the line belongs to the command just before its program counter.
        if (task) line = LineAt(*task, static_cast<int64_t>(task->programCounter) - 1);
    }
    // A path that finds nothing, or a node without a task record, stores the zero of the element's
    // type.
    if (!node || !task) {
        StoreNothing(r);
        return 0;
    }
    StoreProperty(r, *node, *task, line);
    return 0;
}

// Binds the three handlers to their command slots in the table.
void RegisterTaskCommands() {
    RegisterCommandHandler(kSlotTaskStart, CmdTaskStart);
    RegisterCommandHandler(kSlotTaskEnd, CmdTaskEnd);
    RegisterCommandHandler(kSlotTaskInfo, CmdTaskInfo);
}
