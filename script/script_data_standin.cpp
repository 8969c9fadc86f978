// STAND-IN until the script-data branch lands: definitions of the script-data records and lookups
// the interpreter uses. No loaders: tests fill the tables themselves. Deleted on that merge.
#include "core/error_report.h"
#include "script/command_slots.h"
#include "script/command_table.h"
#include "script/loaded_script.h"
#include "script/script_data.h"

// Defines the interpreter's global command table, handler slots, game configuration and script
// list, and the bounds-checked lookups it reads them through. Each lookup gives an empty view,
// kArgNone, 0 or nullopt instead of reading outside its table. The expression text evaluator, the
// instruction gate and the argument access are file-local hooks that only the setters below
// change. LoadScript reads no file: it reports whether the list already holds a loaded script at
// that number.
CommandTable g_CommandTable;
std::array<CommandHandler, kCommandSlotCount> g_CommandHandlers{};
GameConfig g_GameConfig;
ScriptList g_ScriptList;

namespace {
ExprTextEvaluator g_ExprTextEvaluator = nullptr;
CommandHandler g_InstructionGate = nullptr;
CommandArgumentAccess g_ArgumentAccess;
}  // namespace

std::string_view CommandTable::CommandName(int slot) const {
    if (slot < 0 || static_cast<size_t>(slot) >= rows.size()) return {};
    return rows[slot].name;
}
std::string_view CommandTable::ArgumentName(int slot, int id) const {
    // ArgumentCount tests the slot first, so a bad slot has count 0 and every id fails; slot -1
    // with id 0 gives 0 >= 0 and an empty view. The same test guards ValueType and CheckCode.
    if (id < 0 || static_cast<size_t>(id) >= ArgumentCount(slot)) return {};
    return rows[slot].args[id].name;
}
uint8_t CommandTable::ValueType(int slot, int id) const {
    if (id < 0 || static_cast<size_t>(id) >= ArgumentCount(slot)) return kArgNone;
    return rows[slot].args[id].valueType;
}
uint8_t CommandTable::CheckCode(int slot, int id) const {
    if (id < 0 || static_cast<size_t>(id) >= ArgumentCount(slot)) return 0;
    return rows[slot].args[id].checkCode;
}
size_t CommandTable::ArgumentCount(int slot) const {
    if (slot < 0 || static_cast<size_t>(slot) >= rows.size()) return 0;
    return rows[slot].args.size();
}

std::optional<std::span<const uint8_t>> LoadedScript::ExpressionBytes(const ArgumentRecord& r) const {
    // The sum is taken in 64 bits, so a large offset plus a length cannot wrap to a small value
    // that passes. A record that ends exactly at the data's end is accepted.
    if (static_cast<uint64_t>(r.offset) + r.length > data.size()) return std::nullopt;
    return std::span(data).subspan(r.offset, r.length);
}

int LoadScript(int scriptNumber) {
    if (scriptNumber < 0 || static_cast<size_t>(scriptNumber) >= g_ScriptList.scripts.size()) return 0;
    const std::unique_ptr<LoadedScript>& s = g_ScriptList.scripts[scriptNumber];
    // An empty slot and a script whose loaded flag is clear both give 0, the same as a number
    // outside the list.
    return s && s->loaded ? 1 : 0;
}

std::string_view ScriptFileName(int scriptNumber) {
    if (scriptNumber < 0 || static_cast<size_t>(scriptNumber) >= g_ScriptList.Count()) return {};
    return g_ScriptList.names[scriptNumber];
}

void SetExprTextEvaluator(ExprTextEvaluator evaluator) { g_ExprTextEvaluator = evaluator; }
ExprTextEvaluator GetExprTextEvaluator() { return g_ExprTextEvaluator; }
void SetInstructionGate(CommandHandler gate) { g_InstructionGate = gate; }
void SetCommandArgumentAccess(const CommandArgumentAccess& access) { g_ArgumentAccess = access; }
