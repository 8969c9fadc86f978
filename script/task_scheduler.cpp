/*
 * Runs script tasks. RunTaskPasses repeats RunTaskTree while a task sets g_RunAgainRequest. Each
 * pass visits a group's children from the last position to the first, recurses into groups, and
 * runs each ready task through RunTaskNode and RunTask, calling dispatch-table handlers until one
 * returns non-zero. g_PassDepth and g_EndedNodes hold back the freeing of tasks ended mid-pass
 * until the outermost pass returns. The pause functions add paused time to each running play
 * timer's base under the global lock. InitInterpreter must run first: it resets this state and
 * installs the hooks the rest depends on.
 */
#include "script/task_scheduler.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "core/system/engine_state.h"
#include "core/system/settings.h"
#include "core/threads/engine_locks.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/control_flow.h"
#include "script/expression_evaluator.h"
#include "script/math/math_command.h"
#include "script/save/save_commands.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/tasks/task_commands.h"
#include "script/variable_ops/variable_op_command.h"
#include "script/variable_commands.h"

uint64_t g_TaskPassCounter = 0;
uint64_t g_RunAgainRequest = 0;
int64_t g_RunAgainPriority = 0;
ScriptTask* g_CurrentTask = nullptr;
ObjectNode* g_CurrentTaskNode = nullptr;
uint32_t g_CurrentCommand = 0;
uint8_t g_RunWhenInactive = 1;
std::atomic<uint8_t> g_InactivityPaused{0};
std::atomic<uint8_t> g_ScriptPaused{0};
// Value-initialized elements take the member defaults: base 0, stopStamp 0, running 1.
std::array<PlayTimer, kPlayTimers> g_PlayTimers{};

namespace {
// Reported when a task's program counter runs past its script's last command, or the task has no
// script.
constexpr ErrorCode kErrMalformedData = 900000;
// While the inactivity pause holds a command, the gate checks the window again every 10 ms.
constexpr uint32_t kGateSleepMs = 10;
// The cursor is sampled once per 1024 commands, not on every command.
constexpr uint64_t kCornerCheckInterval = 1024;
// A cursor within 8 pixels of both edges of a corner counts as being in that corner.
constexpr int32_t kCornerMargin = 8;

// マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？
constexpr const char kCornerExitText[] =
    "\x83}\x83""E\x83X\x82\xc9\x82\xe6\x82\xe9\x89\xe6\x96\xca\x8el\x8b\xf7\x82\xd6\x82\xcc\x88\xda\x93\xae\x82\xf0"
    "\x8c\x9f\x8fo\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81""B\n\n\x8b\xad\x90\xa7\x93I\x82\xc9\x8fI\x97\xb9\x82\xb5"
    "\x82\xdc\x82\xb7\x81""B\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81H";
// [デバッグ機能]
constexpr const char kCornerExitCaption[] = "[\x83""f\x83o\x83""b\x83O\x8b@\x94\\]";

// Copied whole by SetInterpreterHost. Each null member falls back as described where it is called.
InterpreterHost g_Host;

uint32_t g_InactivityPauseStart = 0;
uint32_t g_ScriptPauseStart = 0;
// Bit 1 is top-left, 2 is bottom-left, 4 is top-right and 8 is bottom-right; 15 means all four
// have been seen.
uint8_t g_DebugCorners = 0;
uint64_t g_DebugCommands = 0;

// Tasks ended during a pass wait here until the outermost pass returns.
int g_PassDepth = 0;
// Nodes already unlinked from the tree but not yet freed.
std::vector<ObjectNode*> g_EndedNodes;

bool Quitting() { return g_QuitFlag.load(std::memory_order_relaxed) != 0; }

// Walks up the parent chain from node. It is true when node is the subtree root or lies below it,
// and false for a null node.
bool Inside(const ObjectNode* node, const ObjectNode* subtree) {
    for (; node; node = node->parent)
        if (node == subtree) return true;
    return false;
}

// The list is swapped out before freeing, so nodes ended while freeing go into a fresh list rather
// than the vector being iterated. The current task is cleared when it lies inside a freed subtree,
// so no pointer to freed memory remains.
void FreeEndedTasks() {
    std::vector<ObjectNode*> ended;
    ended.swap(g_EndedNodes);
    for (ObjectNode* node : ended) {
        if (Inside(g_CurrentTaskNode, node)) {
            g_CurrentTask = nullptr;
            g_CurrentTaskNode = nullptr;
        }
        FreeNodeTree(node);
    }
}

int AskYesNo(std::string_view caption, std::string_view text) {
    if (g_Host.askYesNo) return g_Host.askYesNo(caption, text);
    return PlatformMessageBox(caption, text, kMbYesNo | kMbIconInformation);
}

// Every 1024 commands in debug mode: which screen corner the cursor is in; all four seen asks
// whether to quit.
void CountDebugCommand() {
    // Pre-increment: the 1024th, 2048th and later commands sample the cursor.
    if (++g_DebugCommands % kCornerCheckInterval != 0) return;
    int32_t x = 0, y = 0;
    if (!g_Host.cursorPosition || !g_Host.cursorPosition(x, y)) return;
    // With a desktop 1920 wide, right is 1911: x of 1911 or more counts as the right edge, and x
    // of 8 or less as the left.
    const int32_t right = g_SystemInfo.desktopWidth - 1 - kCornerMargin;
    const int32_t bottom = g_SystemInfo.desktopHeight - 1 - kCornerMargin;
    if (x <= kCornerMargin && y <= kCornerMargin)
        g_DebugCorners |= 1;
    else if (x <= kCornerMargin && y >= bottom)
        g_DebugCorners |= 2;
    else if (x >= right && y <= kCornerMargin)
        g_DebugCorners |= 4;
    else if (x >= right && y >= bottom)
        g_DebugCorners |= 8;
    if (g_DebugCorners != 15) return;
    // Cleared before asking, so after a No the cursor has to visit all four corners again.
    g_DebugCorners = 0;
    if (AskYesNo(kCornerExitCaption, kCornerExitText) == kIdYes) g_QuitFlag.store(1);
}

// Picks the dispatch array. 1 runs handlers directly; 0, used while the window is inactive and
// scripts may not run then, sends each command through InstructionGate.
inline int DispatchArray() { return (g_RunWhenInactive != 0 || g_InactivityPaused == 0) ? 1 : 0; }

// Runs the task's commands until a handler yields or the program quits.
void RunTask(ScriptTask& task) {
    const bool debug = g_GameConfig.debugMode != 0;
    while (!Quitting()) {
        const LoadedScript* script = task.script;
        const uint32_t index = task.programCounter;
        if (!script || index >= script->commandCount) {
            // Ran off the end of the script (or has none): nothing sound can follow.
            ShowScriptErrorF(kErrMalformedData, 1, ScriptFileName(task.scriptNumber));
            return;
        }
        // The counter moves past the command before its handler runs, so a jump written by the
        // handler is not overwritten.
        task.programCounter = index + 1;
        g_CurrentCommand = index;
        const int result = script->dispatch[DispatchArray()][index]();
        if (debug) CountDebugCommand();
        // A non-zero result yields: the task resumes at programCounter on a later pass.
        if (result != 0) return;
    }
}

void RunTaskNode(ObjectNode* node, ScriptTask& task) {
    g_CurrentTask = &task;
    g_CurrentTaskNode = node;
    // The pass number is stamped even when the task is still waiting and runs nothing.
    task.passNumber = g_TaskPassCounter;
    if (task.messageFlag) {
        task.messageFlag = 0;
        if (g_Host.clearMessageText) g_Host.clearMessageText();
    }
    if (task.frameWait != 0) --task.frameWait;
    // The signed difference survives clock wrap. With wakeTime 0xFFFFFFF0 and a clock of 0x10, the
    // difference is 32, and the task wakes.
    if (task.timeWaiting && static_cast<int32_t>(TimeMs() - task.wakeTime) >= 0) {
        task.timeWaiting = false;
        task.wakeTime = 0;
    }
    if (task.frameWait != 0 || task.timeWaiting) return;
    RunTask(task);
}

void VisitChildren(ObjectNode* group) {
    // Positions are counted once; the child at each position is fetched when its turn comes, so a
    // task created or ended during the pass shifts its siblings' positions.
    const int64_t count = group->childCount;
    // Runs from the last position down to 1. GetNthChild may return null when earlier tasks
    // removed siblings.
    for (int64_t k = count; k >= 1; --k) {
        if (Quitting()) return;
        ObjectNode* child = GetNthChild(group, k);
        if (!child) continue;
        // In a pass that was not requested, children above g_RunAgainPriority are skipped. The
        // first child at or below it clears the priority, so later ones run too. With 50: children
        // at 80 and 60 are skipped, and 40 runs.
        if (g_RunAgainRequest == 0 && g_RunAgainPriority != 0) {
            if (child->priority > g_RunAgainPriority) continue;
            g_RunAgainPriority = 0;
        }
        ScriptTask* task = TaskOf(child);
        // Groups also need their own task with both run flags non-zero before their children are
        // visited.
        if (!task || task->runFlag == 0 || task->runFlag2 == 0) continue;
        if (child->group) {
            VisitChildren(child);
            continue;
        }
        RunTaskNode(child, *task);
    }
}

void BeginPause(std::atomic<uint8_t>& flag, uint32_t& start) {
    EngineLockGuard lock(kGlobalLock);
    // A second begin keeps the first start stamp, so nested begins do not shorten the pause.
    if (flag) return;
    flag = 1;
    start = TimeMs();
}

void EndPause(std::atomic<uint8_t>& flag, uint32_t& start) {
    EngineLockGuard lock(kGlobalLock);
    if (!flag) return;
    flag = 0;
    // Unsigned subtraction gives the right elapsed time across clock wrap. Stopped timers are not
    // moved.
    const uint32_t elapsed = TimeMs() - start;
    for (PlayTimer& t : g_PlayTimers)
        if (t.running) t.base += elapsed;
    start = 0;
}

// The text entry the script-data loaders use (constant label names, initial string values).
ExprTextResult EvalExprText(std::span<const uint8_t> expr, int mode, bool constantOnly, std::string& out) {
    // One static buffer serves every call, so calls must not overlap.
    static std::array<char, kExprStringBytes> buffer;
    const bool wasFull = ExprFullMode();
    // The opcode set is switched only when it differs from what constantOnly needs, and the same
    // test restores it afterwards.
    if (wasFull == constantOnly) RegisterExprOpcodes(!constantOnly);
    const size_t length = mode == kEvalStringReal ? EvalStringExprReal(expr, buffer) : EvalStringExpr(expr, buffer);
    if (wasFull == constantOnly) RegisterExprOpcodes(wasFull);
    // Checked in order: an abort wins over a failure, and a failure over a numeric result. Only a
    // text result writes out.
    if (ExprAborted()) return ExprTextResult::kAborted;
    if (ExprFailed()) return ExprTextResult::kFailed;
    if (!ExprResultIsText()) return ExprTextResult::kNumber;
    out.assign(buffer.data(), length);
    return ExprTextResult::kText;
}

bool ArgPresent(int id) { return g_CommandArgs.Present(id); }
int64_t ArgValue(int id) { return g_CommandArgs.Value(id); }
}  // namespace

void SetInterpreterHost(const InterpreterHost& host) { g_Host = host; }
const InterpreterHost& GetInterpreterHost() { return g_Host; }

void MainWindowLogicalSize(int32_t& width, int32_t& height) {
    if (g_Host.mainWindowSize) {
        g_Host.mainWindowSize(width, height);
        return;
    }
    width = g_GameConfig.screenWidth;
    height = g_GameConfig.screenHeight;
}

// State is reset before any hook or command is registered, so nothing installed here sees stale
// pass data.
void InitInterpreter() {
    g_TaskPassCounter = 0;
    g_RunAgainRequest = 0;
    g_RunAgainPriority = 0;
    g_CurrentTask = nullptr;
    g_CurrentTaskNode = nullptr;
    g_CurrentCommand = 0;
    g_RunWhenInactive = 1;
    g_InactivityPaused = 0;
    g_ScriptPaused = 0;
    g_InactivityPauseStart = 0;
    g_ScriptPauseStart = 0;
    g_PlayTimers = {};
    g_DebugCorners = 0;
    g_DebugCommands = 0;
    g_PassDepth = 0;
    g_EndedNodes.clear();
    RegisterExprOpcodes(true);
    SetExprDeclarationMode(false);
    SetErrorLocationProvider(CurrentScriptLocation);
    SetCommandArgumentAccess({FetchCommandArgs, ArgPresent, ArgValue});
    SetInstructionGate(InstructionGate);
    SetExprTextEvaluator(EvalExprText);
    InstallVariableStore();
    RegisterControlFlowCommands();
    RegisterVariableCommands();
    RegisterSaveCommands();
    RegisterMathCommand();
    RegisterTaskCommands();
    RegisterVariableOpCommands();
}

// The current task is cleared first because the root's payload is replaced here. Only the root's
// direct children get ScriptTaskCtor. A failed root allocation reports 100010.
int AttachTaskTreePayloads() {
    ObjectNode* root = g_TaskTree.root;
    if (!root) return -1;
    g_CurrentTask = nullptr;
    g_CurrentTaskNode = nullptr;
    root->payload.reset(new (std::nothrow) ScriptTask);
    if (!root->payload) {
        ShowError(100010, 1);
        return -1;
    }
    for (ObjectNode* child = root->firstChild; child; child = child->nextSibling) {
        ScriptTask* task = ScriptTaskCtor(child);
        if (!task) return -1;
        if (!child->group && child->name == "SYSTEM") task->isSystem = 1;
    }
    return 0;
}

int StartSystemTask() {
    const SystemStartPoint& start = g_SystemStart;
    ScriptTask* task = start.valid ? TaskOf(start.taskNode) : nullptr;
    if (!task) return -1;
    // Depths are checked before the task is changed, so a refused start leaves the task untouched.
    if (start.blockDepth > kMaxOpenLevels || start.loopDepth > kMaxOpenLevels) {
        const std::string_view name = g_CommandTable.CommandName(start.blockDepth > kMaxOpenLevels ? 44 : 55);
        ShowScriptErrorF(101600, 1, name, name, kTaskStackEntries);
        return -1;
    }
    // 0 from SwitchTaskScript means the script could not be attached.
    if (SwitchTaskScript(*task, start.scriptNumber) == 0) return -1;
    task->programCounter = start.programCounter;
    task->blockDepth = start.blockDepth;
    task->loopDepth = start.loopDepth;
    return 0;
}

int RunTaskTree(ObjectNode* group) {
    if (!group) return 0;
    // Counts nested passes, so a RunTaskTree called from within a command does not free nodes the
    // outer pass still walks.
    ++g_PassDepth;
    VisitChildren(group);
    if (--g_PassDepth == 0) {
        FreeEndedTasks();
        // Between passes no command runs: errors raised then have no script location, and nothing
        // keeps a pointer to a task that shut-down may free.
        g_CurrentTask = nullptr;
        g_CurrentTaskNode = nullptr;
    }
    return 0;
}

int RunTaskPasses() {
    do {
        g_RunAgainRequest = 0;
        ++g_TaskPassCounter;
        RunTaskTree(g_TaskTree.root);
    } while (g_RunAgainRequest != 0 && !Quitting());
    // Returns the flag's value after the last pass, so a quit stops further passes in the same
    // frame.
    return g_QuitFlag.load();
}

void EndTaskNode(ObjectNode* node) {
    // The root is never ended, and null is ignored.
    if (!node || node == g_TaskTree.root) return;
    // Only a node still in the tree is taken: one already ended is not ended (and freed) twice.
    if (!UnlinkNode(node)) return;
    g_EndedNodes.push_back(node);
    // Outside a pass nothing walks the tree, so the nodes are freed at once.
    if (g_PassDepth == 0) FreeEndedTasks();
}

int InstructionGate() {
    // While paused, the loop pumps messages and re-checks the window. It returns 1 (yield) when
    // the pump reports a quit or the quit flag is set.
    while (g_InactivityPaused) {
        UpdateInactivityPause();
        if (g_Host.pumpWindowMessages && !g_Host.pumpWindowMessages()) return 1;
        if (Quitting()) return 1;
        SleepMs(kGateSleepMs);
    }
    const ScriptTask* task = g_CurrentTask;
    // The task and command index are checked again because they may have changed while paused. A
    // missing task, script or command yields 1.
    if (!task || !task->script || g_CurrentCommand >= task->script->commandCount) return 1;
    // Once the pause ends, DispatchArray gives 1, so the same command runs through its real
    // handler.
    return task->script->dispatch[DispatchArray()][g_CurrentCommand]();
}

void UpdateInactivityPause() {
    if (g_RunWhenInactive) {
        // The flag is cleared directly, without EndPause.
        g_InactivityPaused = 0;
        return;
    }
    // Without a host callback the window counts as active, so no inactivity pause begins.
    const bool active = g_Host.mainWindowActive ? g_Host.mainWindowActive() : true;
    if (!active && !g_InactivityPaused)
        BeginInactivityPause();
    else if (active && g_InactivityPaused)
        EndInactivityPause();
}

void BeginInactivityPause() { BeginPause(g_InactivityPaused, g_InactivityPauseStart); }
void EndInactivityPause() { EndPause(g_InactivityPaused, g_InactivityPauseStart); }
void BeginScriptPause() { BeginPause(g_ScriptPaused, g_ScriptPauseStart); }
void EndScriptPause() { EndPause(g_ScriptPaused, g_ScriptPauseStart); }

void StartPlayTimers(uint32_t now) {
    EngineLockGuard lock(kGlobalLock);
    // Every timer restarts at now with its stop stamp at 0, running.
    for (PlayTimer& t : g_PlayTimers) t = {now, 0, 1};
}

uint32_t PlayTimerValue(int index) {
    // An index outside 0 to 3 gives 0 before the lock is taken.
    if (index < 0 || index >= kPlayTimers) return 0;
    EngineLockGuard lock(kGlobalLock);
    const PlayTimer& t = g_PlayTimers[index];
    // Base 1000 and running at 5000 gives 4000; stopped at 3000 gives 2000.
    return (t.running ? TimeMs() : t.stopStamp) - t.base;
}

std::optional<ErrorLocation> CurrentScriptLocation() {
    const ScriptTask* task = g_CurrentTask;
    if (!task || !task->script) return std::nullopt;
    const std::vector<uint32_t>& lines = task->script->lines;
    ErrorLocation loc;
    loc.file = std::string(ScriptFileName(task->scriptNumber));
    loc.line = g_CurrentCommand < lines.size() ? static_cast<int>(lines[g_CurrentCommand]) : 0;
    return loc;
}

uint64_t DebugCommandCount() { return g_DebugCommands; }
uint8_t DebugCornerBits() { return g_DebugCorners; }
