/*
 * Handles the commands that move the current task's program counter; RegisterControlFlowCommands
 * binds each handler to its slot. Handlers read g_CurrentTask together with either the running
 * command's argument records (RunningRecords) or the values FetchCommandArgs left in
 * g_CommandArgs. Jump and call resolve a label record and enter it through EnterLabel. Call and
 * return pass values through the task's CallFrame array, where frame d holds what level d saved
 * when it made its call. Blocks and loops push entries whose counts are blockDepth and loopDepth.
 * A handler returns 0 to let the task go on, or -1 after a report or to yield.
 */
#include "script/control_flow.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/base/checked_math.h"
#include "core/errors/error_report.h"
#include "platform/clock/clock.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/data_report.h"
#include "script/expression_evaluator.h"
#include "script/reserved_variables.h"
#include "script/running_command.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"

namespace {
constexpr ErrorCode kErrWrongType = 101140;
constexpr ErrorCode kErrNothingOpen = 101300;
constexpr ErrorCode kErrNestedTooDeep = 101600;
constexpr ErrorCode kErrNoOpenLoop = 108120;
constexpr ErrorCode kErrLabelMissing = 108180;
// The flag bit in a record's length marks a label the loader already resolved; the mask keeps the
// bits below that flag, which hold the label index.
constexpr uint32_t kResolvedLabelMask = kResolvedJumpFlag - 1;

constexpr int kSlotBranchEnd = 45;
constexpr int kSlotBreakBlocks = 46;
constexpr int kSlotRepeatBlock = 47;
constexpr int kSlotBlockClose = 48;
constexpr int kSlotLabelExists = 52;
constexpr int kSlotLoopBreak = 56;
constexpr int kSlotLoopContinue = 57;
constexpr int kSlotLoopEnd = 58;
constexpr int kSlotWait = 104;

// Argument ids of the first value of each kind: a call's and a return's.
constexpr int kCallIntBase = 1, kCallRealBase = 17, kCallStringBase = 33;
constexpr int kReturnIntBase = 0, kReturnRealBase = 16, kReturnStringBase = 32;

// Gives "" for a slot outside the loaded table, so reports still print.
std::string_view Name(int slot) { return g_CommandTable.CommandName(slot); }

// 101300: a command that needs an open block or loop (named by the second slot) found none.
int ReportNothingOpen(int slot, int openerSlot) {
    ShowScriptErrorF(kErrNothingOpen, 1, Name(slot), Name(slot), Name(openerSlot));
    return -1;
}

int ReportTooDeep(int slot) {
    // The report's last value is kTaskStackEntries, printed as the limit.
    ShowScriptErrorF(kErrNestedTooDeep, 1, Name(slot), Name(slot), kTaskStackEntries);
    return -1;
}

// n of the break, repeat and continue commands: argument 0 (low 32 bits, signed), else 1.
bool FetchLevelCount(int slot, int& n) {
    if (FetchCommandArgs(slot) != 0) return false;
    // A value of 0 or below makes every caller return 0 without changing anything.
    n = g_CommandArgs.Present(0) ? static_cast<int32_t>(g_CommandArgs.Value(0)) : 1;
    return true;
}

// Evaluates the record's expression as an integer with the evaluator entries for its kind; callers
// must test ExprFailed before using the value.
int64_t Condition(const ArgumentRecord& r) { return ExprEntriesForKind(r.kind).toInt(RecordExpression(r)); }

int ReportLabelMissing(std::string_view text) {
    ShowScriptErrorF(kErrLabelMissing, 1, text);
    return -1;
}

// The label of an index the loader or a name gave; null after a report.
const LabelRecord* LabelAt(int index) {
    // An index outside the label table, whether from the loader or from FindLabel, is reported as
    // a malformed label file.
    if (index < 0 || static_cast<size_t>(index) >= g_LabelTable.labels.size()) {
        ReportMalformedData(kLabelFile);
        return nullptr;
    }
    return &g_LabelTable.labels[static_cast<size_t>(index)];
}

// Loads the label's script when needed and moves the program counter there; the task switches to
// the label's script when it runs another. -1 after the script loader reported.
int EnterLabel(ScriptTask& task, int index, const LabelRecord& label) {
    if (!LoadLabelTarget(index)) return -1;
    // The script is also switched when the task has no script loaded, even if the number matches;
    // SwitchTaskScript returning 0 means failure.
    if (label.scriptNumber != task.scriptNumber || !task.script) {
        if (SwitchTaskScript(task, label.scriptNumber) == 0) return -1;
    }
    // Set only after the label's script was loaded and switched to, so a failure leaves the
    // counter as it was.
    task.programCounter = label.programCounter;
    return 0;
}

// Values of one call or return into a frame: the counts from the signature (16 at most per kind),
// each value given with its presence flag, everything else cleared. False when a real value's
// evaluation failed.
bool FillFrameValues(FrameValues& f, uint16_t signature, int intBase, int realBase, int stringBase) {
    const CommandArgSlots& a = g_CommandArgs;
    // Each count is capped at 16: a signature that declares 20 integers passes 16.
    f.intCount = static_cast<uint8_t>(std::min(SignatureIntCount(signature), kFrameValues));
    f.realCount = static_cast<uint8_t>(std::min(SignatureRealCount(signature), kFrameValues));
    f.stringCount = static_cast<uint8_t>(std::min(SignatureStringCount(signature), kFrameValues));
    // The j-th value of a kind has argument id base + j - 1; for a call, integer 1 is id 1 and
    // real 1 is id 17.
    for (int j = 1; j <= kFrameValues; ++j) {
        const size_t i = static_cast<size_t>(j - 1);
        const int intId = intBase + j - 1, realId = realBase + j - 1, stringId = stringBase + j - 1;

        const bool intGiven = j <= f.intCount && a.Present(intId);
        f.ints[i] = intGiven ? a.Value(intId) : 0;
        f.intGiven[i] = intGiven;

        const bool realGiven = j <= f.realCount && a.Present(realId);
        f.reals[i] = 0.0;
        if (realGiven) {
            // Reals arrive unevaluated and are evaluated here as reals. On failure the frame is
            // left part-filled, with only the positions before this one updated.
            f.reals[i] = EvalRealExpr(a.Raw(realId));
            if (ExprFailed()) return false;
        }
        f.realGiven[i] = realGiven;

        const bool stringGiven = j <= f.stringCount && a.Present(stringId);
        if (stringGiven)
            f.strings[i].assign(a.Text(stringId));
        else
            f.strings[i].clear();
        f.stringGiven[i] = stringGiven;
    }
    return true;
}

// The label index a call names: the loader's resolved index in its label record, else the text.
int CallLabelIndexOf(std::span<const ArgumentRecord> records, int& index) {
    // Only the first record with id 0 is read. A resolved value of 0 counts as unresolved, so that
    // label is looked up by its text.
    for (const ArgumentRecord& r : records)
        if (r.id == 0) {
            if (const uint16_t resolved = CallLabelIndex(r); resolved != 0) {
                index = resolved;
                return 0;
            }
            break;
        }
    const std::string_view text = g_CommandArgs.Text(0);
    index = FindLabel(text);
    return index < 0 ? ReportLabelMissing(text) : 0;
}
}  // namespace

// Example: at call depth 1, where frame 0 saved block depth 2 and loop depth 1, a label at depths
// 1 and 0 is entered at 3 and 1. At depth 0, or with no frame, both bases are 0.
void LabelDepthBase(const ScriptTask& task, int& blockBase, int& loopBase) {
    blockBase = loopBase = 0;
    if (task.callDepth == 0) return;
    if (const CallFrame* caller = task.frames[task.callDepth - 1].get()) {
        blockBase = caller->blockDepth;
        loopBase = caller->loopDepth;
    }
}

int CmdJump() {
    ScriptTask& task = *g_CurrentTask;
    const std::span<const ArgumentRecord> records = RunningRecords();
    // A jump without records does nothing and the task goes on.
    if (records.empty()) return 0;
    const ArgumentRecord& r = records[0];
    int index;
    // A length at or above the flag holds a resolved index; otherwise record 0 is a string
    // expression, evaluated into a static buffer and looked up by name.
    if (r.length >= kResolvedJumpFlag) {
        index = static_cast<int>(r.length & kResolvedLabelMask);
    } else {
        static std::array<char, kExprStringBytes> text;
        const size_t length = EvalStringExpr(RecordExpression(r), text);
        if (ExprFailed()) return -1;
        index = FindLabel(text.data(), length);
        if (index < 0) return ReportLabelMissing(std::string_view(text.data(), length));
    }
    const LabelRecord* label = LabelAt(index);
    if (!label) return -1;
    int blockBase, loopBase;
    LabelDepthBase(task, blockBase, loopBase);
    const int blockDepth = label->blockDepth + blockBase;
    const int loopDepth = label->loopDepth + loopBase;
    // Both limits are checked before EnterLabel, so a refused jump leaves the counter, the script
    // and the depths unchanged.
    if (blockDepth > kMaxOpenLevels) return ReportTooDeep(kSlotBlockOpen);
    if (loopDepth > kMaxOpenLevels) return ReportTooDeep(kSlotLoopOpen);
    if (EnterLabel(task, index, *label) != 0) return -1;
    task.blockDepth = static_cast<uint8_t>(blockDepth);
    task.loopDepth = static_cast<uint8_t>(loopDepth);
    return 0;
}

int CmdCall() {
    if (FetchCallCommandArgs(kSlotCall) != 0) return -1;
    ScriptTask& task = *g_CurrentTask;
    // The callee gets the frame PrepareCallFrame hands out; the frame at the current depth is
    // where this level saves its return state.
    CallFrame* callee = PrepareCallFrame(task);
    if (!callee) return -1;
    CallFrame* caller = TaskFrame(task, task.callDepth);
    if (!caller) return -1;
    const uint32_t command = g_CurrentCommand;
    const LoadedScript& script = *task.script;
    // Values are evaluated before the label is entered, while the caller's script and arguments
    // are still current.
    if (!FillFrameValues(callee->received, script.Signature(command), kCallIntBase, kCallRealBase, kCallStringBase))
        return -1;
    int index;
    if (CallLabelIndexOf(script.Args(command), index) != 0) return -1;
    const LabelRecord* label = LabelAt(index);
    if (!label) return -1;

    caller->returnPc = command + 1;
    caller->scriptNumber = task.scriptNumber;
    // The script's line for the call, or 0 when the command lies past the lines table.
    caller->callLine = command < script.lines.size() ? script.lines[command] : 0;
    caller->blockDepth = task.blockDepth;
    caller->loopDepth = task.loopDepth;
    // The callee starts with the caller's depths; they are the base of its labels' depths.
    if (EnterLabel(task, index, *label) != 0) return -1;
    // Raised last, so any failure above leaves the task at its own level, where CmdReturn and
    // LabelDepthBase still read the previous frame.
    ++task.callDepth;
    return 0;
}

int CmdReturn() {
    if (FetchCommandArgs(kSlotReturn) != 0) return -1;
    ScriptTask& task = *g_CurrentTask;
    // At depth 0 there is no caller frame: an ordinary task ends, and only the system task
    // reports.
    if (task.callDepth == 0) {
        if (task.isSystem) return ReportNothingOpen(kSlotReturn, kSlotCall);
        EndTaskNode(g_CurrentTaskNode);
        return -1;
    }
    // Results go into the frame the caller saved, where the caller reads them after its call
    // command.
    CallFrame* caller = task.frames[task.callDepth - 1].get();
    if (!FillFrameValues(caller->results, task.script->Signature(g_CurrentCommand), kReturnIntBase, kReturnRealBase,
                         kReturnStringBase))
        return -1;
    // The script is switched back only when the callee ran in another script.
    if (caller->scriptNumber != task.scriptNumber && SwitchTaskScript(task, caller->scriptNumber) == 0) return -1;
    --task.callDepth;
    task.programCounter = caller->returnPc;
    // Whatever the callee left open belongs to the callee: the caller goes on with its own depths.
    task.blockDepth = caller->blockDepth;
    task.loopDepth = caller->loopDepth;
    return 0;
}

int CmdBlockOpen() {
    const std::span<const ArgumentRecord> records = RunningRecords();
    // With fewer than three records the command does nothing, and the next command runs.
    if (records.size() < 3) return 0;
    ScriptTask& task = *g_CurrentTask;
    // The entry saves the loop depth, so break and repeat can drop loops opened inside the block.
    BlockEntry* entry = OpenBlockLevel(task);
    if (!entry) return -1;
    entry->loopDepth = task.loopDepth;
    entry->beginIndex = g_CurrentCommand;
    entry->endIndex = records[2].length;
    const int64_t condition = Condition(records[0]);
    if (ExprFailed()) return -1;
    // A false condition goes to the next alternative, or to the block end when record 1 is 0.
    // Example: record 1 of 0 and record 2 of 57 give counter 57.
    if (condition == 0) task.programCounter = records[1].length != 0 ? records[1].length : records[2].length;
    return 0;
}

int CmdElseBranch() {
    ScriptTask& task = *g_CurrentTask;
    if (task.blockDepth == 0) return ReportNothingOpen(kSlotElse, kSlotBlockOpen);
    const std::span<const ArgumentRecord> records = RunningRecords();
    // A plain else has no condition: its body is entered.
    if (records.empty()) return 0;  // else: enter
    const int64_t condition = Condition(records[0]);
    if (ExprFailed()) return -1;
    if (condition != 0) return 0;
    const uint32_t next = records.size() > 1 ? records[1].length : 0;
    // A false else-if goes to its next alternative or, when record 1 is 0 or missing, to the
    // innermost block's end.
    task.programCounter = next != 0 ? next : task.blocks[task.blockDepth - 1].endIndex;
    return 0;
}

int CmdBranchEnd() {
    ScriptTask& task = *g_CurrentTask;
    if (task.blockDepth == 0) return ReportNothingOpen(kSlotBranchEnd, kSlotBlockOpen);
    // The end of a taken branch goes to the block end, where the close command lowers the depth.
    task.programCounter = task.blocks[task.blockDepth - 1].endIndex;
    return 0;
}

int CmdBreakBlocks() {
    int n;
    if (!FetchLevelCount(kSlotBreakBlocks, n)) return -1;
    if (n <= 0) return 0;
    ScriptTask& task = *g_CurrentTask;
    if (n > task.blockDepth) return ReportNothingOpen(kSlotBreakBlocks, kSlotBlockOpen);
    // The n-th innermost block stays open for its block-end command, which closes it.
    task.blockDepth = static_cast<uint8_t>(task.blockDepth - n + 1);
    const BlockEntry& entry = task.blocks[task.blockDepth - 1];
    task.programCounter = entry.endIndex;
    task.loopDepth = entry.loopDepth;
    return 0;
}

int CmdRepeatBlock() {
    int n;
    if (!FetchLevelCount(kSlotRepeatBlock, n)) return -1;
    if (n <= 0) return 0;
    ScriptTask& task = *g_CurrentTask;
    if (n > task.blockDepth) return ReportNothingOpen(kSlotRepeatBlock, kSlotBlockOpen);
    // The block's begin command opens it again and tests its condition again.
    const int t = task.blockDepth - n + 1;
    const BlockEntry& entry = task.blocks[t - 1];
    task.programCounter = entry.beginIndex;
    task.loopDepth = entry.loopDepth;
    task.blockDepth = static_cast<uint8_t>(t - 1);
    return 0;
}

int CmdBlockClose() {
    ScriptTask& task = *g_CurrentTask;
    if (task.blockDepth == 0) return ReportNothingOpen(kSlotBlockClose, kSlotBlockOpen);
    --task.blockDepth;
    return 0;
}

int CmdLoopOpen() {
    if (FetchCommandArgs(kSlotLoopOpen) != 0) return -1;
    const std::span<const ArgumentRecord> records = RunningRecords();
    // With fewer than two records nothing is opened and the body runs as plain code.
    if (records.size() < 2) return 0;
    ScriptTask& task = *g_CurrentTask;
    const int64_t count = g_CommandArgs.positions[1].value;  // record 0, decoded by the fetch
    // OpenLoopLevel refuses a level that is too deep; the count was read first but nothing was
    // written yet.
    LoopEntry* entry = OpenLoopLevel(task);
    if (!entry) return -1;
    entry->blockDepth = task.blockDepth;
    entry->bodyStart = g_CurrentCommand + 1;
    entry->endIndex = records[1].length;
    entry->counter = 1;
    entry->count = count;
    if (count == 0) {
        // The loop end closes the loop without running the body.
        entry->counter = 0;
        task.programCounter = entry->endIndex;
    }
    return 0;
}

int CmdLoopEnd() {
    ScriptTask& task = *g_CurrentTask;
    if (task.loopDepth == 0) {
        ShowScriptError(kErrNoOpenLoop, 1);
        return -1;
    }
    LoopEntry& entry = task.loops[task.loopDepth - 1];
    // The counter counts finished passes plus one. Count 3 runs the body three times: the end sees
    // 1, 2, then 3 >= 3 and closes. A count of -5 closes after one pass, and -1 never closes here.
    if (entry.count != -1 && entry.counter >= entry.count) {
        --task.loopDepth;
        entry.counter = 0;
        entry.count = 0;
        entry.bodyStart = 0;
        return 0;
    }
    // WrapAdd keeps an endless loop's counter from overflowing.
    entry.counter = WrapAdd(entry.counter, 1);
    task.programCounter = entry.bodyStart;
    // Blocks opened in the body are dropped for the next pass.
    task.blockDepth = entry.blockDepth;
    return 0;
}

int CmdLoopBreak() {
    int n;
    if (!FetchLevelCount(kSlotLoopBreak, n)) return -1;
    if (n <= 0) return 0;
    ScriptTask& task = *g_CurrentTask;
    if (n > task.loopDepth) return ReportNothingOpen(kSlotLoopBreak, kSlotLoopOpen);
    // Example: at loop depth 3, n = 2 leaves depth 2 and jumps to loops[1]'s end.
    task.loopDepth = static_cast<uint8_t>(task.loopDepth - n + 1);
    LoopEntry& entry = task.loops[task.loopDepth - 1];
    task.programCounter = entry.endIndex;
    task.blockDepth = entry.blockDepth;
    // A finished count: the loop end closes the loop.
    entry.counter = 0;
    entry.count = 0;
    return 0;
}

int CmdLoopContinue() {
    int n;
    if (!FetchLevelCount(kSlotLoopContinue, n)) return -1;
    if (n <= 0) return 0;
    ScriptTask& task = *g_CurrentTask;
    if (n > task.loopDepth) return ReportNothingOpen(kSlotLoopContinue, kSlotLoopOpen);
    // Unlike break, count and counter stay, so the loop end decides whether another pass runs.
    task.loopDepth = static_cast<uint8_t>(task.loopDepth - n + 1);
    const LoopEntry& entry = task.loops[task.loopDepth - 1];
    task.programCounter = entry.endIndex;
    task.blockDepth = entry.blockDepth;
    return 0;
}

int CmdWait() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    ScriptTask& task = *g_CurrentTask;
    if (const int64_t frames = g_CommandArgs.Value(0); frames != 0) {
        // The frame count is cut to 32 bits; milliseconds are added to TimeMs in 32-bit
        // arithmetic, wrapping past the top.
        task.frameWait = static_cast<uint32_t>(frames);
        return -1;
    }
    if (const int64_t ms = g_CommandArgs.Value(1); ms != 0) {
        // -1 here is the yield, not an error.
        task.wakeTime = TimeMs() + static_cast<uint32_t>(ms);
        task.timeWaiting = true;
        return -1;
    }
    return 0;
}

int CmdMessageEnd() {
    ScriptTask& task = *g_CurrentTask;
    const std::span<const ArgumentRecord> records = RunningRecords();
    uint32_t words[2] = {0, 0};
    if (!records.empty()) {
        const ArgumentRecord& r = records[0];
        // Packs record 0's four one-byte fields into word 0, lowest first; id 1, unused 0, kind 2
        // and op 3 give 0x03020001. Word 1 is the length.
        words[0] = static_cast<uint32_t>(r.id) | static_cast<uint32_t>(r.unused) << 8 |
                   static_cast<uint32_t>(r.kind) << 16 | static_cast<uint32_t>(r.op) << 24;
        words[1] = r.length;
    }
    task.messagePosition = {words[0], words[1]};
    // The end-message hook is called only when the host installed one.
    if (const ReservedValueHost& host = GetReservedValueHost(); host.endMessage) host.endMessage();
    task.messageFlag = 1;
    return -1;
}

int CmdLabelExists() {
    if (FetchCommandArgs(kSlotLabelExists) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    const ArgPosition* result = a.Find(1);
    // Without id 2 given or an id 1 position, nothing is stored and the command succeeds.
    if (!a.Present(2) || !result) return 0;
    const bool exists = FindLabel(a.Text(0)) >= 0;
    const uint32_t var = result->variable;
    // Taken as signed 32-bit, so an element above 0x7FFFFFFF turns negative and is refused below.
    const int64_t element = static_cast<int32_t>(result->element);
    const ScriptVariable* v = FindVariable(var);
    // An unknown variable or an element out of range stores nothing and is not reported.
    if (!v || element < 0 || static_cast<uint64_t>(element) >= v->elementCount) return 0;
    switch (v->type) {
    case kVarInt: SetNumberVarElement(var, element, exists ? 1 : 0); return 0;
    case kVarReal: SetRealVarElement(var, element, exists ? 1.0 : 0.0); return 0;
    default: ShowScriptError(kErrWrongType, 1); return -1;
    }
}

// Binds every handler in this file to its slot.
void RegisterControlFlowCommands() {
    RegisterCommandHandler(kSlotElse, CmdElseBranch);
    RegisterCommandHandler(kSlotJump, CmdJump);
    RegisterCommandHandler(kSlotCall, CmdCall);
    RegisterCommandHandler(kSlotBlockOpen, CmdBlockOpen);
    RegisterCommandHandler(kSlotBranchEnd, CmdBranchEnd);
    RegisterCommandHandler(kSlotBreakBlocks, CmdBreakBlocks);
    RegisterCommandHandler(kSlotRepeatBlock, CmdRepeatBlock);
    RegisterCommandHandler(kSlotBlockClose, CmdBlockClose);
    RegisterCommandHandler(kSlotLabelExists, CmdLabelExists);
    RegisterCommandHandler(kSlotLoopOpen, CmdLoopOpen);
    RegisterCommandHandler(kSlotLoopBreak, CmdLoopBreak);
    RegisterCommandHandler(kSlotLoopContinue, CmdLoopContinue);
    RegisterCommandHandler(kSlotLoopEnd, CmdLoopEnd);
    RegisterCommandHandler(kSlotReturn, CmdReturn);
    RegisterCommandHandler(kSlotMessageEnd, CmdMessageEnd);
    RegisterCommandHandler(kSlotWait, CmdWait);
}
