/*
 * Parses the compiled script data into the global tables and fills the start point of the task
 * "SYSTEM". Each parser reads its image through a ByteReader, checks a record count against the
 * bytes left before it allocates, and reports a short or malformed file. The labels and variable
 * definitions are built in a local table that is moved out only on success. The script header and
 * script list write the globals as they go. LoadScriptData runs the loaders in a fixed order,
 * because later steps use earlier tables: the variable table and the script count.
 */
#include "script/script_data.h"

#include <cstring>
#include <optional>

#include "core/base/byte_reader.h"
#include "core/base/hash.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "script/command_slots.h"
#include "script/command_table.h"
#include "script/data_report.h"
#include "script/script_data_files.h"

uint32_t g_VariableCount = 0;
uint32_t g_ScriptDataValue = 0;
std::vector<ScriptVariable> g_Variables;
ScriptList g_ScriptList;
LabelTable g_LabelTable;
VariableDefs g_VariableDefs;
SystemStartPoint g_SystemStart;

namespace {
constexpr ErrorCode kErrBadFormat = 105000;
constexpr ErrorCode kErrScriptNumber = 901030;
constexpr ErrorCode kErrVariableNumber = 900070;
constexpr ErrorCode kErrLabelMissing = 108180;

constexpr size_t kFormatOffset = 4;
constexpr size_t kCountOffset = 8;            // every table keeps its count at byte 8
// Offsets where each table's records begin; each parser seeks here after reading the count at byte
// 8.
constexpr size_t kScriptListEntries = 12;
constexpr size_t kScriptListEntryFixed = 28;  // number, length, 16 unread bytes, value
constexpr size_t kScriptListUnread = 16;
// The 256 four-byte bucket starts take bytes 12 to 1035, so label records begin at 12 + 256 * 4 =
// 1036.
constexpr size_t kLabelBucketOffset = 12;
constexpr size_t kLabelRecords = 1036;
// Smallest label record: length byte 1, hash 4, program counter 4, script number 2 and the two
// depth bytes 1 + 1, which is 13.
constexpr size_t kLabelRecordFixed = 13;
constexpr size_t kVariableRecords = 10;
// Smallest variable record: kind 1, scope 1, script 2, variable 2, type 1 and dimension count 1,
// which is 8.
constexpr size_t kVariableRecordFixed = 8;

// The dimension count is refused above 8 before any dimension is read into the fixed array. A type
// outside 1 to 3 carries no value bytes.
bool ReadVariableDef(ByteReader& r, VariableDef& d) {
    if (!r.u8(d.kind) || !r.u8(d.scope) || !r.u16(d.scriptNumber) || !r.u16(d.variableNumber) || !r.u8(d.type) ||
        !r.u8(d.dimCount) || d.dimCount > kMaxVariableDims)
        return false;
    for (uint8_t i = 0; i < d.dimCount; ++i)
        if (!r.u32(d.dims[i])) return false;
    switch (d.type) {
        case kVarInt: return r.i64(d.intValue);
        case kVarReal: return r.f64(d.realValue);
        case kVarString:
            // Records where the string bytes start, after the 2-byte length, within the reader's
            // buffer. ParseVariableDefs reads from its own kept copy, so StringExpr can slice that
            // copy later.
            d.stringOffset = static_cast<uint32_t>(r.pos() + 2);
            return r.u16(d.stringLength) && r.skip(d.stringLength);
        default: return true;
    }
}

// A script number is a uint16, so a negative selector other than -1 matches no record.
bool Selected(const VariableDef& d, int selector) {
    if (selector == -1) return d.kind == 1 || d.kind == 3;
    return d.kind == 2 && d.scriptNumber == selector;
}

std::string InitialText(std::span<const uint8_t> expr) {
    std::string text;
    ExprTextEvaluator eval = GetExprTextEvaluator();
    // Any result other than text leaves the initial string empty, and the declaration still goes
    // ahead.
    if (eval(expr, 3, false, text) != ExprTextResult::kText) text.clear();
    return text;
}

// The scope is set before the declaration, so it also stays on the record when the declaration
// fails.
int CreateVariable(const VariableDef& d) {
    ScriptVariable& v = g_Variables[d.variableNumber];
    v.scope = d.scope;
    switch (d.type) {
        case kVarInt: return DeclareIntVariable(d.variableNumber, d.dimCount, d.dims, d.intValue);
        case kVarReal: return DeclareRealVariable(d.variableNumber, d.dimCount, d.dims, d.realValue);
        case kVarString:
            return DeclareStringVariable(d.variableNumber, d.dimCount, d.dims, InitialText(g_VariableDefs.StringExpr(d)));
        default: break;
    }
    // A type without values: the record keeps its shape and no array.
    const int64_t count = CountVariableElements(d.dimCount, d.dims);
    // A negative element count fails the record before its type and shape are written.
    if (count < 0) return -1;
    v.type = d.type;
    v.dimCount = d.dimCount;
    v.dims = d.dims;
    v.elementCount = static_cast<uint64_t>(count);
    return 0;
}
}  // namespace

// --- qkt.qkn ---

int ParseVariableCount(std::span<const uint8_t> file) {
    ByteReader r(file);
    uint32_t format = 0, count = 0, value = 0;
    // The format sits at byte 4; the highest variable number and the value follow at bytes 8 and
    // 12.
    if (!r.seek(kFormatOffset) || !r.u32(format)) {
        ReportMalformedData(kScriptHeaderFile);
        return -1;
    }
    if (format != kScriptDataFormat) {
        ShowErrorF(kErrBadFormat, 1, format);
        return -1;
    }
    if (!r.u32(count) || !r.u32(value) || count > kMaxVariableNumber) {
        ReportMalformedData(kScriptHeaderFile);
        return -1;
    }
    g_VariableCount = count;
    g_ScriptDataValue = value;
    // Variables are numbered 0 to N, so there are N + 1 records; for example N = 65535 gives
    // 65536.
    g_Variables.assign(static_cast<size_t>(count) + 1, ScriptVariable{});
    return 0;
}

int LoadVariableCount() {
    std::optional<std::vector<uint8_t>> file = ReadScriptDataFile(kScriptHeaderFile, true);
    return file ? ParseVariableCount(*file) : -1;
}

// --- qkt_list.qkn ---

int AllocScriptTable(size_t count) {
    g_ScriptList.names.assign(count, std::string());
    g_ScriptList.values.assign(count, 0);
    // Clearing before resizing releases any scripts that were loaded, so every slot starts out
    // null.
    g_ScriptList.scripts.clear();
    g_ScriptList.scripts.resize(count);
    return 0;
}

int ParseScriptList(std::span<const uint8_t> file) {
    ByteReader r(file);
    uint32_t count = 0;
    // remaining() is measured from byte 12. With 100 bytes there, at most 100 / 28 = 3 entries are
    // accepted, so an oversized count is refused before the table is allocated.
    if (!r.seek(kCountOffset) || !r.u32(count) || !r.seek(kScriptListEntries) ||
        count > r.remaining() / kScriptListEntryFixed) {
        ReportMalformedData(kScriptListFile);
        return -1;
    }
    AllocScriptTable(count);
    for (uint32_t pos = 0; pos < count; ++pos) {
        uint32_t number = 0, length = 0, value = 0;
        std::span<const uint8_t> name;
        if (!r.u32(number) || !r.u32(length) || !r.span(length, name) || !r.skip(kScriptListUnread) || !r.u32(value)) {
            ReportMalformedData(kScriptListFile);
            return -1;
        }
        // Names are stored by script number and values by list position. A repeated number
        // overwrites the earlier name, and a number never listed keeps "".
        if (number >= count) {
            ShowErrorF(kErrScriptNumber, 1, number);
            return -1;
        }
        g_ScriptList.names[number].assign(name.begin(), name.end());
        g_ScriptList.values[pos] = value;
    }
    return 0;
}

int LoadScriptList() {
    std::optional<std::vector<uint8_t>> file = ReadScriptDataFile(kScriptListFile, true);
    return file ? ParseScriptList(*file) : -1;
}

std::string_view ScriptFileName(int scriptNumber) {
    // The returned view points into g_ScriptList.names. It is valid only until that vector is
    // reassigned by AllocScriptTable or FreeScriptData.
    if (scriptNumber < 0 || static_cast<size_t>(scriptNumber) >= g_ScriptList.Count()) return {};
    return g_ScriptList.names[scriptNumber];
}

// --- qkl.qkn ---

int ParseLabels(std::span<const uint8_t> file, size_t scriptCount, LabelTable& out) {
    LabelTable table;
    ByteReader r(file);
    uint32_t count = 0;
    bool ok = r.seek(kCountOffset) && r.u32(count) && r.seek(kLabelBucketOffset);
    // Each read runs only while every earlier one succeeded, so the first failure stops the chain.
    for (uint32_t& start : table.bucketStart) ok = ok && r.u32(start);
    ok = ok && r.seek(kLabelRecords) && count <= r.remaining() / kLabelRecordFixed;
    if (ok) table.labels.resize(count);
    for (size_t i = 0; ok && i < table.labels.size(); ++i) {
        LabelRecord& label = table.labels[i];
        uint8_t length = 0;
        std::span<const uint8_t> name;
        ok = r.u8(length) && r.span(length, name) && r.u32(label.hash) && r.u32(label.programCounter) &&
             r.u16(label.scriptNumber) && r.u8(label.blockDepth) && r.u8(label.loopDepth);
        if (!ok) break;
        label.name.assign(name.begin(), name.end());
        // A bad script number gets its own report and returns at once, so the malformed-file
        // report is skipped.
        if (label.scriptNumber >= scriptCount) {
            ShowErrorF(kErrScriptNumber, 1, static_cast<int>(label.scriptNumber));
            return -1;
        }
    }
    if (!ok) {
        ReportMalformedData(kLabelFile);
        return -1;
    }
    // Bucket 0 is forced to 0 whatever the file holds. The other starts are taken as read; a start
    // at or past the table's end makes FindLabel's loop run zero times.
    table.bucketStart[0] = 0;
    out = std::move(table);
    return 0;
}

int LoadLabels() {
    std::optional<std::vector<uint8_t>> file = ReadScriptDataFile(kLabelFile, true);
    return file ? ParseLabels(*file, g_ScriptList.Count(), g_LabelTable) : -1;
}

int FindLabel(const char* name, size_t length) {
    // Seed 0 has to match the hashes stored in qkl.qkn. A hash with top byte 0x7A starts the scan
    // at bucketStart[0x7A].
    const uint32_t hash = MurmurHash2(name, length, 0);
    const std::vector<LabelRecord>& labels = g_LabelTable.labels;
    for (size_t i = g_LabelTable.bucketStart[hash >> 24]; i < labels.size(); ++i) {
        const LabelRecord& label = labels[i];
        // memcmp is skipped for an empty name, because the pointer may then be null.
        if (label.hash == hash && label.name.size() == length &&
            (length == 0 || std::memcmp(label.name.data(), name, length) == 0))
            return static_cast<int>(i);
    }
    return -1;
}

const LoadedScript* LoadLabelTarget(int labelIndex) {
    if (labelIndex < 0 || static_cast<size_t>(labelIndex) >= g_LabelTable.labels.size()) return nullptr;
    const LabelRecord& label = g_LabelTable.labels[labelIndex];
    // Only a result of 1 counts as loaded; the script slot is read only after that.
    if (LoadScript(label.scriptNumber) != 1) return nullptr;
    const LoadedScript* script = g_ScriptList.scripts[label.scriptNumber].get();
    if (label.programCounter >= script->commandCount) {
        ReportMalformedData(kLabelFile);
        return nullptr;
    }
    return script;
}

// --- qkv.qkn ---

int ParseVariableDefs(std::span<const uint8_t> file, VariableDefs& out) {
    VariableDefs defs;
    // The copy is made first and the reader runs over it, which keeps stringOffset valid inside
    // defs.file.
    defs.file.assign(file.begin(), file.end());
    ByteReader r(defs.file);
    uint16_t count = 0;
    bool ok = r.seek(kCountOffset) && r.u16(count) && r.seek(kVariableRecords) &&
              count <= r.remaining() / kVariableRecordFixed;
    if (ok) defs.records.resize(count);
    for (size_t i = 0; ok && i < defs.records.size(); ++i) ok = ReadVariableDef(r, defs.records[i]);
    if (!ok) {
        ReportMalformedData(kVariableDefFile);
        return -1;
    }
    out = std::move(defs);
    return 0;
}

int LoadVariableDefs() {
    std::optional<std::vector<uint8_t>> file = ReadScriptDataFile(kVariableDefFile, true);
    return file ? ParseVariableDefs(*file, g_VariableDefs) : -1;
}

int InitVariables(int selector) {
    for (const VariableDef& d : g_VariableDefs.records) {
        // The number is checked for every record before selection, because CreateVariable indexes
        // g_Variables directly.
        if (d.variableNumber >= g_Variables.size()) {
            ShowErrorF(kErrVariableNumber, 1, static_cast<int>(d.variableNumber));
            return -1;
        }
        if (Selected(d, selector) && CreateVariable(d) != 0) return -1;
    }
    return 0;
}

int ReinitVariables(uint8_t intScopes, uint8_t realScopes, uint8_t stringScopes) {
    for (const VariableDef& d : g_VariableDefs.records) {
        if (d.kind != 1) continue;
        // When known is false the mask test short-circuits, so a scope of 0 never shifts by -1.
        // For example, a string of scope 3 tests bit 4 of stringScopes.
        const bool known = d.type >= kVarInt && d.type <= kVarString && d.scope >= 1 && d.scope <= 4;
        const uint8_t mask = d.type == kVarInt ? intScopes : d.type == kVarReal ? realScopes : stringScopes;
        if (known && (mask & (1u << (d.scope - 1))) == 0) continue;
        if (d.variableNumber >= g_Variables.size()) {
            ShowErrorF(kErrVariableNumber, 1, static_cast<int>(d.variableNumber));
            return -1;
        }
        if (CreateVariable(d) != 0) return -1;
    }
    return 0;
}

// --- start-up ---

int LoadScriptData() {
    // The start point is cleared first, so any failure below leaves valid false.
    ResetCommandSwitches();
    g_SystemStart = {};
    // qkt.qkn must size the variable table before InitVariables, and the script list must exist
    // before the labels, which are checked against its count.
    if (LoadErrorTexts() != 0 || LoadCommandTable() != 0 || LoadVariableCount() != 0 ||
        LoadScriptList() != 0 || LoadVariableDefs() != 0 || InitVariables(-1) != 0 || LoadLabels() != 0)
        return -1;
    const int index = FindLabel(kSystemStartLabel);
    if (index < 0) {
        ShowErrorF(kErrLabelMissing, 1, kSystemStartLabel);
        return -1;
    }
    ObjectNode* task = FindNode(g_TaskTree.root, kSystemTaskName, kFindLeaf);
    // A missing task node returns -1 without a report of its own.
    if (!task) return -1;
    const LoadedScript* script = LoadLabelTarget(index);
    if (!script) return -1;
    // The index came from FindLabel, so it lies within the table.
    const LabelRecord& label = g_LabelTable.labels[index];
    g_SystemStart.valid = true;
    g_SystemStart.labelIndex = index;
    g_SystemStart.scriptNumber = label.scriptNumber;
    g_SystemStart.programCounter = label.programCounter;
    g_SystemStart.blockDepth = label.blockDepth;
    g_SystemStart.loopDepth = label.loopDepth;
    g_SystemStart.script = script;
    g_SystemStart.taskNode = task;
    return 0;
}

void FreeScriptData() {
    g_CommandTable = {};
    g_VariableCount = 0;
    g_ScriptDataValue = 0;
    g_Variables.clear();
    // Resetting the list frees the loaded scripts. g_SystemStart is cleared below because its
    // script pointer points into them.
    g_ScriptList = {};
    g_LabelTable = {};
    g_VariableDefs = {};
    g_SystemStart = {};
    g_GameConfig = {};
}
