/*
 * Runs the postfix byte code of one expression. EvalExpression resets the shared state in g_S and
 * the last reference, takes a lone integer constant directly, and otherwise walks the tokens,
 * sending each opcode byte through g_Opcodes to a handler that gets the payload and its length.
 * Handlers work on three parallel arrays indexed by stack position: a position is a number when
 * its slots entry is 0 and a text in that string slot otherwise, and the number sits in ints or
 * reals by the arithmetic in force when it was written. An element reference pushes a placeholder,
 * lets the subscript tokens push above it, and on ')' folds them into an index and puts the
 * element in its place. The public entries read position 0 as the result; a failing handler stops
 * the loop and sets the failed flag.
 */
#include "script/expression_evaluator.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/base/checked_math.h"
#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"

// Constant payloads are copied with memcpy straight into integer and double values, so the host
// byte order must match the file's.
static_assert(std::endian::native == std::endian::little, "constants are read in place as little-endian");

// Written by the variable opcodes during a run and read by commands afterwards to learn which
// variable and element an argument named.
LastVarRef g_ExprLastRef;

namespace {
// Codes given to ShowScriptError; kErrBadExpression is what Malformed reports for any token that
// does not fit the stack or its own payload.
constexpr ErrorCode kErrNoMemory = 100010;
constexpr ErrorCode kErrSubscriptRange = 107010;
constexpr ErrorCode kErrSubscriptCount = 107020;
constexpr ErrorCode kErrNoVariableRecord = 108010;
constexpr ErrorCode kErrBadNumberText = 108210;
constexpr ErrorCode kErrTypeMismatch = 160010;
constexpr ErrorCode kErrBadExpression = 900030;

using ExprOpHandler = int (*)(const uint8_t* payload, size_t length);

// One open element reference: where its placeholder sits and what it names.
struct RefLevel {
    // Stack position of the 0 pushed by OpElementStart; the subscripts occupy the positions above
    // it, and the element finally replaces it.
    uint32_t placeholder;
    uint32_t variable;
    uint8_t kind;
};

// A number position holds its value in ints or in reals, whichever intArith selected when it was
// written; the other array at that position is not kept in step.
struct ExprState {
    std::array<int64_t, kExprStackSize> ints;
    std::array<double, kExprStackSize> reals;
    std::array<uint16_t, kExprStackSize> slots;  // 0: the position holds a number
    uint32_t sp = 0;        // next free position
    uint32_t nextSlot = 1;  // slots are not reused within one evaluation
    uint32_t depth = 0;     // open element references
    uint8_t mode = kEvalInt;
    bool intArith = true;   // the mode is odd or subscripts are being evaluated
    bool declarationMode = false;
    bool failed = false;
    bool aborted = false;
    bool readFailed = false;  // a variable reader reported an error
    // Mirrors the last RegisterExprOpcodes argument; the table starts in full mode.
    bool fullMode = true;
    std::array<RefLevel, kMaxReferenceNesting> levels;
};

// The single evaluation state; EvalExpression resets its per-run fields, while declarationMode and
// fullMode persist across runs.
ExprState g_S;
// String slots, each kExprStringBytes, allocated on first use and kept; texts stay NUL-terminated.
std::array<std::unique_ptr<char[]>, kExprStringSlots> g_SlotText;
// Byte length of each slot's text without its NUL, set by EndSlotText and used for views, joins
// and copies.
std::array<uint16_t, kExprStringSlots> g_SlotLength;

inline bool IntArith() { return g_S.intArith; }
// Called whenever mode or depth changes, so subscripts are computed as integers even in a real
// mode. Example: mode 2 at depth 0 is real arithmetic; after an element start depth is 1 and
// arithmetic is integer.
inline void UpdateArithmetic() { g_S.intArith = (g_S.mode & 1) != 0 || g_S.depth != 0; }

// Returns -1 so that handlers can return Report(...) directly as their failure value.
int Report(ErrorCode code) {
    ShowScriptError(code, 1);
    return -1;
}
int Malformed() { return Report(kErrBadExpression); }

// --- Positions ---

inline void SetInt(uint32_t pos, int64_t v) {
    // In real arithmetic the integer is stored as a double; clearing the slot marks the position
    // as a number, replacing any text it held.
    if (IntArith())
        g_S.ints[pos] = v;
    else
        g_S.reals[pos] = static_cast<double>(v);
    g_S.slots[pos] = 0;
}
inline void SetReal(uint32_t pos, double v) {
    if (IntArith())
        g_S.ints[pos] = DoubleToInt64(v);
    else
        g_S.reals[pos] = v;
    g_S.slots[pos] = 0;
}
// A truth value in the current arithmetic.
inline void SetTruth(uint32_t pos, bool v) {
    // Leaves slots alone: every caller has already checked that both operands are numbers, so the
    // position already reads as one.
    if (IntArith())
        g_S.ints[pos] = v;
    else
        g_S.reals[pos] = v ? 1.0 : 0.0;
}

inline int PushInt(int64_t v) {
    // A full stack is reported as malformed byte code rather than as a separate error.
    if (g_S.sp >= kExprStackSize) return Malformed();
    SetInt(g_S.sp++, v);
    return 0;
}
inline int PushReal(double v) {
    if (g_S.sp >= kExprStackSize) return Malformed();
    SetReal(g_S.sp++, v);
    return 0;
}

// The next string slot's buffer, allocated on first use; null after a report.
char* TakeSlot(uint16_t& slot) {
    // Slots are handed out in order from 1 and never returned within one evaluation, so an
    // expression producing more than 1023 texts is reported malformed.
    if (g_S.nextSlot >= kExprStringSlots) {
        Malformed();
        return nullptr;
    }
    slot = static_cast<uint16_t>(g_S.nextSlot);
    std::unique_ptr<char[]>& buf = g_SlotText[slot];
    // Buffers survive between evaluations, so only the first use of a slot allocates; a failed
    // allocation reports out of memory without advancing nextSlot.
    if (!buf) {
        buf.reset(new (std::nothrow) char[kExprStringBytes]);
        if (!buf) {
            Report(kErrNoMemory);
            return nullptr;
        }
    }
    ++g_S.nextSlot;
    return buf.get();
}

inline void EndSlotText(uint16_t slot, size_t length) {
    g_SlotLength[slot] = static_cast<uint16_t>(length);
    // Callers keep length at most kExprMaxTextBytes, so the NUL lands inside the kExprStringBytes
    // buffer.
    g_SlotText[slot][length] = '\0';
}

int PushText(std::string_view text) {
    // Texts longer than one slot can hold are refused before any slot is taken.
    if (g_S.sp >= kExprStackSize || text.size() > kExprMaxTextBytes) return Malformed();
    uint16_t slot;
    char* out = TakeSlot(slot);
    if (!out) return -1;
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    EndSlotText(slot, text.size());
    // The position is marked as text by its slot number; its ints and reals entries are left as
    // they were.
    g_S.slots[g_S.sp++] = slot;
    return 0;
}

// Takes the two top positions for a two-operand operator: left becomes the result position.
inline bool TakeTwo(uint32_t& left) {
    if (g_S.sp < 2) return false;
    // Example: with sp 5, sp becomes 4 and left is 3, so the operands are at 3 and 4 and the
    // result lands at 3.
    left = --g_S.sp - 1;
    return true;
}

inline std::string_view SlotView(uint16_t slot) { return {g_SlotText[slot].get(), g_SlotLength[slot]}; }

// --- Variables ---

constexpr uint8_t KindOfPrefix(uint8_t prefix) {
    // 0x60 is the character '`' and 0x23 is '#'; any other prefix byte gives a plain reference.
    return prefix == 0x60 ? kRefGrave : prefix == 0x23 ? kRefHash : kRefPlain;
}

// The reserved variables whose first subscript is itself an element reference.
constexpr bool IsReferenceReserved(uint32_t var) { return var == 50 || var == 51 || var == 52 || var == 70; }

// Pushes an element of a variable of the given type: its value for a plain reference, its
// VarElementRef otherwise.
int PushValue(uint32_t var, int type, int64_t element) {
    // A type outside the three known ones pushes integer 0.
    switch (type) {
    case kVarInt: return PushInt(VarGetInt(var, element));
    case kVarReal: return PushReal(VarGetReal(var, element));
    case kVarString: return PushText(VarGetString(var, element));
    default: return PushInt(0);
    }
}

int PushElement(uint32_t var, int type, int64_t element, uint8_t kind) {
    // Grave and hash references push the element's VarElementRef instead of its value; variables
    // below kFirstUserVariable give 0 there.
    if (kind != kRefPlain) return PushInt(var < kFirstUserVariable ? 0 : VarElementRef(var, element));
    const int result = PushValue(var, type, element);
    // A reader that called FailRunningExpression set readFailed; it is cleared here so the next
    // evaluation starts clean, and the -1 stops this one.
    if (g_S.readFailed) {
        g_S.readFailed = false;
        return -1;
    }
    return result;
}

// The unsigned cast turns a negative subscript into a huge value, so one comparison rejects both
// below 0 and at or past size. Example: -1 against size 10 becomes 2^64-1 and fails.
inline bool InsideDimension(int64_t subscript, uint32_t size) { return static_cast<uint64_t>(subscript) < size; }

// Row-major index of count subscripts over a shape (the last subscript varies fastest; missing
// trailing subscripts count as 0). Each given subscript is tested against its dimension.
int RowMajorIndex(const VarShape& shape, const int64_t* subs, int count, int64_t& out) {
    // Only the given subscripts are range-checked; the shape may have more dimensions than
    // subscripts.
    for (int j = 0; j < count; ++j)
        if (!InsideDimension(subs[j], shape.dims[j])) return Report(kErrSubscriptRange);
    int64_t index = 0;
    // Example: dims {3,4} and subscripts {2,1} give (0*3+2)*4+1 = 9; with only {2} the missing
    // last subscript counts as 0, giving 8. Wrapping arithmetic keeps overflow defined.
    for (int j = 0; j < shape.dimCount && j < kMaxVariableDims; ++j)
        index = WrapAdd(WrapMul(index, shape.dims[j]), j < count ? subs[j] : 0);
    out = index;
    return 0;
}

// Index of an element of a reference-based reserved variable: the first subscript is a
// VarElementRef, the others select an element of the variable it names.
int ReferenceIndex(const int64_t* subs, int count, int64_t& out) {
    // With zero or one subscript the first subscript, or 0, is the index as it stands, with no
    // lookup.
    if (count <= 1) {
        out = count ? subs[0] : 0;
        return 0;
    }
    // The element within the named variable is the low 32 bits of the reference; the variable
    // comes from VarRefVariable.
    const uint32_t refVar = VarRefVariable(subs[0]);
    const uint64_t refElement = static_cast<uint32_t>(subs[0]);
    VarShape shape;
    if (!VarShapeOf(refVar, shape)) return Report(kErrNoVariableRecord);
    int64_t element = subs[1];
    // With two subscripts the second is a flat element number; it is range-checked only for a
    // one-dimensional variable, and only when the reference's own element lies inside that
    // dimension.
    if (count == 2) {
        if (shape.dimCount == 1 && refElement < shape.dims[0] && !InsideDimension(element, shape.dims[0]))
            return Report(kErrSubscriptRange);
    } else {
        // With more, there must be exactly one subscript per dimension of the named variable,
        // folded row-major.
        if (count != shape.dimCount + 1) return Report(kErrSubscriptCount);
        if (RowMajorIndex(shape, subs + 1, count - 1, element) != 0) return -1;
    }
    // The variable goes into the high 32 bits and the element's low 32 bits into the low half.
    // Example: variable 5, element 9 gives 5*2^32+9.
    out = static_cast<int64_t>(static_cast<uint64_t>(refVar) << 32 | static_cast<uint32_t>(element));
    return 0;
}

// --- Opcodes ---

int OpUnknown(const uint8_t*, size_t) { return Malformed(); }
// The ',' separator token: no stack effect.
int OpNothing(const uint8_t*, size_t) { return 0; }

// Installed for the variable opcodes in constant-only mode: fails without a message and sets
// aborted so that callers can tell this failure apart.
int OpAbort(const uint8_t*, size_t) {
    g_S.aborted = true;
    return -1;
}

int OpString(const uint8_t* p, size_t n) {
    // The first payload byte is the delimiter; the text runs until its next occurrence inside the
    // payload, and a payload without one is malformed.
    if (n < 1 || g_S.sp >= kExprStackSize) return Malformed();
    const uint8_t delimiter = p[0];
    uint16_t slot;
    char* out = TakeSlot(slot);
    if (!out) return -1;
    size_t o = 0;
    size_t i = 1;
    for (;;) {
        if (i >= n) return Malformed();  // no closing delimiter
        uint8_t c = p[i];
        if (c == delimiter) break;
        if (c == '\\') {
            if (i + 1 >= n) return Malformed();
            const uint8_t e = p[i + 1];
            // Only \\, \n and \t are escapes; for any other, the backslash is dropped and the
            // following byte is taken by the next pass as an ordinary byte, delimiter included.
            if (e == '\\' || e == 'n' || e == 't') {
                c = e == 'n' ? 10 : e == 't' ? 9 : '\\';
                i += 2;
            } else {
                ++i;  // the backslash is dropped; the next character stands as it is
                continue;
            }
        } else if (IsLeadByte(c)) {
            if (i + 1 >= n || o + 2 > kExprMaxTextBytes) return Malformed();
            out[o++] = static_cast<char>(c);
            out[o++] = static_cast<char>(p[i + 1]);
            i += 2;
            continue;
        } else {
            ++i;
        }
        // The slot keeps one byte for the NUL, so a text may hold at most kExprMaxTextBytes bytes.
        if (o >= kExprMaxTextBytes) return Malformed();
        out[o++] = static_cast<char>(c);
    }
    EndSlotText(slot, o);
    g_S.slots[g_S.sp++] = slot;
    return 0;
}

int OpVariable(const uint8_t* p, size_t n) {
    if (n < 3) return Malformed();
    // The payload holds a prefix byte and the variable number as a little-endian u16; bytes after
    // the third are ignored.
    const uint32_t var = static_cast<uint32_t>(p[1] | p[2] << 8);
    const uint8_t kind = KindOfPrefix(p[0]);
    LastVarRef& ref = g_ExprLastRef;
    ref.variable = var;
    ref.element = 0;
    ref.kind = kind;
    // In declaration mode at depth 0 the variable is only recorded, not looked up or pushed, so
    // the stack does not grow.
    if (g_S.declarationMode && g_S.depth == 0) return 0;
    const int type = VarTypeOf(var);
    // A negative type means there is no record for this variable number.
    if (type < 0) return Report(kErrNoVariableRecord);
    return PushElement(var, type, 0, kind);
}

int OpElementStart(const uint8_t* p, size_t n) {
    if (n < 3) return Malformed();
    const uint32_t var = static_cast<uint32_t>(p[1] | p[2] << 8);
    const uint8_t kind = KindOfPrefix(p[0]);
    LastVarRef& ref = g_ExprLastRef;
    ref.variable = var;
    ref.element = 0;
    ref.kind = kind;
    // Declaration mode at depth 0 may name a variable without a record, because that variable is
    // being declared.
    if (!(g_S.declarationMode && g_S.depth == 0) && VarTypeOf(var) < 0) return Report(kErrNoVariableRecord);
    if (g_S.depth >= kMaxReferenceNesting || g_S.sp >= kExprStackSize) return Malformed();
    // The level remembers where the placeholder sits; subscript tokens then push above it in
    // integer arithmetic, since depth is now nonzero.
    g_S.levels[g_S.depth] = {g_S.sp, var, kind};
    PushInt(0);
    ++g_S.depth;
    UpdateArithmetic();
    return 0;
}

int OpElementEnd(const uint8_t*, size_t) {
    // A ')' with no open reference is malformed.
    if (g_S.depth == 0) return Malformed();
    const RefLevel level = g_S.levels[--g_S.depth];
    // Arithmetic returns to the outer depth's mode before the element is pushed, so its value
    // lands in the array the outer expression reads.
    UpdateArithmetic();
    const uint32_t first = level.placeholder + 1;
    // Between 0 and kMaxSubscripts positions must sit above the placeholder; a subscript
    // expression that consumed the placeholder itself is malformed.
    if (g_S.sp < first || g_S.sp - first > kMaxSubscripts) return Malformed();
    const int count = static_cast<int>(g_S.sp - first);
    LastVarRef& ref = g_ExprLastRef;
    for (int j = 0; j < count; ++j) {
        // Subscripts must be numbers; they are read from ints, which holds them because they were
        // computed in integer arithmetic.
        if (g_S.slots[first + j] != 0) return Report(kErrTypeMismatch);
        ref.subscripts[j] = g_S.ints[first + j];
    }
    ref.subscriptCount = static_cast<uint8_t>(count);
    ref.variable = level.variable;
    ref.kind = level.kind;
    // In declaration mode at the outer level the subscripts stay in the last reference as sizes,
    // and no element is looked up.
    if (g_S.declarationMode && g_S.depth == 0) return 0;

    int64_t index;
    int type;
    if (IsReferenceReserved(level.variable)) {
        if (ReferenceIndex(ref.subscripts.data(), count, index) != 0) return -1;
        type = VarTypeOf(level.variable);
    } else {
        VarShape shape;
        if (!VarShapeOf(level.variable, shape)) return Report(kErrNoVariableRecord);
        if (RowMajorIndex(shape, ref.subscripts.data(), count, index) != 0) return -1;
        type = shape.type;
    }
    ref.element = index;
    // The placeholder and subscripts are dropped and the element pushed in their place. Example:
    // placeholder at 2, subscripts at 3 and 4: sp returns to 2, and the element ends at 2 with sp
    // 3.
    g_S.sp = level.placeholder;
    return PushElement(level.variable, type, index, level.kind);
}

int OpWholeVariable(const uint8_t* p, size_t n) {
    if (n < 3) return Malformed();
    const uint32_t var = static_cast<uint32_t>(p[1] | p[2] << 8);
    LastVarRef& ref = g_ExprLastRef;
    ref.variable = var;
    ref.element = 0;
    // The whole-variable flag stays set until the next EvalExpression clears it; the token pushes
    // 0 as its operand.
    ref.wholeVariable = true;
    if (VarTypeOf(var) < 0) return Report(kErrNoVariableRecord);
    return PushInt(0);
}

template <class T>
int OpConstant(const uint8_t* p, size_t n) {
    // The payload holds the constant in sizeof(T) little-endian bytes, sign-extended to int64 by
    // the cast.
    if (n < sizeof(T)) return Malformed();
    T v;
    std::memcpy(&v, p, sizeof v);
    return PushInt(static_cast<int64_t>(v));
}

int OpDouble(const uint8_t* p, size_t n) {
    if (n < sizeof(double)) return Malformed();
    double v;
    std::memcpy(&v, p, sizeof v);
    return PushReal(v);
}

int OpNegate(const uint8_t*, size_t) {
    if (g_S.sp < 1) return Malformed();
    const uint32_t t = g_S.sp - 1;
    // Negating a text leaves it unchanged.
    if (g_S.slots[t] != 0) return 0;
    if (IntArith())
        g_S.ints[t] = WrapNeg(g_S.ints[t]);
    else
        g_S.reals[t] = -g_S.reals[t];
    return 0;
}

int OpToText(const uint8_t*, size_t) {
    if (g_S.sp < 1) return Malformed();
    const uint32_t t = g_S.sp - 1;
    // A text is left as it is; only numbers are converted.
    if (g_S.slots[t] != 0) return 0;
    uint16_t slot;
    char* out = TakeSlot(slot);
    if (!out) return -1;
    // The number is formatted from whichever array the current arithmetic uses.
    const size_t length = IntArith() ? FormatExprInt(g_S.ints[t], out)
                                     : FormatExprReal(g_S.reals[t], std::span<char, kExprStringBytes>(out, kExprStringBytes));
    EndSlotText(slot, length);
    // The position now reads as text; its number arrays keep their old values.
    g_S.slots[t] = slot;
    return 0;
}

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int OpToNumber(const uint8_t*, size_t) {
    if (g_S.sp < 1) return Malformed();
    const uint32_t t = g_S.sp - 1;
    const uint16_t slot = g_S.slots[t];
    if (slot == 0) return 0;
    const std::string_view text = SlotView(slot);
    // Only a lowercase "0x" prefix selects hex; digits stop at the first non-hex character, so
    // "0x1fz" reads as 31.
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        uint64_t v = 0;
        size_t digits = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) break;
            v = v << 4 | static_cast<unsigned>(d);
            ++digits;
        }
        // No digits, or more than 16 (more than 64 bits), give failure with the position set to 0.
        if (digits == 0 || digits > 16) {
            SetInt(t, 0);  // fails without a message; the result reads as 0
            return -1;
        }
        SetInt(t, static_cast<int64_t>(v));
        return 0;
    }
    bool real = false;
    // Decimal text may hold only digits, '.' and '-'; a '.' anywhere makes it real. Example:
    // "12.5" becomes real 12.5, "-7" integer -7, and empty text reads as integer 0.
    for (char c : text) {
        if (c == '.')
            real = true;
        else if (!(c >= '0' && c <= '9') && c != '-')
            return Report(kErrBadNumberText);
    }
    // The slot text is NUL-terminated and holds only digits, "." and "-": the C readers stop inside it.
    const char* s = g_SlotText[slot].get();
    if (real)
        SetReal(t, std::strtod(s, nullptr));
    else
        SetInt(t, std::strtoll(s, nullptr, 10));
    return 0;
}

int OpAdd(const uint8_t*, size_t) {
    uint32_t l;
    if (!TakeTwo(l)) return Malformed();
    const uint32_t r = l + 1;
    const uint16_t ls = g_S.slots[l], rs = g_S.slots[r];
    // If either operand is a text, both must be texts, and the right text is appended into the
    // left operand's slot.
    if ((ls | rs) != 0) {
        if (ls == 0 || rs == 0) return Report(kErrTypeMismatch);
        const size_t ll = g_SlotLength[ls], rl = g_SlotLength[rs];
        if (ll + rl < kExprStringBytes) {
            std::memcpy(g_SlotText[ls].get() + ll, g_SlotText[rs].get(), rl);
            EndSlotText(ls, ll + rl);
        }
        return 0;
    }
    if (IntArith())
        g_S.ints[l] = WrapAdd(g_S.ints[l], g_S.ints[r]);
    else
        g_S.reals[l] += g_S.reals[r];
    return 0;
}

// Operators on two numbers: takes the operands, refusing texts.
inline int TakeNumbers(uint32_t& l) {
    // The left result position is taken before the check, so on a mismatch the stack has already
    // shrunk by one.
    if (!TakeTwo(l)) return Malformed();
    if ((g_S.slots[l] | g_S.slots[l + 1]) != 0) return Report(kErrTypeMismatch);
    return 0;
}

// A binary operator on two numbers, in the running arithmetic.
template <class IntOp, class RealOp>
int Arithmetic(IntOp intOp, RealOp realOp) {
    uint32_t l;
    if (TakeNumbers(l) != 0) return -1;
    if (IntArith())
        g_S.ints[l] = intOp(g_S.ints[l], g_S.ints[l + 1]);
    else
        g_S.reals[l] = realOp(g_S.reals[l], g_S.reals[l + 1]);
    return 0;
}
// Remainder and the bitwise operators leave a real left operand as it is.
constexpr auto kKeepLeft = [](double a, double) { return a; };

int OpSub(const uint8_t*, size_t) { return Arithmetic(WrapSub, [](double a, double b) { return a - b; }); }
int OpMul(const uint8_t*, size_t) { return Arithmetic(WrapMul, [](double a, double b) { return a * b; }); }
int OpDiv(const uint8_t*, size_t) {
    // Division by zero gives 0 in both arithmetics.
    return Arithmetic([](int64_t a, int64_t b) { return b == 0 ? 0 : WrapDiv(a, b); },
                      [](double a, double b) { return b == 0.0 ? 0.0 : a / b; });
}
int OpMod(const uint8_t*, size_t) {
    // Modulo by zero gives 0; in real arithmetic '%' and the bitwise operators leave the left
    // operand as the result.
    return Arithmetic([](int64_t a, int64_t b) { return b == 0 ? 0 : WrapMod(a, b); }, kKeepLeft);
}
int OpAnd(const uint8_t*, size_t) { return Arithmetic([](int64_t a, int64_t b) { return a & b; }, kKeepLeft); }
int OpOr(const uint8_t*, size_t) { return Arithmetic([](int64_t a, int64_t b) { return a | b; }, kKeepLeft); }
int OpXor(const uint8_t*, size_t) { return Arithmetic([](int64_t a, int64_t b) { return a ^ b; }, kKeepLeft); }

// Texts compare by content; a text against a number is a type mismatch.
int Equality(bool wantEqual) {
    uint32_t l;
    if (!TakeTwo(l)) return Malformed();
    const uint16_t ls = g_S.slots[l], rs = g_S.slots[l + 1];
    if ((ls | rs) != 0) {
        if (ls == 0 || rs == 0) return Report(kErrTypeMismatch);
        const bool equal = SlotView(ls) == SlotView(rs);
        // Written as an int64 in every arithmetic, and as a double too so that real callers read it.
        g_S.ints[l] = equal == wantEqual;
        g_S.reals[l] = equal == wantEqual ? 1.0 : 0.0;
        g_S.slots[l] = 0;
        return 0;
    }
    // Numbers compare in the running arithmetic, so in integer arithmetic values already converted
    // from reals compare as integers.
    const bool equal = IntArith() ? g_S.ints[l] == g_S.ints[l + 1] : g_S.reals[l] == g_S.reals[l + 1];
    SetTruth(l, equal == wantEqual);
    return 0;
}
int OpEqual(const uint8_t*, size_t) { return Equality(true); }
int OpNotEqual(const uint8_t*, size_t) { return Equality(false); }

template <class Cmp>
int Compare(Cmp cmp) {
    uint32_t l;
    if (TakeNumbers(l) != 0) return -1;
    // The comparison lambdas are generic, so one template serves int64 and double operands.
    SetTruth(l, IntArith() ? cmp(g_S.ints[l], g_S.ints[l + 1]) : cmp(g_S.reals[l], g_S.reals[l + 1]));
    return 0;
}
int OpLess(const uint8_t*, size_t) { return Compare([](auto a, auto b) { return a < b; }); }
int OpGreater(const uint8_t*, size_t) { return Compare([](auto a, auto b) { return a > b; }); }
int OpLessEqual(const uint8_t*, size_t) { return Compare([](auto a, auto b) { return a <= b; }); }
int OpGreaterEqual(const uint8_t*, size_t) { return Compare([](auto a, auto b) { return a >= b; }); }
// Logical and/or test both operands for nonzero and yield 1 or 0; both operands have already been
// evaluated.
int OpLogicalAnd(const uint8_t*, size_t) { return Compare([](auto a, auto b) { return a != 0 && b != 0; }); }
int OpLogicalOr(const uint8_t*, size_t) { return Compare([](auto a, auto b) { return a != 0 || b != 0; }); }

// Every byte defaults to OpUnknown; with full false the three variable opcodes become OpAbort. ')'
// stays mapped even then, but with no element start it finds depth 0 and fails.
constexpr std::array<ExprOpHandler, 256> BuildOpcodeTable(bool full) {
    std::array<ExprOpHandler, 256> t{};
    for (auto& h : t) h = OpUnknown;
    t['M'] = OpString;
    t['H'] = full ? OpVariable : OpAbort;
    t['V'] = full ? OpElementStart : OpAbort;
    t[')'] = OpElementEnd;
    t['v'] = full ? OpWholeVariable : OpAbort;
    t['B'] = OpConstant<int8_t>;
    t['W'] = OpConstant<int16_t>;
    t['I'] = OpConstant<int32_t>;
    t['L'] = OpConstant<int64_t>;
    t['F'] = OpDouble;
    t['R'] = OpNegate;
    t['s'] = OpToText;
    t['i'] = OpToNumber;
    t['+'] = OpAdd;
    t['-'] = OpSub;
    t['*'] = OpMul;
    t['/'] = OpDiv;
    t['%'] = OpMod;
    t['='] = OpEqual;
    t['!'] = OpNotEqual;
    t['<'] = OpLess;
    t['>'] = OpGreater;
    t['S'] = OpLessEqual;
    t['Z'] = OpGreaterEqual;
    t['A'] = OpAnd;
    t['O'] = OpOr;
    t['^'] = OpXor;
    t['&'] = OpLogicalAnd;
    t['|'] = OpLogicalOr;
    t[','] = OpNothing;
    return t;
}

// Starts in full mode; RegisterExprOpcodes replaces the whole table.
std::array<ExprOpHandler, 256> g_Opcodes = BuildOpcodeTable(true);

// The slot's length is at most kExprMaxTextBytes, so copying length + 1 bytes, NUL included, fits
// out.
size_t CopyResultText(std::span<char, kExprStringBytes> out) {
    const uint16_t slot = g_S.slots[0];
    if (slot == 0) {
        out[0] = '\0';
        return 0;
    }
    const size_t length = g_SlotLength[slot];
    std::memcpy(out.data(), g_SlotText[slot].get(), length + 1);
    return length;
}

// An expression that is one integer constant token with its full payload: its value. Anything else
// (other opcodes, several tokens, a short payload) goes through the token loop.
bool LoneConstant(std::span<const uint8_t> expr, int64_t& value) {
    // The declared payload length must equal everything after the 3-byte header, so a second token
    // is refused. Example: 'I', 4, 0 followed by four bytes is a lone int32 constant.
    if (expr.size() < 4 || static_cast<size_t>(expr[1] | expr[2] << 8) != expr.size() - 3) return false;
    const auto read = [&]<class T>(T) {
        if (expr.size() - 3 < sizeof(T)) return false;
        T v;
        std::memcpy(&v, expr.data() + 3, sizeof v);
        value = v;
        return true;
    };
    switch (expr[0]) {
    case 'B': return read(int8_t{});
    case 'W': return read(int16_t{});
    case 'I': return read(int32_t{});
    case 'L': return read(int64_t{});
    default: return false;
    }
}

// A text result reads as 0 to the numeric entries.
inline int64_t IntResult() { return g_S.slots[0] == 0 ? g_S.ints[0] : 0; }
inline double RealResult() { return g_S.slots[0] == 0 ? g_S.reals[0] : 0.0; }
}  // namespace

int EvalExpression(std::span<const uint8_t> expr, EvalMode mode) {
    // Slots from earlier runs keep their buffers and old texts, but restarting nextSlot at 1 means
    // they are only overwritten, never read.
    g_S.sp = 0;
    g_S.nextSlot = 1;
    g_S.depth = 0;
    g_S.mode = mode;
    UpdateArithmetic();
    // Position 0 is cleared so that an empty expression yields the number 0.
    g_S.slots[0] = 0;
    g_S.ints[0] = 0;
    g_S.reals[0] = 0.0;
    g_S.failed = false;
    g_S.aborted = false;
    g_S.readFailed = false;
    LastVarRef& ref = g_ExprLastRef;
    ref.variable = kNoVariable;
    ref.element = 0;
    ref.kind = kRefPlain;
    ref.wholeVariable = false;
    ref.subscriptCount = 0;

    // The commonest argument, a lone constant, skips the opcode dispatch; the result is the same.
    if (int64_t value; LoneConstant(expr, value)) {
        // The same outcome the token loop would give: position 0 holds the value and sp is 1.
        SetInt(0, value);
        g_S.sp = 1;
        return 0;
    }
    const uint8_t* p = expr.data();
    size_t left = expr.size();
    while (left != 0) {
        // Each token needs its 3-byte header: the opcode and the u16 payload length.
        if (left < 3) {
            g_S.failed = true;
            return Malformed();
        }
        const size_t length = static_cast<size_t>(p[1] | p[2] << 8);
        if (length > left - 3) {
            g_S.failed = true;
            return Malformed();
        }
        // A nonzero return from a handler stops at this token; the tokens after it are not run.
        if (g_Opcodes[p[0]](p + 3, length) != 0) {
            g_S.failed = true;
            return -1;
        }
        p += 3 + length;
        left -= 3 + length;
    }
    return 0;
}

bool ExprLoneConstant(std::span<const uint8_t> expr, int64_t& value) { return LoneConstant(expr, value); }

// The status is not checked here: position 0 is read even after a failure, and callers consult
// ExprFailed.
int64_t EvalIntExpr(std::span<const uint8_t> expr) {
    EvalExpression(expr, kEvalInt);
    return IntResult();
}
int64_t EvalRealExprToInt(std::span<const uint8_t> expr) {
    EvalExpression(expr, kEvalReal);
    return DoubleToInt64(RealResult());
}
double EvalIntExprToReal(std::span<const uint8_t> expr) {
    EvalExpression(expr, kEvalInt);
    return static_cast<double>(IntResult());
}
double EvalRealExpr(std::span<const uint8_t> expr) {
    EvalExpression(expr, kEvalReal);
    return RealResult();
}
size_t EvalStringExpr(std::span<const uint8_t> expr, std::span<char, kExprStringBytes> out) {
    EvalExpression(expr, kEvalStringInt);
    return CopyResultText(out);
}
size_t EvalStringExprReal(std::span<const uint8_t> expr, std::span<char, kExprStringBytes> out) {
    EvalExpression(expr, kEvalStringReal);
    return CopyResultText(out);
}

bool ExprFailed() { return g_S.failed; }
bool ExprAborted() { return g_S.aborted; }
// Seen by PushElement after the reader returns, which then fails the token that read the variable.
void FailRunningExpression() { g_S.readFailed = true; }
bool ExprResultIsText() { return g_S.slots[0] != 0; }

void SetExprDeclarationMode(bool on) { g_S.declarationMode = on; }

void RegisterExprOpcodes(bool full) {
    g_Opcodes = BuildOpcodeTable(full);
    g_S.fullMode = full;
}
bool ExprFullMode() { return g_S.fullMode; }

size_t FormatExprInt(int64_t value, char* out) {
    // 21 bytes hold the longest int64 text, "-9223372036854775808" (20 characters), with the NUL
    // written at r.ptr after it.
    const auto r = std::to_chars(out, out + 21, value);
    *r.ptr = '\0';
    return static_cast<size_t>(r.ptr - out);
}

size_t FormatExprReal(double value, std::span<char, kExprStringBytes> out) {
    const int n = std::snprintf(out.data(), out.size(), "%f", value);
    // snprintf returns the untruncated length, so it is capped at kExprMaxTextBytes, the most the
    // buffer kept.
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), kExprMaxTextBytes);
}
