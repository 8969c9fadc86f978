// Script bodies qkbin\qkt%05d.qkn: a script's commands as threaded code, their argument records, the
// data area the records point into, and the line table; LoadScript loads one on first use.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "script/command_slots.h"

constexpr size_t kScriptBodyHeaderSize = 32;
constexpr size_t kInstructionSize = 4;
constexpr size_t kArgumentRecordSize = 12;
constexpr size_t kLineEntrySize = 4;
constexpr int kMaxArgumentRecords = 99;       // positions of CommandArgSlots
constexpr int kMaxSignatureCount = 16;        // values of one kind a call passes or a return gives
constexpr uint32_t kResolvedJumpFlag = 0x10000000;  // jump record 0's length field: flag + label index

// Command slots that the loader treats specially.
enum SpecialSlot : uint8_t {
    kSlotElse = 11,
    kSlotJump = 42,
    kSlotCall = 43,
    kSlotBlockOpen = 44,
    kSlotAssign = 53,
    kSlotLoopOpen = 55,
    kSlotReturn = 79,
    kSlotMessageEnd = 81,
    kSlotAppendText = 108,
    kSlotPrintValue = 112,
};

struct ScriptInstruction {
    uint8_t slot = 0;
    uint8_t argCount = 0;
    uint16_t signature = 0;
};

// One argument record as stored. A call's label record (argument id 0 of slot 43) carries its
// resolved label index in the kind and operator bytes (bytes 2 to 3) after loading, 0 = unresolved;
// a jump's record 0 carries kResolvedJumpFlag + label index in its length field once resolved;
// records 1 and 2 of a block, record 1 of an else-if and of a loop carry command indexes in their
// length field.
struct ArgumentRecord {
    uint8_t id = 0;
    uint8_t unused = 0;
    uint8_t kind = 0;      // expression kind 1 to 4: selects the evaluator entry
    uint8_t op = 0;        // assignment operator
    uint32_t length = 0;   // expression length in bytes
    uint32_t offset = 0;   // expression offset in the data area
};

inline uint16_t CallLabelIndex(const ArgumentRecord& r) { return static_cast<uint16_t>(r.kind | r.op << 8); }
inline void SetCallLabelIndex(ArgumentRecord& r, uint16_t index) {
    r.kind = static_cast<uint8_t>(index);
    r.op = static_cast<uint8_t>(index >> 8);
}

// The three 5-bit counts of a call or return signature.
inline int SignatureIntCount(uint16_t s) { return (s >> 3) & 31; }
inline int SignatureStringCount(uint16_t s) { return (s >> 9) & 31; }
inline int SignatureRealCount(uint16_t s) { return ((s & 7) << 2) | (s >> 14); }
inline uint16_t PackSignature(int ints, int reals, int strings) {
    return static_cast<uint16_t>((ints & 31) << 3 | (strings & 31) << 9 | ((reals >> 2) & 7) | (reals & 3) << 14);
}

struct LoadedScript {
    bool loaded = false;  // false: the body could not be read or was refused; nothing may run it
    uint32_t commandCount = 0;
    // The dispatch pair: [0] the instruction gate for every command, [1] each command's handler.
    std::array<std::vector<CommandHandler>, 2> dispatch;
    std::vector<ScriptInstruction> instructions;
    std::vector<uint32_t> firstArg;  // per command: index of its first record in args
    std::vector<ArgumentRecord> args;
    std::vector<uint8_t> data;       // the data area
    std::vector<uint32_t> lines;     // per command: its source line

    uint16_t Signature(uint32_t command) const { return instructions[command].signature; }
    uint8_t ArgCount(uint32_t command) const { return instructions[command].argCount; }
    std::span<const ArgumentRecord> Args(uint32_t command) const {
        return std::span(args).subspan(firstArg[command], instructions[command].argCount);
    }
    std::span<ArgumentRecord> Args(uint32_t command) {
        return std::span(args).subspan(firstArg[command], instructions[command].argCount);
    }
    // The bytes a record's offset and length name in the data area; nullopt when they lie outside
    // it (records that carry command indexes or message words are not expressions).
    std::optional<std::span<const uint8_t>> ExpressionBytes(const ArgumentRecord& r) const;
};

// Game path of a script body: "qkbin\qkt%05d.qkn".
std::string ScriptBodyPath(int scriptNumber);

// Parses and descrambles a body image into out (handlers not yet bound, labels not resolved).
// A header, section size, count, slot (above 120), argument id (above 123), expression kind
// (outside 1 to 4), offset or command index that does not fit the file is refused with a fatal
// 900000 report naming gamePath; returns 0 or -1.
int ParseScriptBody(std::span<const uint8_t> file, const std::array<uint8_t, 4>& key, std::string_view gamePath,
                    LoadedScript& out);

// Loads script n on first use: reads and descrambles its body, binds the dispatch pair, resolves the
// labels of jumps and calls whose names are constant, and creates the script's kind-2 variables.
// Returns 1 when the script is (already or now) loaded; 0 when it cannot run: a script number outside
// the script list (901030), a missing body (104060) or a refused one (900000), all reported fatal
// once. Callers yield on 0.
int LoadScript(int scriptNumber);

// The part of LoadScript after the read: parses the body bytes into script n's slot, binds it,
// resolves its constant labels and creates its kind-2 variables. 1, or 0 after a fatal report.
int InstallScriptBody(int scriptNumber, std::span<const uint8_t> file);

// The evaluator that turns a compiled expression into a text: mode 3 or 4 (string result with
// integer or real arithmetic); with constantOnly set, a variable opcode aborts it.
enum class ExprTextResult { kText, kNumber, kAborted, kFailed };
using ExprTextEvaluator = ExprTextResult (*)(std::span<const uint8_t> expr, int mode, bool constantOnly,
                                              std::string& out);
// The expression evaluator plugs itself in here; until then a constant folder of literals, numbers,
// "+", "s" and "," serves (see constant_expression.h). nullptr restores that default.
void SetExprTextEvaluator(ExprTextEvaluator evaluator);
ExprTextEvaluator GetExprTextEvaluator();

// The instruction gate of the interpreter; until it is set the first dispatch array holds the
// handlers themselves.
void SetInstructionGate(CommandHandler gate);
