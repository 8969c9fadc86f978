// The numbered script variables: every number from 0 to the variable count has one record. Numbers
// below 1000 are reserved variables whose values the engine supplies when read (reserved_variables.h);
// the others are the game's arrays of up to eight dimensions of one type.
//
// This module owns the element functions every command uses to read and store elements, the element
// operators of the assignment, and the array allocation behind declarations and start-up. All of it
// belongs to the thread that runs the script tasks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kMaxVariableDims = 8;
constexpr int64_t kMaxVariableElements = 4000000;
constexpr uint32_t kFirstUserVariable = 1000;
// The number of assignment operators: = += -= *= /= %= &= |= ^= (codes 0 to 8).
constexpr int kElementOperatorCount = 9;

enum VariableType : uint8_t {
    kVarUndefined = 0,
    kVarInt = 1,
    kVarReal = 2,
    kVarString = 3,
};

// Assignment operator codes as the assignment command and the reserved writes apply them.
enum ElementOperator : uint8_t {
    kOpSet = 0,
    kOpAdd = 1,
    kOpSub = 2,
    kOpMul = 3,
    kOpDiv = 4,
    kOpMod = 5,
    kOpAnd = 6,
    kOpOr = 7,
    kOpXor = 8,
};

struct ScriptVariable {
    uint8_t scope = 0;
    uint8_t type = kVarUndefined;
    uint8_t dimCount = 0;  // 0 means a single element
    std::array<uint32_t, kMaxVariableDims> dims{};
    uint64_t elementCount = 0;  // product of the sizes
    // Only the array of the current type is meaningful; a redeclaration to another type leaves the
    // others as they were.
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<std::string> strings;  // Shift-JIS, one owned text per element
};

// Element count of a shape: the product of the sizes (each read as a signed 32-bit value). Returns
// the count, or reports 101110 (a size that is 0 or negative) or 101100 (more than 4,000,000
// elements; the running product is checked, so it never wraps), both fatal, and returns -1.
int64_t CountVariableElements(uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims);

// The record of a number, or null when the table has none (kNoVariable among them).
ScriptVariable* FindVariable(uint32_t var);

// Sets a variable's element count from its own dimensions; -1 after CountVariableElements reported.
int RecountElements(uint32_t var);

// Give the variable the type, recount its elements from its dimensions, and fill a fresh array of
// that type with the value (each string element its own copy). The arrays of the other types are
// left alone. 0, or -1 after a fatal report: 108010 (no record), 101100/101110, 100010 (memory).
int AllocIntArray(uint32_t var, int64_t value);
int AllocRealArray(uint32_t var, double value);
int AllocStringArray(uint32_t var, std::string_view text);

// A declaration: the new shape and type with every element set to the value. Nothing changes when
// the shape is refused. 0, or -1 after a fatal report (as the allocators).
int DeclareIntVariable(uint32_t var, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims,
                       int64_t value);
int DeclareRealVariable(uint32_t var, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims,
                        double value);
int DeclareStringVariable(uint32_t var, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims,
                          std::string_view text);

// Element reads. An index below 0 or not below the element count gives 0, 0.0 or null; an integer
// read of a real variable truncates toward zero, a real read of an integer variable converts.
// Reserved numbers go through their readers; the reference-based ones (50, 51, 52, 70) validate the
// element reference they are given instead of their own element count.
int64_t GetIntVarElement(uint32_t var, int64_t element);
double GetRealVarElement(uint32_t var, int64_t element);
// The element's text; null when out of range or not a string variable. A reserved text is read
// fresh into the variable's own element; the pointer is valid until the next read or write.
const std::string* GetStringVarElement(uint32_t var, int64_t element);

// Element writes. An index out of range returns -1 without a message; a variable of another type
// reports 101140 (fatal) and returns -1. Reserved numbers take no element writes (-1): their values
// change only through the assignment command's reserved writes.
// An integer variable stores the value, a real variable stores it converted to double.
int SetNumberVarElement(uint32_t var, int64_t element, int64_t value);
// A real variable stores the value, an integer variable stores it truncated toward zero.
int SetRealVarElement(uint32_t var, int64_t element, double value);
int SetStringVarElement(uint32_t var, int64_t element, std::string_view text);
// The same as SetStringVarElement: the store used by commands that give a text of known length.
int StoreStringElement(uint32_t var, int64_t element, std::string_view text);
// The copy itself, without the type and index tests.
void StoreStringVarElement(ScriptVariable& v, size_t element, std::string_view text);

// The element operators on values. Integers: 64-bit wrapping; /= and %= by 0 keep the current
// value (INT64_MIN / -1 wraps, INT64_MIN % -1 is 0). Reals: /= by 0.0 keeps it; %= truncates both
// sides to integers and keeps the value when the operand truncates to 0; &=, |=, ^= truncate both
// sides and give the bitwise result as a double. Codes above 8 keep the current value.
int64_t ApplyIntElementOp(uint8_t op, int64_t current, int64_t operand);
double ApplyRealElementOp(uint8_t op, double current, double operand);

// The operator tables, indexed by operator code: apply to one element of a user variable of that
// type; an index out of range or a variable of another type does nothing.
using IntElementOp = void (*)(uint32_t var, int64_t element, int64_t operand);
using RealElementOp = void (*)(uint32_t var, int64_t element, double operand);
struct VariableOps {
    std::array<IntElementOp, kElementOperatorCount> ints;
    std::array<RealElementOp, kElementOperatorCount> reals;
};
extern const VariableOps g_VariableOps;
// Applies operator op (any code) through the tables.
void ApplyIntOpToElement(uint8_t op, uint32_t var, int64_t element, int64_t operand);
void ApplyRealOpToElement(uint8_t op, uint32_t var, int64_t element, double operand);

// Installs these element functions (and the reserved readers behind them) as the variable access
// of the expression evaluator and the argument fetch.
void InstallVariableStore();
