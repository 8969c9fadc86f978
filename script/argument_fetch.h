// Command argument fetch. Every command handler begins by decoding its argument records into the
// one global CommandArgSlots through FetchCommandArgs with its own slot number: each argument is
// evaluated as the command table's value type for it says, range-checked by its check code, and
// then read by the handler by argument id.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/errors/error_report.h"
#include "script/command_table.h"
#include "script/expression_evaluator.h"
#include "script/loaded_script.h"

constexpr int kMaxArgPositions = 99;  // argument records of one command

// Assignment operator codes of an argument record, as the helpers below apply them.
enum AssignOp : uint8_t {
    kAssignSet = 0,
    kAssignAdd = 1,
    kAssignSub = 2,
    kAssignMul = 3,
    kAssignDiv = 4,
};

// One decoded argument, by its position (1 to count) in the command's records.
struct ArgPosition {
    uint8_t id = 0;
    uint8_t kind = 0;  // expression kind 1 to 4
    uint8_t op = 0;    // assignment operator
    uint32_t length = 0;
    uint32_t offset = 0;
    int64_t value = 0;              // integer arguments; 0 for the others
    std::span<const uint8_t> raw;   // the expression's bytes in the data area
    std::unique_ptr<char[]> text;   // kExprStringBytes, allocated the first time this position takes a text
    size_t textLength = 0;
    // The variable reference the evaluation left: kNoVariable when the expression named none.
    uint32_t variable = kNoVariable;
    int64_t element = 0;
    bool wholeVariable = false;

    std::string_view Text() const { return text ? std::string_view(text.get(), textLength) : std::string_view(); }
};

struct CommandArgSlots {
    uint8_t count = 0;
    std::array<uint8_t, kArgumentIdCount> map{};  // argument id -> position, 0 when absent
    std::array<ArgPosition, kMaxArgPositions + 1> positions;  // [0] unused

    bool Present(int id) const { return id >= 0 && id < kArgumentIdCount && map[id] != 0; }
    // The argument of an id, or null when the command did not give it.
    const ArgPosition* Find(int id) const { return Present(id) ? &positions[map[id]] : nullptr; }
    int64_t Value(int id, int64_t fallback = 0) const { return Present(id) ? positions[map[id]].value : fallback; }
    std::string_view Text(int id) const { return Present(id) ? positions[map[id]].Text() : std::string_view(); }
    std::span<const uint8_t> Raw(int id) const { return Present(id) ? positions[map[id]].raw : std::span<const uint8_t>(); }
};

extern CommandArgSlots g_CommandArgs;

// Decodes the running command's records (current task and command of the scheduler) for a slot's
// row of the command table: 0, or -1 after a fatal report (a failed evaluation or a value outside
// its check code's range; the positions decoded so far keep their values).
int FetchCommandArgs(int slot);
// The call command's fetch: string arguments are evaluated in mode 3 whatever their record's kind
// byte says, because the label record carries a label index there.
int FetchCallCommandArgs(int slot);
// The same over a given script and command, for callers that are not the running command.
int FetchArgsOf(int slot, const LoadedScript& script, uint32_t command, bool callVariant);

// The check of a check code (1 to 28; others pass) on a value: 0 when it passes, else the error
// number. The main window's logical size bounds codes 26 and 27.
ErrorCode CheckArgValue(uint8_t code, int64_t value, int32_t windowWidth, int32_t windowHeight);

// Assignment operators applied to a current value (64-bit, wrapping). /= by 0 keeps the current
// value; operator codes other than 0 to 4 give it too.
int64_t ApplyAssignOp(uint8_t op, int64_t current, int64_t operand);
// = unclamped; += at most max; -= at least min; *= and /= clamped to [min, max].
int64_t ApplyAssignOpClamped(uint8_t op, int64_t current, int64_t operand, int64_t min, int64_t max);
// = and += unbounded; -=, *= and /= raised to min.
int64_t ApplyAssignOpFloor(uint8_t op, int64_t current, int64_t operand, int64_t min);
