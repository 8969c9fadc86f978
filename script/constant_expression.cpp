/*
 * Folds a compiled expression that holds no variables into a text or a number.
 * EvalConstantExprText walks records made of an opcode byte, a 16-bit length and a payload, and
 * Step either pushes a literal or constant onto the Folder's value stack or rewrites its top
 * entries. The mode picks whether numbers are kept as doubles or as integers, and Arithmetic
 * combines the top two entries. The result is text only when the bottom stack entry is a string; a
 * variable opcode aborts the fold and malformed input fails it.
 */
#include "script/constant_expression.h"

#include <cstdio>
#include <cstring>
#include <variant>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/base/checked_math.h"
#include "core/base/lead_byte.h"

namespace {
// A push beyond 1024 entries fails the fold instead of growing the stack.
constexpr size_t kMaxStackPositions = 1024;
// Byte cap on every text: literals are cut to it, and a concatenation that would pass it is
// skipped.
constexpr size_t kMaxTextBytes = 4095;

using Value = std::variant<int64_t, double, std::string>;

struct Folder {
    // Set from the mode; because number() converts every pushed constant, in real mode all numbers
    // are doubles and in integer mode all are int64.
    bool realArithmetic = false;
    std::vector<Value> stack;

    bool push(Value v) {
        if (stack.size() >= kMaxStackPositions) return false;
        stack.push_back(std::move(v));
        return true;
    }
    // Example: in real mode the 'B' byte 0xFF is sign-extended to -1 and pushed as -1.0; in
    // integer mode a double constant goes through DoubleToInt64.
    Value number(int64_t v) const { return realArithmetic ? Value(static_cast<double>(v)) : Value(v); }
    Value number(double v) const { return realArithmetic ? Value(v) : Value(DoubleToInt64(v)); }
};

// A literal runs from the delimiter (the payload's first byte) to the next one. "\\", "\n" and "\t"
// are escapes; a backslash before anything else is dropped and the next character read as it stands,
// so a delimiter there still ends the literal.
std::string ReadLiteral(std::span<const uint8_t> payload) {
    std::string text;
    if (payload.empty()) return text;
    const uint8_t delimiter = payload[0];
    for (size_t i = 1; i < payload.size(); ++i) {
        uint8_t c = payload[i];
        // A lead byte is copied together with its trail byte, so a trail byte equal to a backslash
        // or the delimiter neither escapes nor ends the literal. A lead byte in the last position
        // is handled like any other byte.
        if (IsLeadByte(c) && i + 1 < payload.size()) {
            text += static_cast<char>(c);
            text += static_cast<char>(payload[++i]);
            continue;
        }
        // A backslash in the last position is not an escape; it falls through and is compared with
        // the delimiter or kept.
        if (c == '\\' && i + 1 < payload.size()) {
            uint8_t next = payload[i + 1];
            if (next == '\\' || next == 'n' || next == 't') {
                text += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
            continue;  // dropped; the next character is read on the next turn
        }
        // Without a closing delimiter, the literal runs to the end of the payload.
        if (c == delimiter) break;
        text += static_cast<char>(c);
    }
    // Cut at the character boundary CutAtCharBoundary gives for 4095 bytes.
    if (text.size() > kMaxTextBytes) text.resize(CutAtCharBoundary(text, kMaxTextBytes));
    return text;
}

// Each constant is read from the start of its payload; a payload that is too short fails, and
// extra bytes are ignored. 'B' is signed, so 0x80 gives -128.
bool ReadConstant(uint8_t op, std::span<const uint8_t> payload, Folder& f) {
    ByteReader r(payload);
    switch (op) {
        case 'B': { uint8_t v; return r.u8(v) && f.push(f.number(int64_t(int8_t(v)))); }
        case 'W': { int16_t v; return r.i16(v) && f.push(f.number(int64_t(v))); }
        case 'I': { int32_t v; return r.i32(v) && f.push(f.number(int64_t(v))); }
        case 'L': { int64_t v; return r.i64(v) && f.push(f.number(v)); }
        case 'F': { double v; return r.f64(v) && f.push(f.number(v)); }
    }
    return false;
}

// Integers print in decimal; doubles print with "%f", so 2.5 becomes "2.500000".
std::string NumberText(const Value& v) {
    if (const int64_t* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", std::get<double>(v));
    return buf;
}

// Pops the right operand and overwrites the left one in place. Texts combine only with '+' when
// both sides are texts; a text mixed with a number fails. Integer operations wrap, and division by
// zero gives 0 or 0.0 instead of failing. Example: in real mode, 7 / 2 gives 3.5.
bool Arithmetic(uint8_t op, Folder& f) {
    if (f.stack.size() < 2) return false;
    Value right = std::move(f.stack.back());
    f.stack.pop_back();
    Value& left = f.stack.back();
    if (std::holds_alternative<std::string>(left) || std::holds_alternative<std::string>(right)) {
        if (op != '+' || !std::holds_alternative<std::string>(left) || !std::holds_alternative<std::string>(right))
            return false;
        std::string& l = std::get<std::string>(left);
        const std::string& rt = std::get<std::string>(right);
        // When the sum would pass 4095 bytes, the step still succeeds and the right text is lost.
        if (l.size() + rt.size() <= kMaxTextBytes) l += rt;  // too long: the left text stays
        return true;
    }
    if (std::holds_alternative<int64_t>(left) && std::holds_alternative<int64_t>(right)) {
        int64_t a = std::get<int64_t>(left), b = std::get<int64_t>(right);
        switch (op) {
            case '+': left = WrapAdd(a, b); return true;
            case '-': left = WrapSub(a, b); return true;
            case '*': left = WrapMul(a, b); return true;
            case '/': left = b == 0 ? 0 : WrapDiv(a, b); return true;
        }
        return false;
    }
    auto asReal = [](const Value& v) {
        return std::holds_alternative<double>(v) ? std::get<double>(v) : static_cast<double>(std::get<int64_t>(v));
    };
    double a = asReal(left), b = asReal(right);
    switch (op) {
        case '+': left = a + b; return true;
        case '-': left = a - b; return true;
        case '*': left = a * b; return true;
        case '/': left = b == 0.0 ? 0.0 : a / b; return true;
    }
    return false;
}

// Applies one record to the stack. A variable opcode gives kAborted, ',' changes nothing, and an
// unknown opcode or a stack too short for the operator gives kFailed.
ExprTextResult Step(uint8_t op, std::span<const uint8_t> payload, Folder& f) {
    switch (op) {
        case 'H': case 'V': case 'v': case ')':
            return ExprTextResult::kAborted;
        case 'M':
            return f.push(ReadLiteral(payload)) ? ExprTextResult::kText : ExprTextResult::kFailed;
        case 'B': case 'W': case 'I': case 'L': case 'F':
            return ReadConstant(op, payload, f) ? ExprTextResult::kText : ExprTextResult::kFailed;
        case ',':
            return ExprTextResult::kText;
        case 'R': {
            if (f.stack.empty()) return ExprTextResult::kFailed;
            Value& top = f.stack.back();
            // Negation keeps the number's kind; WrapNeg wraps instead of overflowing. A text on
            // top fails.
            if (int64_t* i = std::get_if<int64_t>(&top)) *i = WrapNeg(*i);
            else if (double* d = std::get_if<double>(&top)) *d = -*d;
            else return ExprTextResult::kFailed;
            return ExprTextResult::kText;
        }
        case 's': {
            if (f.stack.empty()) return ExprTextResult::kFailed;
            Value& top = f.stack.back();
            // A text on top is left as it is.
            if (!std::holds_alternative<std::string>(top)) top = NumberText(top);
            return ExprTextResult::kText;
        }
        case '+': case '-': case '*': case '/':
            return Arithmetic(op, f) ? ExprTextResult::kText : ExprTextResult::kFailed;
    }
    return ExprTextResult::kFailed;
}
}  // namespace

// constantOnly is not read.
ExprTextResult EvalConstantExprText(std::span<const uint8_t> expr, int mode, bool /*constantOnly*/, std::string& out) {
    // Variables are never read here, so constant-only and full mode fold alike: a variable aborts.
    Folder f;
    // An even mode folds in real arithmetic (for example 0 or 2); an odd mode folds in integers.
    f.realArithmetic = (mode % 2) == 0;
    ByteReader r(expr);
    while (!r.atEnd()) {
        uint8_t op;
        uint16_t length;
        std::span<const uint8_t> payload;
        // A record cut short by the end of the expression fails the whole fold.
        if (!r.u8(op) || !r.u16(length) || !r.span(length, payload)) return ExprTextResult::kFailed;
        ExprTextResult step = Step(op, payload, f);
        // The first result that is not kText ends the fold and is returned unchanged, so an abort
        // part-way is not turned into a failure.
        if (step != ExprTextResult::kText) return step;
    }
    // Only the bottom entry decides the result; entries above it are ignored. An empty expression
    // or a numeric bottom gives kNumber and leaves out untouched. Example: 'M' "a" followed by 'I'
    // 5 gives the text "a".
    if (f.stack.empty() || !std::holds_alternative<std::string>(f.stack.front())) return ExprTextResult::kNumber;
    out = std::get<std::string>(f.stack.front());
    return ExprTextResult::kText;
}
