// How the expression evaluator and the argument fetch reach script variables. The variable store
// fills this table with its element functions; the evaluator, the fetch and the commands built on
// them read and write elements only through it, so they never see how elements are kept.
//
// Every function takes a variable number (numbers below 1000 are reserved variables whose values the
// engine supplies) and an element index. Reads of an index below 0 or not below the element count
// give 0, 0.0 or the empty text; writes there do nothing and return -1. A number without a record
// (kNoVariable among them) reads as nothing and writes nothing.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "script/script_variable.h"

// The variable number of a reference that names no variable.
constexpr uint32_t kNoVariable = 0xFFFFFFFFu;

struct VarShape {
    uint8_t type = kVarUndefined;  // VariableType
    uint8_t dimCount = 0;          // 0: a single element
    std::array<uint32_t, kMaxVariableDims> dims{};
    uint64_t elementCount = 0;
};

struct VariableAccess {
    // The shape of a variable; false when the number has no record.
    bool (*shape)(uint32_t var, VarShape& out) = nullptr;
    // The type code of a variable, or -1 when the number has no record.
    int (*typeOf)(uint32_t var) = nullptr;
    int64_t (*getInt)(uint32_t var, int64_t element) = nullptr;
    double (*getReal)(uint32_t var, int64_t element) = nullptr;
    // The text of a string element; valid until the next call that reads or writes variables.
    std::string_view (*getString)(uint32_t var, int64_t element) = nullptr;
    // An integer variable stores the value, a real one the value as a double; 0 or -1.
    int (*setNumber)(uint32_t var, int64_t element, int64_t value) = nullptr;
    int (*setReal)(uint32_t var, int64_t element, double value) = nullptr;
    int (*setString)(uint32_t var, int64_t element, std::string_view text) = nullptr;
    // Gives the variable a type and shape with every element 0, 0.0 or empty; 0, or -1 after a report.
    int (*declare)(uint32_t var, uint8_t type, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims) =
        nullptr;
};

// Installs the variable store's functions (a missing entry falls back to the built-in store's).
void SetVariableAccess(const VariableAccess& access);
// The installed table (every entry set); read on the evaluator's hot path.
extern VariableAccess g_VariableAccess;
inline const VariableAccess& GetVariableAccess() { return g_VariableAccess; }
// The built-in store: plain element access to the variable table g_Variables, reserved numbers
// reading as nothing. It serves until the variable functions of the script machine are installed.
const VariableAccess& BuiltinVariableAccess();
// Makes g_Variables hold numbers 0 to highest, every record empty, as the script data header does;
// -1 empties it.
void ResetVariableTable(int64_t highest);

// Shorthands over the installed table.
inline bool VarShapeOf(uint32_t var, VarShape& out) { return GetVariableAccess().shape(var, out); }
inline int VarTypeOf(uint32_t var) { return GetVariableAccess().typeOf(var); }
inline int64_t VarGetInt(uint32_t var, int64_t element) { return GetVariableAccess().getInt(var, element); }
inline double VarGetReal(uint32_t var, int64_t element) { return GetVariableAccess().getReal(var, element); }
inline std::string_view VarGetString(uint32_t var, int64_t element) {
    return GetVariableAccess().getString(var, element);
}
inline int VarSetNumber(uint32_t var, int64_t element, int64_t value) {
    return GetVariableAccess().setNumber(var, element, value);
}
inline int VarSetReal(uint32_t var, int64_t element, double value) {
    return GetVariableAccess().setReal(var, element, value);
}
inline int VarSetString(uint32_t var, int64_t element, std::string_view text) {
    return GetVariableAccess().setString(var, element, text);
}
inline int VarDeclare(uint32_t var, uint8_t type, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims) {
    return GetVariableAccess().declare(var, type, dimCount, dims);
}

// A variable element reference as scripts hold it: variable number x 2^32 + element index.
constexpr int64_t VarElementRef(uint32_t var, int64_t element) {
    return static_cast<int64_t>((static_cast<uint64_t>(var) << 32) + static_cast<uint64_t>(element));
}
constexpr uint32_t VarRefVariable(int64_t ref) { return static_cast<uint32_t>(static_cast<uint64_t>(ref) >> 32); }
constexpr int64_t VarRefElement(int64_t ref) { return static_cast<int64_t>(static_cast<uint32_t>(ref)); }
