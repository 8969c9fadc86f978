#include "script/math/math_command.h"

#include <array>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "core/base/hash.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/expression_evaluator.h"
#include "script/math/integer_calculator.h"
#include "script/math/mersenne_twister.h"
#include "script/script_variable.h"

namespace {
constexpr int kArgResult = 0, kArgX = 1, kArgY = 2, kArgText = 3;

enum MathOp : int {
    kSin = 4, kAsin, kSinh, kCos, kAcos, kCosh, kTan, kAtan, kAtan2, kTanh,
    kSqrt, kAbs, kExp, kLog, kLog10, kPow, kRandom, kCrc, kCalculate,
};

// The order in which the operations are looked for; the first present runs.
constexpr MathOp kOrder[] = {kSin, kCos, kTan, kAsin, kAcos, kSinh, kCosh, kTanh, kAtan, kAtan2,
                             kSqrt, kAbs, kExp, kLog, kLog10, kPow, kRandom, kCrc, kCalculate};
constexpr int kNoOperation = -1;

// The place of each argument id in that order; ids that are no operation have none.
constexpr std::array<int, kArgumentIdCount> kRankOfId = [] {
    std::array<int, kArgumentIdCount> rank{};
    rank.fill(kNoOperation);
    for (int k = 0; k < static_cast<int>(std::size(kOrder)); ++k) rank[kOrder[k]] = k;
    return rank;
}();

// The operation to run: the present one that comes first in the order. A command has a handful of
// arguments, so walking them beats testing all nineteen operations.
int ChosenOperation() {
    const CommandArgSlots& a = g_CommandArgs;
    int best = kNoOperation;
    for (int i = 1; i <= a.count; ++i) {
        const uint8_t id = a.positions[i].id;
        const int rank = id < kArgumentIdCount ? kRankOfId[id] : kNoOperation;
        if (rank != kNoOperation && (best == kNoOperation || rank < best)) best = rank;
    }
    return best == kNoOperation ? kNoOperation : kOrder[best];
}

double (*const kUnary[])(double) = {
    /*sin*/ std::sin, /*asin*/ std::asin, /*sinh*/ std::sinh, /*cos*/ std::cos, /*acos*/ std::acos,
    /*cosh*/ std::cosh, /*tan*/ std::tan, /*atan*/ std::atan, /*atan2*/ nullptr, /*tanh*/ std::tanh,
    /*sqrt*/ std::sqrt, /*abs*/ std::fabs, /*exp*/ std::exp, /*log*/ std::log, /*log10*/ std::log10,
};

// The operand of an id, or null when absent (an absent operand reads as 0). The fetch has just
// written the position, so its fields are read one by one rather than copied as a block, which would
// wait for those stores to land.
const ArgPosition* OperandOf(int id) { return g_CommandArgs.Find(id); }

bool RealOf(const ArgPosition* x, bool realMode, double& out) {
    if (!x) {
        out = 0.0;
        return true;
    }
    out = realMode ? EvalRealExpr(x->raw) : ExprEntriesForKind(x->kind).toReal(x->raw);
    return !ExprFailed();
}

// Random bounds are mostly constants: those of the integer kinds are read without an evaluation.
bool IntOf(const ArgPosition* x, int64_t& out) {
    out = 0;
    if (!x) return true;
    const uint8_t kind = x->kind;
    if ((kind == kEvalInt || kind == kEvalStringInt) && ExprLoneConstant(x->raw, out)) return true;
    out = ExprEntriesForKind(kind).toInt(x->raw);
    return !ExprFailed();
}

struct Target {
    uint32_t variable = kNoVariable;
    int64_t element = 0;
};

void StoreReal(const Target& t, double v) { SetRealVarElement(t.variable, t.element, v); }
void StoreInt(const Target& t, int64_t v) { SetNumberVarElement(t.variable, t.element, v); }

int RunReal(MathOp op, const Target& target) {
    const bool xRealMode = op == kSin || op == kCos || op == kAbs;
    double x = 0.0, y = 0.0;
    if (!RealOf(OperandOf(kArgX), xRealMode, x)) return -1;
    if (op == kAtan2 || op == kPow) {
        if (!RealOf(OperandOf(kArgY), false, y)) return -1;
        StoreReal(target, op == kAtan2 ? std::atan2(x, y) : std::pow(x, y));
        return 0;
    }
    StoreReal(target, kUnary[op - kSin](x));
    return 0;
}

int RunRandom(const Target& target) {
    int64_t lo = 0, hi = 0;
    if (!IntOf(OperandOf(kArgX), lo) || !IntOf(OperandOf(kArgY), hi)) return -1;
    if (hi < lo) std::swap(lo, hi);
    StoreInt(target, RandomInRange(lo, hi, GenRandInt32()));
    return 0;
}

// The text of argument 3 up to its terminator.
std::string_view TextArgument() {
    const std::string_view text = g_CommandArgs.Text(kArgText);
    return text.substr(0, text.find('\0'));
}
}  // namespace

int CmdMath() {
    if (FetchCommandArgs(kSlotMath) != 0) return -1;
    Target target;
    if (const ArgPosition* r = g_CommandArgs.Find(kArgResult)) target = {r->variable, r->element};
    const int op = ChosenOperation();
    switch (op) {
    case kNoOperation: return 0;
    case kRandom: return RunRandom(target);
    case kCrc: {
        const std::string_view text = TextArgument();
        StoreInt(target, Crc32({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
        return 0;
    }
    case kCalculate: StoreInt(target, EvalIntegerText(TextArgument())); return 0;
    default: return RunReal(static_cast<MathOp>(op), target);
    }
}

void RegisterMathCommand() { RegisterCommandHandler(kSlotMath, CmdMath); }
