/*
 * Keeps the table of variable functions that the evaluator calls, plus the built-in store behind
 * it. The built-in entries reach records of g_Variables through Find, and each element access goes
 * through Element, which checks number, type and index before handing out a pointer.
 * g_VariableAccess starts as the built-in table. SetVariableAccess overwrites it entry by entry,
 * so an installed store can replace some functions and keep the built-in rest. ResetVariableTable
 * sizes g_Variables, which the built-in functions look up by number.
 */
#include "script/variable_access.h"

#include <string>
#include <vector>

#include "core/base/checked_math.h"
#include "core/errors/error_report.h"
#include "script/script_data.h"

namespace {
constexpr ErrorCode kErrNoVariableRecord = 108010;

// Numbers at or past the table size, kNoVariable among them, have no record and give null.
ScriptVariable* Find(uint32_t var) { return var < g_Variables.size() ? &g_Variables[var] : nullptr; }

// The element of a variable of the given type, or null: a reserved number, another type, or an index
// outside the element count (or the array, should the two ever disagree).
template <class T>
T* Element(uint32_t var, int64_t element, uint8_t type, std::vector<T> ScriptVariable::*array) {
    ScriptVariable* v = Find(var);
    // Reserved numbers below kFirstUserVariable give null even when they have a record, so
    // built-in reads of them give 0, 0.0 or empty, and writes give -1.
    if (!v || var < kFirstUserVariable || v->type != type) return nullptr;
    std::vector<T>& values = v->*array;
    // Example: with an element count of 10, indexes 0 to 9 pass, while -1 and 10 give null. The
    // negative check comes first, so the casts to unsigned never see a negative value.
    if (element < 0 || static_cast<uint64_t>(element) >= v->elementCount ||
        static_cast<uint64_t>(element) >= values.size())
        return nullptr;
    return &values[static_cast<size_t>(element)];
}

bool BuiltinShape(uint32_t var, VarShape& out) {
    const ScriptVariable* v = Find(var);
    if (!v) return false;
    out.type = v->type;
    out.dimCount = v->dimCount;
    out.dims = v->dims;
    out.elementCount = v->elementCount;
    return true;
}

int BuiltinTypeOf(uint32_t var) {
    const ScriptVariable* v = Find(var);
    return v ? v->type : -1;
}

int64_t BuiltinGetInt(uint32_t var, int64_t element) {
    if (const int64_t* p = Element(var, element, kVarInt, &ScriptVariable::ints)) return *p;
    // An integer read of a real element converts it with DoubleToInt64; any other type or a bad
    // index reads as 0.
    if (const double* p = Element(var, element, kVarReal, &ScriptVariable::reals)) return DoubleToInt64(*p);
    return 0;
}

double BuiltinGetReal(uint32_t var, int64_t element) {
    if (const double* p = Element(var, element, kVarReal, &ScriptVariable::reals)) return *p;
    // A real read of an integer element widens it to double.
    if (const int64_t* p = Element(var, element, kVarInt, &ScriptVariable::ints)) return static_cast<double>(*p);
    return 0.0;
}

std::string_view BuiltinGetString(uint32_t var, int64_t element) {
    if (const std::string* p = Element(var, element, kVarString, &ScriptVariable::strings)) return *p;
    return {};
}

int BuiltinSetNumber(uint32_t var, int64_t element, int64_t value) {
    if (int64_t* p = Element(var, element, kVarInt, &ScriptVariable::ints)) {
        *p = value;
        return 0;
    }
    // A real element takes the integer converted to double; a string element or a bad index
    // changes nothing and gives -1.
    if (double* p = Element(var, element, kVarReal, &ScriptVariable::reals)) {
        *p = static_cast<double>(value);
        return 0;
    }
    return -1;
}

int BuiltinSetReal(uint32_t var, int64_t element, double value) {
    if (double* p = Element(var, element, kVarReal, &ScriptVariable::reals)) {
        *p = value;
        return 0;
    }
    if (int64_t* p = Element(var, element, kVarInt, &ScriptVariable::ints)) {
        *p = DoubleToInt64(value);
        return 0;
    }
    return -1;
}

int BuiltinSetString(uint32_t var, int64_t element, std::string_view text) {
    std::string* p = Element(var, element, kVarString, &ScriptVariable::strings);
    if (!p) return -1;
    p->assign(text);
    return 0;
}

int BuiltinDeclare(uint32_t var, uint8_t type, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims) {
    ScriptVariable* v = Find(var);
    if (!v) {
        ShowScriptError(kErrNoVariableRecord, 1);
        return -1;
    }
    // A negative count from CountVariableElements gives -1 here with no report from this function,
    // and leaves the record as it was.
    const int64_t count = CountVariableElements(dimCount, dims);
    if (count < 0) return -1;
    v->type = type;
    v->dimCount = dimCount;
    v->dims = dims;
    v->elementCount = static_cast<uint64_t>(count);
    const size_t n = static_cast<size_t>(count);
    // Only the vector of the new type is refilled, with every element zero or empty; the vectors
    // of the other types keep their contents.
    if (type == kVarInt) v->ints.assign(n, 0);
    if (type == kVarReal) v->reals.assign(n, 0.0);
    if (type == kVarString) v->strings.assign(n, std::string());
    return 0;
}

// Positional aggregate initialization places each function by position, so this order must match
// the field order of VariableAccess.
constexpr VariableAccess kBuiltinAccess{BuiltinShape,     BuiltinTypeOf,   BuiltinGetInt,
                                        BuiltinGetReal,   BuiltinGetString, BuiltinSetNumber,
                                        BuiltinSetReal,   BuiltinSetString, BuiltinDeclare};


template <class F>
void Take(F& slot, F given, F fallback) {
    // A null given entry takes the fallback, so a slot filled this way is never null as long as
    // the fallback is not.
    slot = given ? given : fallback;
}
}  // namespace

VariableAccess g_VariableAccess = kBuiltinAccess;

// g_VariableAccess starts as kBuiltinAccess and each entry falls back to the built-in one, so no
// entry of the installed table is left null, which lets the shorthands call through it without
// checks.
void SetVariableAccess(const VariableAccess& a) {
    Take(g_VariableAccess.shape, a.shape, kBuiltinAccess.shape);
    Take(g_VariableAccess.typeOf, a.typeOf, kBuiltinAccess.typeOf);
    Take(g_VariableAccess.getInt, a.getInt, kBuiltinAccess.getInt);
    Take(g_VariableAccess.getReal, a.getReal, kBuiltinAccess.getReal);
    Take(g_VariableAccess.getString, a.getString, kBuiltinAccess.getString);
    Take(g_VariableAccess.setNumber, a.setNumber, kBuiltinAccess.setNumber);
    Take(g_VariableAccess.setReal, a.setReal, kBuiltinAccess.setReal);
    Take(g_VariableAccess.setString, a.setString, kBuiltinAccess.setString);
    Take(g_VariableAccess.declare, a.declare, kBuiltinAccess.declare);
}

const VariableAccess& BuiltinVariableAccess() { return kBuiltinAccess; }

void ResetVariableTable(int64_t highest) {
    // clear and shrink_to_fit drop the old records and release their storage before the table is
    // rebuilt; example: highest 1999 gives records 0 to 1999, 2000 in all, each
    // default-constructed.
    g_Variables.clear();
    g_Variables.shrink_to_fit();
    if (highest >= 0) g_Variables.resize(static_cast<size_t>(highest) + 1);
}
