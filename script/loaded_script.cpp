/*
 * LoadScript reads a script's body file on first use and hands the bytes to InstallScriptBody,
 * which parses them into the script list. DecodeBody reads a header and copies four sections
 * (commands, argument records, data, lines), passing each through ScrambleSection with the key. It
 * then builds each command's instruction, first-record index and line, and checks every record
 * against the role its slot and position give it. After a successful parse, BindDispatch fills
 * both dispatch arrays and ResolveConstantLabels rewrites jump and call records whose label names
 * are constant texts. Only then is the script marked loaded, moved into its slot and given its
 * variables by InitVariables.
 */
#include "script/loaded_script.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/base/byte_reader.h"
#include "core/errors/error_report.h"
#include "script/constant_expression.h"
#include "script/data_report.h"
#include "script/script_data.h"
#include "script/script_data_files.h"
#include "script/script_key.h"

namespace {
constexpr ErrorCode kErrFileMissing = 104060;
constexpr ErrorCode kErrScriptNumber = 901030;
constexpr int kMaxSlot = 120;
constexpr int kMaxArgumentId = 123;
constexpr uint8_t kMinKind = 1;
constexpr uint8_t kMaxKind = 4;
constexpr uint32_t kMaxCallLabelIndex = 0xFFFF;

ExprTextEvaluator g_ExprTextEvaluator = nullptr;
CommandHandler g_InstructionGate = nullptr;

struct BodyHeader {
    uint32_t commandCount, commandBytes, argumentBytes, dataBytes, lineBytes;
};

// What a record's fields mean, by slot and position: most records are expressions; some carry
// command indexes (blocks, else-ifs, loops), the message words of a message end, or literal text.
enum class RecordRole { kExpression, kCommandIndex, kMessageWords, kLiteralText };

// Position counts from 0 within a command's records; for example, a block open's records 1 and 2
// hold command indexes while its record 0 is an expression.
RecordRole RoleOf(uint8_t slot, size_t position) {
    switch (slot) {
        case kSlotBlockOpen: return position == 1 || position == 2 ? RecordRole::kCommandIndex : RecordRole::kExpression;
        case kSlotElse:
        case kSlotLoopOpen: return position == 1 ? RecordRole::kCommandIndex : RecordRole::kExpression;
        case kSlotMessageEnd: return position == 0 ? RecordRole::kMessageWords : RecordRole::kExpression;
        case kSlotAppendText: return RecordRole::kLiteralText;
        default: return RecordRole::kExpression;
    }
}

// The handlers that read their records themselves need them present.
bool EnoughRecords(uint8_t slot, size_t count) {
    // An else with no records passes, but one with exactly one record is refused, because its
    // record 1 must exist to carry a command index.
    switch (slot) {
        case kSlotJump:
        case kSlotMessageEnd:
        case kSlotAppendText:
        case kSlotPrintValue: return count >= 1;
        case kSlotAssign:
        case kSlotLoopOpen: return count >= 2;
        case kSlotBlockOpen: return count >= 3;
        case kSlotElse: return count == 0 || count >= 2;
        default: return true;
    }
}

// Only call and return signatures are checked; each 5-bit count can reach 31, so counts 17 to 31
// are refused.
bool SignatureFits(const ScriptInstruction& ins) {
    if (ins.slot != kSlotCall && ins.slot != kSlotReturn) return true;
    return SignatureIntCount(ins.signature) <= kMaxSignatureCount &&
           SignatureRealCount(ins.signature) <= kMaxSignatureCount &&
           SignatureStringCount(ins.signature) <= kMaxSignatureCount;
}

// The sum is taken in 64 bits so it cannot wrap: offset 0xFFFFFFF0 with length 0x20 would give
// 0x10 in 32 bits and wrongly pass.
bool InsideData(const ArgumentRecord& r, size_t dataBytes) {
    return static_cast<uint64_t>(r.offset) + r.length <= dataBytes;
}

bool RecordFits(const ScriptInstruction& ins, size_t position, const ArgumentRecord& r, const LoadedScript& s) {
    switch (RoleOf(ins.slot, position)) {
        case RecordRole::kMessageWords: return true;
        // A command index lives in the length field and must name an existing command; kind and
        // offset are not checked for these records.
        case RecordRole::kCommandIndex: return r.id <= kMaxArgumentId && r.length < s.commandCount;
        case RecordRole::kLiteralText: return r.id <= kMaxArgumentId && InsideData(r, s.data.size());
        case RecordRole::kExpression: break;
    }
    if (r.id > kMaxArgumentId || r.kind < kMinKind || r.kind > kMaxKind || !InsideData(r, s.data.size()))
        return false;
    // A jump record whose length already carries the resolved flag could not be told from one the
    // loader resolved.
    return !(ins.slot == kSlotJump && position == 0 && r.length >= kResolvedJumpFlag);
}

// The five counts sit at bytes 8 to 27 and the sections start at byte kScriptBodyHeaderSize. With
// 10 commands, both commandBytes and lineBytes must be 40, and the four sections together must fit
// in what follows the header, so no TakeSection copy runs past the file.
bool ReadHeader(ByteReader& r, BodyHeader& h) {
    if (!r.seek(8) || !r.u32(h.commandCount) || !r.u32(h.commandBytes) || !r.u32(h.argumentBytes) ||
        !r.u32(h.dataBytes) || !r.u32(h.lineBytes) || !r.seek(kScriptBodyHeaderSize))
        return false;
    const uint64_t perCommand = static_cast<uint64_t>(h.commandCount) * kInstructionSize;
    const uint64_t total = static_cast<uint64_t>(h.commandBytes) + h.argumentBytes + h.dataBytes + h.lineBytes;
    return h.commandBytes == perCommand && h.lineBytes == perCommand && total <= r.remaining();
}

// This copies from the reader's current position, so calls must follow the file's section order,
// and ReadHeader's total check must already have passed.
std::vector<uint8_t> TakeSection(ByteReader& r, uint32_t bytes, const std::array<uint8_t, 4>& key) {
    std::vector<uint8_t> section(bytes);
    r.copy(section.data(), bytes);
    ScrambleSection(section, key);
    return section;
}

bool DecodeBody(std::span<const uint8_t> file, const std::array<uint8_t, 4>& key, LoadedScript& s) {
    ByteReader r(file);
    BodyHeader h;
    if (!ReadHeader(r, h)) return false;
    const std::vector<uint8_t> commands = TakeSection(r, h.commandBytes, key);
    const std::vector<uint8_t> records = TakeSection(r, h.argumentBytes, key);
    s.data = TakeSection(r, h.dataBytes, key);
    const std::vector<uint8_t> lines = TakeSection(r, h.lineBytes, key);

    s.commandCount = h.commandCount;
    s.instructions.resize(h.commandCount);
    s.firstArg.resize(h.commandCount);
    s.lines.resize(h.commandCount);
    ByteReader cr(commands), lr(lines);
    size_t recordCount = 0;
    // firstArg is a running sum of argCount: counts 2, 0, 3 give firstArg 0, 2, 2 and recordCount
    // 5. The reads below need no checks because commandBytes and lineBytes equal commandCount
    // times 4.
    for (uint32_t i = 0; i < h.commandCount; ++i) {
        ScriptInstruction& ins = s.instructions[i];
        cr.u8(ins.slot);
        cr.u8(ins.argCount);
        cr.u16(ins.signature);
        lr.u32(s.lines[i]);
        if (ins.slot > kMaxSlot || ins.argCount > kMaxArgumentRecords || !EnoughRecords(ins.slot, ins.argCount) ||
            !SignatureFits(ins))
            return false;
        s.firstArg[i] = static_cast<uint32_t>(recordCount);
        recordCount += ins.argCount;
    }
    // Five records need 60 bytes; any bytes past the last whole record are ignored.
    if (recordCount > records.size() / kArgumentRecordSize) return false;
    s.args.resize(recordCount);
    ByteReader ar(records);
    for (ArgumentRecord& a : s.args) {
        ar.u8(a.id);
        ar.u8(a.unused);
        ar.u8(a.kind);
        ar.u8(a.op);
        ar.u32(a.length);
        ar.u32(a.offset);
    }
    // This check runs only after every record is read, because RecordFits needs commandCount and
    // the data area already filled in. It also runs before label resolution, so only a resolved
    // flag written in the file itself is refused.
    for (uint32_t i = 0; i < h.commandCount; ++i) {
        std::span<const ArgumentRecord> args = std::as_const(s).Args(i);
        for (size_t p = 0; p < args.size(); ++p)
            if (!RecordFits(s.instructions[i], p, args[p], s)) return false;
    }
    return true;
}

// Indexing g_CommandHandlers by slot relies on DecodeBody's kMaxSlot check. A gate set after
// binding does not reach scripts that are already bound.
void BindDispatch(LoadedScript& s) {
    s.dispatch[0].resize(s.commandCount);
    s.dispatch[1].resize(s.commandCount);
    for (uint32_t i = 0; i < s.commandCount; ++i) {
        CommandHandler handler = g_CommandHandlers[s.instructions[i].slot];
        if (!handler) handler = &CmdUnbound;
        s.dispatch[1][i] = handler;
        s.dispatch[0][i] = g_InstructionGate ? g_InstructionGate : handler;
    }
}

// The label a record's expression names, when it is a constant text that names one.
int ConstantLabel(const LoadedScript& s, const ArgumentRecord& r) {
    // Returns -1 when the record lies outside the data area or the evaluator, in mode 3 with
    // constantOnly set, gives anything but a text.
    std::optional<std::span<const uint8_t>> expr = s.ExpressionBytes(r);
    if (!expr) return -1;
    std::string text;
    if (GetExprTextEvaluator()(*expr, 3, true, text) != ExprTextResult::kText) return -1;
    return FindLabel(text);
}

// A jump to label 5 gets length kResolvedJumpFlag + 5; a label at or above the flag, or an unknown
// name, leaves the record as it was read.
void ResolveConstantLabels(LoadedScript& s) {
    for (uint32_t i = 0; i < s.commandCount; ++i) {
        const uint8_t slot = s.instructions[i].slot;
        std::span<ArgumentRecord> args = s.Args(i);
        if (slot == kSlotJump && !args.empty()) {
            const int label = ConstantLabel(s, args[0]);
            if (label >= 0 && static_cast<uint32_t>(label) < kResolvedJumpFlag)
                args[0].length = kResolvedJumpFlag + static_cast<uint32_t>(label);
        } else if (slot == kSlotCall) {
            for (ArgumentRecord& r : args) {
                if (r.id != 0) continue;
                // Resetting first means that a call label with no constant name reads as index 0,
                // not as its former kind and operator bytes. Label 300 becomes kind 44 and
                // operator 1.
                SetCallLabelIndex(r, 0);
                // Index 0 stays unresolved (0 means none) and an index beyond 16 bits is not cut
                // down into the field: both are looked up by name when the call runs.
                const int label = ConstantLabel(s, r);
                if (label > 0 && static_cast<uint32_t>(label) <= kMaxCallLabelIndex)
                    SetCallLabelIndex(r, static_cast<uint16_t>(label));
            }
        }
    }
}
}  // namespace

// Relies on the same 64-bit bound check as validation, so the subspan is always inside data.
std::optional<std::span<const uint8_t>> LoadedScript::ExpressionBytes(const ArgumentRecord& r) const {
    if (!InsideData(r, data.size())) return std::nullopt;
    return std::span(data).subspan(r.offset, r.length);
}

// Script 7 gives qkbin\qkt00007.qkn; the number is padded to five digits.
std::string ScriptBodyPath(int scriptNumber) {
    char path[40];
    std::snprintf(path, sizeof path, "qkbin\\qkt%05d.qkn", scriptNumber);
    return path;
}

// The body is decoded into a local so that out is only written on success.
int ParseScriptBody(std::span<const uint8_t> file, const std::array<uint8_t, 4>& key, std::string_view gamePath,
                    LoadedScript& out) {
    LoadedScript script;
    if (!DecodeBody(file, key, script)) {
        ReportMalformedData(gamePath);
        return -1;
    }
    out = std::move(script);
    return 0;
}

int InstallScriptBody(int scriptNumber, std::span<const uint8_t> file) {
    if (scriptNumber < 0 || static_cast<size_t>(scriptNumber) >= g_ScriptList.Count()) {
        ShowScriptErrorF(kErrScriptNumber, 1, scriptNumber);
        return 0;
    }
    std::unique_ptr<LoadedScript>& slot = g_ScriptList.scripts[scriptNumber];
    if (!slot) slot = std::make_unique<LoadedScript>();
    // The parse goes into a local, so a refused body leaves the slot as it was; a freshly made
    // slot stays unloaded.
    LoadedScript script;
    // A refused body is named by its file and by the script the author knows it as.
    const std::string named = ScriptBodyPath(scriptNumber) + " (" + std::string(ScriptFileName(scriptNumber)) + ")";
    if (ParseScriptBody(file, ScriptKeyBytes(kScriptKey), named, script) != 0) return 0;
    BindDispatch(script);
    ResolveConstantLabels(script);
    script.loaded = true;
    *slot = std::move(script);
    // This runs after the move, so the variables are created for the script now in the slot.
    InitVariables(scriptNumber);
    return 1;
}

int LoadScript(int scriptNumber) {
    if (scriptNumber < 0 || static_cast<size_t>(scriptNumber) >= g_ScriptList.Count()) {
        ShowScriptErrorF(kErrScriptNumber, 1, scriptNumber);
        return 0;
    }
    std::unique_ptr<LoadedScript>& slot = g_ScriptList.scripts[scriptNumber];
    if (slot) return slot->loaded ? 1 : 0;  // a body that failed was reported on its first load
    // The slot is created before the read, so a missing file is reported once and later calls
    // return 0 through the check above.
    slot = std::make_unique<LoadedScript>();

    const std::string path = ScriptBodyPath(scriptNumber);
    std::optional<std::vector<uint8_t>> file = ReadScriptDataFile(path, false);
    if (!file) {
        // The failure is reported with ENOENT as its error number.
        ShowScriptFileErrorF(kErrFileMissing, 1, FileFailure{path, ENOENT}, path);
        return 0;
    }
    return InstallScriptBody(scriptNumber, *file);
}

void SetExprTextEvaluator(ExprTextEvaluator evaluator) { g_ExprTextEvaluator = evaluator; }
// Falls back to EvalConstantExprText whenever no evaluator is set or nullptr was set.
ExprTextEvaluator GetExprTextEvaluator() { return g_ExprTextEvaluator ? g_ExprTextEvaluator : &EvalConstantExprText; }
void SetInstructionGate(CommandHandler gate) { g_InstructionGate = gate; }
