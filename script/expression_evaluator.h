// The expression evaluator. Every argument of a compiled command is an expression in a postfix byte
// code: tokens of an opcode byte, a u16 payload length L (little-endian) and L payload bytes. The
// evaluator runs them over three parallel value stacks (int64, double, string slot) and yields an
// integer, a real or a text; on the side it records the last variable reference it met, which is how
// commands learn which variable or element an argument names.
//
// One evaluation at a time: the stacks, the string slots and the last reference are process-wide and
// belong to the thread that runs the script tasks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "script/variable_access.h"

constexpr int kExprStackSize = 1024;        // value positions per evaluation
constexpr int kExprStringSlots = 1024;      // slots 1 to 1023 hold texts; 0 marks a number
constexpr size_t kExprStringBytes = 4096;   // one slot or one result buffer, NUL included
constexpr size_t kExprMaxTextBytes = kExprStringBytes - 1;
constexpr int kMaxSubscripts = 8;
constexpr int kMaxReferenceNesting = 255;   // open element references inside each other

// Result modes. Arithmetic is integer when the mode is odd or while subscripts are evaluated.
enum EvalMode : uint8_t {
    kEvalInt = 1,
    kEvalReal = 2,
    kEvalStringInt = 3,
    kEvalStringReal = 4,
};

// Reference kinds, from the prefix character of a variable token.
enum VarRefKind : uint8_t {
    kRefPlain = 0,
    kRefGrave = 1,  // prefix '`'
    kRefHash = 2,   // prefix '#'
};

// The last variable reference of the running (or last) evaluation. Cleared when an evaluation
// starts: an expression that names no variable leaves variable == kNoVariable.
struct LastVarRef {
    uint32_t variable = kNoVariable;
    int64_t element = 0;
    uint8_t kind = kRefPlain;
    bool wholeVariable = false;
    uint8_t subscriptCount = 0;
    std::array<int64_t, kMaxSubscripts> subscripts{};
};
extern LastVarRef g_ExprLastRef;

// Runs the tokens in the given mode: 0, or -1 when a token failed (reported, or aborted in
// constant-only mode); the tokens after a failing one are not run.
int EvalExpression(std::span<const uint8_t> expr, EvalMode mode);

// The entries. Each runs one evaluation and returns its result; ExprFailed() tells whether it failed
// (the partial result is then whatever the stacks held).
int64_t EvalIntExpr(std::span<const uint8_t> expr);        // mode 1
int64_t EvalRealExprToInt(std::span<const uint8_t> expr);  // mode 2, truncated toward zero
double EvalIntExprToReal(std::span<const uint8_t> expr);   // mode 1, as a double
double EvalRealExpr(std::span<const uint8_t> expr);        // mode 2
// Modes 3 and 4: a text result is copied into out with its NUL and its length returned; a numeric
// result gives length 0 and an empty out.
size_t EvalStringExpr(std::span<const uint8_t> expr, std::span<char, kExprStringBytes> out);
size_t EvalStringExprReal(std::span<const uint8_t> expr, std::span<char, kExprStringBytes> out);

// Whether the expression is one integer constant token, and its value: what the integer entries give
// for it, without an evaluation (which also leaves the last reference and the failure flag alone).
bool ExprLoneConstant(std::span<const uint8_t> expr, int64_t& value);

bool ExprFailed();   // the last evaluation failed
// Called by a variable reader that has reported a fatal error: the token that read the variable
// fails, and with it the running evaluation.
void FailRunningExpression();
bool ExprAborted();  // ... because constant-only mode met a variable
bool ExprResultIsText();  // the result position holds a text

// The entries by an argument record's expression kind (1 to 4).
using ExprIntEntry = int64_t (*)(std::span<const uint8_t>);
using ExprRealEntry = double (*)(std::span<const uint8_t>);
using ExprStringEntry = size_t (*)(std::span<const uint8_t>, std::span<char, kExprStringBytes>);
struct ExprEntries {
    ExprIntEntry toInt;
    ExprRealEntry toReal;
    ExprRealEntry alwaysReal;
    ExprStringEntry toString;
};
// A kind outside 1 to 4 gets kind 1's entries. Inline: every argument fetch goes through it.
inline const ExprEntries& ExprEntriesForKind(uint8_t kind) {
    static constexpr ExprEntries kByKind[5] = {
        {EvalIntExpr, EvalIntExprToReal, EvalRealExpr, EvalStringExpr},
        {EvalIntExpr, EvalIntExprToReal, EvalRealExpr, EvalStringExpr},
        {EvalRealExprToInt, EvalRealExpr, EvalRealExpr, EvalStringExpr},
        {EvalIntExpr, EvalIntExprToReal, EvalRealExpr, EvalStringExpr},
        {EvalRealExprToInt, EvalRealExpr, EvalRealExpr, EvalStringExprReal},
    };
    return kByKind[kind <= 4 ? kind : 0];
}

// Declaration mode: a variable named at nesting depth 0 is recorded but not read, and its subscripts
// are left in the last reference as sizes. Set by the declaration commands around their evaluation.
void SetExprDeclarationMode(bool on);

// The opcode table: every byte reports 900030, the opcodes get their handlers. full = false is the
// constant-only mode used while scripts load: a variable opcode fails at once, without a message,
// and sets the abort flag.
void RegisterExprOpcodes(bool full);
bool ExprFullMode();

// The text of a numeric value as opcode 's' writes it: decimal, or "%f" for a real.
size_t FormatExprInt(int64_t value, char* out);     // out has room for 21 bytes + NUL
size_t FormatExprReal(double value, std::span<char, kExprStringBytes> out);
