/*
 * Carries out the declaration and assignment commands of the running script command. Both read the
 * command's argument records and evaluate the first one with the expression evaluator only to
 * learn, through g_ExprLastRef, which variable and element it names. They then evaluate the second
 * record as a value of the target's type and write it through the declaration, array, element or
 * reserved-variable writers. The last-reference state and the ExprFailed flag are shared with the
 * evaluator, so the target must be read before the value is evaluated, and each evaluation is
 * followed by a failure check. Text values all pass through one static buffer.
 */
#include "script/variable_commands.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/errors/error_report.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/expression_evaluator.h"
#include "script/reserved_variables.h"
#include "script/running_command.h"
#include "script/script_variable.h"

namespace {
constexpr ErrorCode kErrWrongType = 101140;
constexpr ErrorCode kErrNotWritable = 101150;
constexpr int kSlotDeclareReal = 25;
constexpr int kSlotDeclareInt = 50;
constexpr int kSlotDeclareString = 92;

using TextBuffer = std::array<char, kExprStringBytes>;

// One buffer for every text an assignment or a declaration evaluates, allocated once.
TextBuffer& ValueText() {
    // A function-local static is built on the first call; text read from it stays valid only until
    // the next evaluation into it.
    static TextBuffer buffer;
    return buffer;
}

int Report(ErrorCode code) {
    ShowScriptError(code, 1);
    return -1;
}

std::span<const uint8_t> ExprOf(std::span<const ArgumentRecord> records, size_t i) {
    // A missing record gives an empty expression instead of an out-of-range read.
    return i < records.size() ? RecordExpression(records[i]) : std::span<const uint8_t>();
}

// Evaluates a text with the string entry of the record's kind into the value buffer.
bool EvalText(const ArgumentRecord& r, std::string_view& out) {
    TextBuffer& buffer = ValueText();
    const size_t length = ExprEntriesForKind(r.kind).toString(RecordExpression(r), buffer);
    out = std::string_view(buffer.data(), length);
    // Success is the evaluator's failure flag read after the call; the view points into the shared
    // buffer.
    return !ExprFailed();
}

int Declare(int slot, uint8_t type) {
    // The records are fetched for the slot first; a command without records does nothing and
    // succeeds.
    if (FetchCommandArgs(slot) != 0) return -1;
    const std::span<const ArgumentRecord> records = RunningRecords();
    if (records.empty()) return 0;

    // The variable and its sizes: the last reference and its subscripts, read in declaration mode.
    SetExprDeclarationMode(true);
    // Declaration mode is turned off right after the target's evaluation and before the failure
    // check, so a failed evaluation does not leave it on for later expressions.
    EvalIntExpr(ExprOf(records, 0));
    SetExprDeclarationMode(false);
    if (ExprFailed()) return -1;
    const LastVarRef target = g_ExprLastRef;
    std::array<uint32_t, kMaxVariableDims> dims{};
    // Subscripts past kMaxVariableDims are dropped; example: five subscripts with a limit of four
    // keep the first four.
    const uint8_t dimCount = std::min<uint8_t>(target.subscriptCount, kMaxVariableDims);
    for (uint8_t d = 0; d < dimCount; ++d) dims[d] = static_cast<uint32_t>(target.subscripts[d]);

    // Without a second record, the kind defaults to 1 and the value expression is empty.
    const uint8_t kind = records.size() > 1 ? records[1].kind : 1;
    const std::span<const uint8_t> value = ExprOf(records, 1);
    int result = -1;
    switch (type) {
    case kVarReal: {
        const double v = ExprEntriesForKind(kind).toReal(value);
        if (ExprFailed()) return -1;
        result = DeclareRealVariable(target.variable, dimCount, dims, v);
        break;
    }
    case kVarInt: {
        const int64_t v = ExprEntriesForKind(kind).toInt(value);
        if (ExprFailed()) return -1;
        result = DeclareIntVariable(target.variable, dimCount, dims, v);
        break;
    }
    // Every type other than real and integer is declared as a string.
    default: {
        TextBuffer& buffer = ValueText();
        const size_t length = EvalStringExpr(value, buffer);
        if (ExprFailed()) return -1;
        result = DeclareStringVariable(target.variable, dimCount, dims, std::string_view(buffer.data(), length));
        break;
    }
    }
    // Any nonzero result from the declare functions becomes -1.
    return result == 0 ? 0 : -1;
}

// A whole user variable takes the value everywhere; the operator is ignored.
int AssignWhole(uint32_t var, uint8_t type, const ArgumentRecord& value) {
    // The entries of the value record's kind decide how its expression becomes an integer or a
    // real.
    const ExprEntries& entries = ExprEntriesForKind(value.kind);
    const std::span<const uint8_t> expr = RecordExpression(value);
    switch (type) {
    case kVarInt: {
        const int64_t v = entries.toInt(expr);
        if (ExprFailed()) return -1;
        return AllocIntArray(var, v) == 0 ? 0 : -1;
    }
    case kVarReal: {
        const double v = entries.toReal(expr);
        if (ExprFailed()) return -1;
        return AllocRealArray(var, v) == 0 ? 0 : -1;
    }
    case kVarString: {
        std::string_view text;
        if (!EvalText(value, text)) return -1;
        return AllocStringArray(var, text) == 0 ? 0 : -1;
    }
    // A number without a record arrives here as kVarUndefined, so assigning a whole array to it is
    // reported as a wrong type.
    default: return Report(kErrWrongType);
    }
}

int AssignText(uint32_t var, int64_t element, uint8_t op, const ArgumentRecord& value) {
    // Text supports only = and +=; any other operator is reported before the value is evaluated.
    if (op != kOpSet && op != kOpAdd) return Report(kErrWrongType);
    std::string_view text;
    if (!EvalText(value, text)) return -1;
    if (op == kOpSet) {
        StoreStringElement(var, element, text);
        return 0;
    }
    // The value is in its own buffer, so "s += s" reads the element as it was.
    const std::string* current = GetStringVarElement(var, element);
    // A missing element, or a joined text of kExprStringBytes or more bytes, leaves the element
    // unchanged but still succeeds; example: 10 bytes held plus kExprStringBytes - 10 given
    // reaches the limit, and nothing is stored.
    if (!current || current->size() + text.size() >= kExprStringBytes) return 0;
    std::string joined;
    joined.reserve(current->size() + text.size());
    joined.append(*current).append(text);
    StoreStringElement(var, element, joined);
    return 0;
}

int AssignElement(uint32_t var, int64_t element, uint8_t type, uint8_t op, const ArgumentRecord& value) {
    const std::span<const uint8_t> expr = RecordExpression(value);
    switch (type) {
    case kVarInt: {
        // Integer values use the record kind's conversion, while real values always go through
        // EvalRealExpr; the operator itself is applied by the element writers, which return no
        // status here.
        const int64_t v = ExprEntriesForKind(value.kind).toInt(expr);
        if (ExprFailed()) return -1;
        ApplyIntOpToElement(op, var, element, v);
        return 0;
    }
    case kVarReal: {
        const double v = EvalRealExpr(expr);
        if (ExprFailed()) return -1;
        ApplyRealOpToElement(op, var, element, v);
        return 0;
    }
    case kVarString: return AssignText(var, element, op, value);
    default: return Report(kErrWrongType);
    }
}

int AssignReserved(uint32_t var, int64_t element, uint8_t op, const ArgumentRecord& value) {
    const ScriptVariable* v = FindVariable(var);
    // A reserved number without a record cannot be written and is reported; one with a record but
    // an index it lacks (example: 3 elements, index 3) writes nothing and returns 0 with no
    // report.
    if (!v) return Report(kErrNotWritable);
    // An index the variable does not have is written nowhere (the reference-based numbers validate
    // their reference themselves).
    if (!IsReferenceReserved(var) && (element < 0 || static_cast<uint64_t>(element) >= v->elementCount)) return 0;
    const std::span<const uint8_t> expr = RecordExpression(value);
    // The reserved record's own type, not the target expression, picks the conversion and the
    // writer.
    switch (v->type) {
    case kVarInt: {
        const int64_t x = ExprEntriesForKind(value.kind).toInt(expr);
        if (ExprFailed()) return -1;
        return WriteReservedInt(var, element, op, x);
    }
    case kVarReal: {
        const double x = EvalRealExpr(expr);
        if (ExprFailed()) return -1;
        return WriteReservedReal(var, element, op, x);
    }
    case kVarString: {
        std::string_view text;
        if (!EvalText(value, text)) return -1;
        return WriteReservedString(var, element, op, text);
    }
    default: return Report(kErrNotWritable);
    }
}
}  // namespace

// Each declaration command binds the slot used for its argument fetch to the type it declares.
int CmdDeclareReal() { return Declare(kSlotDeclareReal, kVarReal); }
int CmdDeclareInt() { return Declare(kSlotDeclareInt, kVarInt); }
int CmdDeclareString() { return Declare(kSlotDeclareString, kVarString); }

int CmdAssign() {
    const std::span<const ArgumentRecord> records = RunningRecords();
    if (records.size() < 2) return 0;
    const ArgumentRecord& target = records[0];
    // The target's value is discarded; the evaluation runs only for the reference it leaves in
    // g_ExprLastRef.
    ExprEntriesForKind(target.kind).toInt(RecordExpression(target));
    if (ExprFailed()) return -1;
    // Every evaluation starts a new last reference: take the target's before the value runs.
    const uint32_t var = g_ExprLastRef.variable;
    const int64_t element = g_ExprLastRef.element;
    const bool whole = g_ExprLastRef.wholeVariable;
    const uint8_t op = target.op;

    // A reserved number named as a whole variable is ignored with success; reserved elements go to
    // their own write rules.
    if (var < kFirstUserVariable) return whole ? 0 : AssignReserved(var, element, op, records[1]);
    const ScriptVariable* v = FindVariable(var);
    // A number without a record counts as kVarUndefined, which the assign functions report as a
    // wrong type.
    const uint8_t type = v ? v->type : static_cast<uint8_t>(kVarUndefined);
    if (whole) return AssignWhole(var, type, records[1]);
    return AssignElement(var, element, type, op, records[1]);
}

void RegisterVariableCommands() {
    RegisterCommandHandler(kSlotDeclareReal, CmdDeclareReal);
    RegisterCommandHandler(kSlotDeclareInt, CmdDeclareInt);
    RegisterCommandHandler(kSlotAssign, CmdAssign);
    RegisterCommandHandler(kSlotDeclareString, CmdDeclareString);
}
