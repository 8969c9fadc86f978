/*
 * Decodes a loaded script's argument records for one command into the global g_CommandArgs.
 * FetchArgsOf first clears the previous map. It then copies each record into a 1-based position
 * and maps the record's id to that position. For ids that the slot's command-table row types as
 * integer, string or raw, it bounds-checks the record against the data area, evaluates it and
 * range-checks integers by their check code. The first failure reports a script error and returns
 * -1. CheckArgValue offers the same range rules to other callers, and the assignment helpers apply
 * wrapping arithmetic with optional clamping.
 */
#include "script/argument_fetch.h"

#include <limits>
#include <new>

#include "core/base/checked_math.h"
#include "core/errors/error_report.h"
#include "script/script_data.h"
#include "script/task_scheduler.h"

CommandArgSlots g_CommandArgs;

namespace {
constexpr ErrorCode kErrNoMemory = 100010;
constexpr ErrorCode kErrOutOfRange = 101000;
constexpr ErrorCode kErrBelowMinimum = 101010;
constexpr ErrorCode kErrNotColourOrNone = 101020;
constexpr ErrorCode kErrNotColour = 101030;
constexpr ErrorCode kErrAboveThree = 101210;
constexpr ErrorCode kErrNegative = 101220;
constexpr ErrorCode kErrMalformedData = 900000;
constexpr ErrorCode kErrBadExpression = 900030;
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Inclusive bounds, and the error number reported when a tested value falls outside them.
struct CheckRange {
    int64_t min;
    int64_t max;
    ErrorCode error;
};

// Codes 3 to 25 on the low 32 bits of the value; 26 and 27 follow the main window.
constexpr CheckRange kLowRanges[26] = {
    {0, 0, 0},           {0, 0, 0},         {0, 0, 0},
    {0, 1, kErrOutOfRange},     // 3
    {0, 2, kErrOutOfRange},     // 4
    {0, 3, kErrOutOfRange},     // 5
    {1, 3, kErrOutOfRange},     // 6
    {0, 4, kErrOutOfRange},     // 7
    {0, 8, kErrOutOfRange},     // 8
    {1, 8, kErrOutOfRange},     // 9
    {0, 15, kErrOutOfRange},    // 10
    {0, 18, kErrOutOfRange},    // 11
    {0, 256, kErrOutOfRange},   // 12
    {1, 256, kErrOutOfRange},   // 13
    {0, 512, kErrOutOfRange},   // 14
    {0, 1024, kErrOutOfRange},  // 15
    {1, 1024, kErrOutOfRange},  // 16
    {128, 1024, kErrOutOfRange},  // 17
    {0, 2048, kErrOutOfRange},    // 18
    {1, 2048, kErrOutOfRange},    // 19
    {0, 8192, kErrOutOfRange},    // 20
    {1, 8192, kErrOutOfRange},    // 21
    {16, 8192, kErrOutOfRange},   // 22
    {128, 8192, kErrOutOfRange},  // 23
    {-1, 16777215, kErrNotColourOrNone},  // 24
    {0, 16777215, kErrNotColour},         // 25
};

// Codes 26 and 27: inside the main window's logical width or height.
[[gnu::noinline]] CheckRange WindowRange(uint8_t code) {
    // A main window 640 wide gives code 26 the range 0 to 639; a zero size gives max -1, so no
    // value passes.
    int32_t width = 0, height = 0;
    MainWindowLogicalSize(width, height);
    return {0, static_cast<int64_t>(code == 26 ? width : height) - 1, kErrOutOfRange};
}

// The range a check code tests and the value it tests (the low 32 bits for codes 3 to 27).
inline bool RangeOf(uint8_t code, int64_t value, CheckRange& range, int64_t& tested) {
    // Codes 1, 2 and 28 test the full 64-bit value; codes 0 and above 28 return false, meaning no
    // check.
    tested = value;
    switch (code) {
    case 1: range = {0, kInt64Max, kErrBelowMinimum}; return true;
    case 2: range = {1, kInt64Max, kErrBelowMinimum}; return true;
    case 28: range = {0, 3, kErrAboveThree}; return true;
    default: break;
    }
    if (code < 3 || code > 27) return false;
    // Truncated to 32 bits before the check: 0x100000001 is tested as 1.
    tested = static_cast<int32_t>(value);
    if (code <= 25) {
        range = kLowRanges[code];
        return true;
    }
    range = WindowRange(code);
    return true;
}

// Codes 1 and 2 report the minimum, code 28 tells a negative value from one above 3, and range
// errors give both bounds; the colour codes report only the value.
void ReportCheck(int slot, const ArgPosition& pos, uint8_t code, int64_t tested, const CheckRange& range) {
    const std::string_view command = g_CommandTable.CommandName(slot);
    const std::string_view argument = g_CommandTable.ArgumentName(slot, pos.id);
    switch (code) {
    case 1:
    case 2: ShowScriptErrorF(kErrBelowMinimum, 1, command, argument, tested, range.min); return;
    case 28:
        if (tested < 0)
            ShowScriptErrorF(kErrNegative, 1, command, argument, tested);
        else
            ShowScriptErrorF(kErrAboveThree, 1, command, argument, tested, int64_t{3});
        return;
    default: break;
    }
    if (range.error == kErrOutOfRange)
        ShowScriptErrorF(kErrOutOfRange, 1, command, argument, tested, range.min, range.max);
    else
        ShowScriptErrorF(range.error, 1, command, argument, tested);
}

void ClearReference(ArgPosition& pos) {
    pos.variable = kNoVariable;
    pos.element = 0;
    pos.wholeVariable = false;
}

void TakeReference(ArgPosition& pos) {
    pos.variable = g_ExprLastRef.variable;
    pos.element = g_ExprLastRef.element;
    pos.wholeVariable = g_ExprLastRef.wholeVariable;
}

int DecodeInteger(ArgPosition& pos) {
    // The kind's converter evaluates the bytes, and the reference is copied before failure is
    // checked, so it is taken even when evaluation fails.
    pos.value = ExprEntriesForKind(pos.kind).toInt(pos.raw);
    TakeReference(pos);
    return ExprFailed() ? -1 : 0;
}

int DecodeText(ArgPosition& pos, bool callVariant) {
    // Allocated on first use and kept for later fetches at this position; the nothrow allocation
    // lets a failure report 100010 instead of throwing.
    if (!pos.text) {
        pos.text.reset(new (std::nothrow) char[kExprStringBytes]);
        if (!pos.text) {
            ShowScriptError(kErrNoMemory, 1);
            return -1;
        }
    }
    const std::span<char, kExprStringBytes> out(pos.text.get(), kExprStringBytes);
    // The call variant always uses string evaluation, whatever the record's kind.
    pos.textLength = callVariant ? EvalStringExpr(pos.raw, out) : ExprEntriesForKind(pos.kind).toString(pos.raw, out);
    TakeReference(pos);
    return ExprFailed() ? -1 : 0;
}

std::string_view RunningScriptName() {
    return g_CurrentTask ? ScriptFileName(g_CurrentTask->scriptNumber) : std::string_view();
}

// Only a fetch writes the map, and only at the ids of its positions: clearing those ids clears it all
// (cheaper than clearing 124 bytes for the few arguments a command has).
void ClearMap(CommandArgSlots& a) {
    // Positions are 1-based, hence 1 to count; ids at or above kArgumentIdCount were never mapped.
    for (size_t i = 1; i <= a.count; ++i) {
        const uint8_t id = a.positions[i].id;
        if (id < kArgumentIdCount) a.map[id] = 0;
    }
    a.count = 0;
}

std::span<const CommandArgumentRow> ArgumentRowOf(int slot) {
    // An unknown slot gives an empty row, so every record is stored but none is decoded.
    if (slot < 0 || static_cast<size_t>(slot) >= g_CommandTable.rows.size()) return {};
    return g_CommandTable.rows[slot].args;
}

int FetchRunning(int slot, bool callVariant) {
    const ScriptTask* task = g_CurrentTask;
    // With no task, no script or a command index past the end, handlers see an empty argument set
    // and success.
    if (!task || !task->script || g_CurrentCommand >= task->script->commandCount) {
        // Nothing is running: no records to decode.
        ClearMap(g_CommandArgs);
        return 0;
    }
    return FetchArgsOf(slot, *task->script, g_CurrentCommand, callVariant);
}
}  // namespace

int FetchArgsOf(int slot, const LoadedScript& script, uint32_t command, bool callVariant) {
    CommandArgSlots& a = g_CommandArgs;
    // Cleared before any early return, so no id from the previous command stays present.
    ClearMap(a);
    if (command >= script.commandCount) return 0;
    const std::span<const ArgumentRecord> records = script.Args(command);
    // positions has room for 99 records, at indices 1 to 99.
    if (records.size() > kMaxArgPositions) {
        ShowErrorF(kErrMalformedData, 1, RunningScriptName());
        return -1;
    }
    // The row of the slot; ids beyond it decode nothing.
    const std::span<const CommandArgumentRow> row = ArgumentRowOf(slot);
    const size_t dataSize = script.data.size();
    // Set before the loop, so the next ClearMap reaches every id mapped here, even after an early
    // -1.
    a.count = static_cast<uint8_t>(records.size());
    for (size_t i = 1; i <= records.size(); ++i) {
        const ArgumentRecord& r = records[i - 1];
        ArgPosition& pos = a.positions[i];
        pos.id = r.id;
        pos.kind = r.kind;
        pos.op = r.op;
        pos.length = r.length;
        pos.offset = r.offset;
        pos.value = 0;
        pos.raw = {};
        ClearReference(pos);
        // When an id repeats, the later record's position wins in the map.
        if (r.id < kArgumentIdCount) a.map[r.id] = static_cast<uint8_t>(i);
        // Ids beyond the row stay mapped, with value 0 and empty raw bytes.
        if (r.id >= row.size()) continue;

        const CommandArgumentRow& arg = row[r.id];
        if (arg.valueType != kArgInteger && arg.valueType != kArgString && arg.valueType != kArgRaw) continue;
        // Summed in 64 bits so the sum cannot wrap: offset 0xFFFFFFF0 with length 0x20 gives
        // 0x100000010, which exceeds any 32-bit-indexed data size.
        if (static_cast<uint64_t>(r.offset) + r.length > dataSize) {
            ShowScriptError(kErrBadExpression, 1);
            return -1;
        }
        pos.raw = std::span<const uint8_t>(script.data.data() + r.offset, r.length);
        // Raw arguments keep only their bytes for the handler.
        if (arg.valueType == kArgRaw) continue;
        if (arg.valueType == kArgString) {
            if (DecodeText(pos, callVariant) != 0) return -1;
            continue;
        }
        if (DecodeInteger(pos) != 0) return -1;
        // Check code 0 means no range check.
        if (arg.checkCode == 0) continue;
        CheckRange range;
        int64_t tested;
        // When RangeOf returns false, the value passes unchecked.
        if (RangeOf(arg.checkCode, pos.value, range, tested) && (tested < range.min || tested > range.max)) {
            ReportCheck(slot, pos, arg.checkCode, tested, range);
            return -1;
        }
    }
    return 0;
}

int FetchCommandArgs(int slot) { return FetchRunning(slot, false); }
int FetchCallCommandArgs(int slot) { return FetchRunning(slot, true); }

ErrorCode CheckArgValue(uint8_t code, int64_t value, int32_t windowWidth, int32_t windowHeight) {
    CheckRange range;
    int64_t tested;
    if (code == 26 || code == 27) {
        // Codes 26 and 27 use the caller's sizes instead of querying the main window, with the
        // same 32-bit truncation.
        tested = static_cast<int32_t>(value);
        range = {0, static_cast<int64_t>(code == 26 ? windowWidth : windowHeight) - 1, kErrOutOfRange};
    } else if (!RangeOf(code, value, range, tested)) {
        return 0;
    }
    if (tested >= range.min && tested <= range.max) return 0;
    // Code 28 distinguishes a negative value from one above 3.
    if (code == 28 && tested < 0) return kErrNegative;
    return range.error;
}

int64_t ApplyAssignOp(uint8_t op, int64_t current, int64_t operand) {
    switch (op) {
    case kAssignSet: return operand;
    case kAssignAdd: return WrapAdd(current, operand);
    case kAssignSub: return WrapSub(current, operand);
    case kAssignMul: return WrapMul(current, operand);
    // Division by zero leaves the current value.
    case kAssignDiv: return operand == 0 ? current : WrapDiv(current, operand);
    default: return current;
    }
}

int64_t ApplyAssignOpClamped(uint8_t op, int64_t current, int64_t operand, int64_t min, int64_t max) {
    switch (op) {
    case kAssignSet: return operand;
    case kAssignAdd: {
        const int64_t v = WrapAdd(current, operand);
        // Only the upper bound applies to +=: current 100 plus 50 with max 120 gives 120.
        return v > max ? max : v;
    }
    case kAssignSub: {
        const int64_t v = WrapSub(current, operand);
        // Only the lower bound applies to -=.
        return v < min ? min : v;
    }
    case kAssignMul: return ClampI64(WrapMul(current, operand), min, max);
    case kAssignDiv: return operand == 0 ? current : ClampI64(WrapDiv(current, operand), min, max);
    default: return current;
    }
}

// Only min bounds the result: -=, *= and /= are raised to it, while = and += are left alone.
int64_t ApplyAssignOpFloor(uint8_t op, int64_t current, int64_t operand, int64_t min) {
    switch (op) {
    case kAssignSet: return operand;
    case kAssignAdd: return WrapAdd(current, operand);
    case kAssignSub: {
        const int64_t v = WrapSub(current, operand);
        return v < min ? min : v;
    }
    case kAssignMul: {
        const int64_t v = WrapMul(current, operand);
        return v < min ? min : v;
    }
    case kAssignDiv: {
        if (operand == 0) return current;
        const int64_t v = WrapDiv(current, operand);
        return v < min ? min : v;
    }
    default: return current;
    }
}
