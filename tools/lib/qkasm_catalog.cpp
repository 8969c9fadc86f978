// The command catalogue, built from script/commands.def, and the qkc.qkn writer.
#include <stdexcept>

#include "tools/lib/qkasm.h"
#include "tools/lib/qkasm_bytes.h"

namespace qkasm {
namespace {

// Value kinds a commands.def row can name; argument rows and reserved variables turn them into
// different byte codes.
enum class DefType { kInt, kStr, kRaw, kNone, kReal };

enum class RowKind { kCommand, kArg, kArgs, kReserved, kReservedRange, kCrtError };

// One expanded commands.def row; first and last are equal except in the range rows kArgs and
// kReservedRange, where both ends are included.
struct DefRow {
    RowKind kind;
    int first;
    int last;
    const char* name;
    DefType type;
    int extra;  // check code, or a reserved variable's size
};

#define QK_INT DefType::kInt
#define QK_STR DefType::kStr
#define QK_RAW DefType::kRaw
#define QK_NONE DefType::kNone
#define QK_REAL DefType::kReal
// Each row macro expands to one braced DefRow with a trailing comma, so the included file becomes
// the element list of kDefRows.
#define QK_COMMAND(slot, name) {RowKind::kCommand, slot, slot, name, DefType::kNone, 0},
#define QK_ARG(id, name, type, check) {RowKind::kArg, id, id, name, type, check},
#define QK_ARGS(first, last, prefix, type, check) {RowKind::kArgs, first, last, prefix, type, check},
#define QK_RESERVED(number, name, type, size) {RowKind::kReserved, number, number, name, type, size},
#define QK_RESERVED_RANGE(first, last, prefix, type, size) \
    {RowKind::kReservedRange, first, last, prefix, type, size},
#define QK_CRT_ERROR(number, text) {RowKind::kCrtError, number, number, text, DefType::kNone, 0},

constexpr DefRow kDefRows[] = {
#include "script/commands.def"
};

#undef QK_INT
#undef QK_STR
#undef QK_RAW
#undef QK_NONE
#undef QK_REAL
#undef QK_COMMAND
#undef QK_ARG
#undef QK_ARGS
#undef QK_RESERVED
#undef QK_RESERVED_RANGE
#undef QK_CRT_ERROR

// Code written for an argument's value type: int 0, str 1, raw 2, and 3 for both none and real.
uint8_t ArgumentValueType(DefType t) {
    switch (t) {
        case DefType::kInt: return 0;
        case DefType::kStr: return 1;
        case DefType::kRaw: return 2;
        default: return 3;
    }
}

// Code stored for a reserved variable: int 1, real 2, and 3 for every other type, so str, raw and
// none share it.
uint8_t VariableType(DefType t) {
    switch (t) {
        case DefType::kInt: return 1;
        case DefType::kReal: return 2;
        default: return 3;
    }
}

// Places the argument at index id, growing the list so that unlisted lower ids stay as unnamed
// gaps; an id outside 0 to 123 or one already named throws, and the check code keeps only its low
// 8 bits.
void AddArgument(CatalogCommand& cmd, int id, std::string name, const DefRow& row) {
    if (id < 0 || id > 123) throw std::logic_error("commands.def: argument id out of range in " + cmd.name);
    if (cmd.args.size() <= static_cast<size_t>(id)) cmd.args.resize(id + 1);
    CatalogArgument& arg = cmd.args[id];
    if (arg.named) throw std::logic_error("commands.def: argument id given twice in " + cmd.name);
    arg = {std::move(name), ArgumentValueType(row.type), static_cast<uint8_t>(row.extra), true, false};
}

// The arguments whose handler takes the variable element the expression names rather than its
// value: operands read from a variable, whole arrays, and the elements that receive results.
struct ReferenceArgument {
    const char* command;
    const char* argument;
};
constexpr ReferenceArgument kReferenceArguments[] = {
    {"layinfo", "result"},     {"clipget", "result"},     {"csvread", "result"},     {"csvcount", "result"},
    {"msgbox", "textresult"},  {"msgbox", "result"},      {"emote", "names"},        {"emote", "values"},
    {"fileinfo", "result"},    {"flashinfo", "result"},   {"textstyleinfo", "result"}, {"labelexists", "result"},
    {"load", "var"},           {"math", "result"},        {"camera", "a"},           {"camera", "b"},
    {"menuinfo", "result"},    {"movieinfo", "result"},   {"ogvinfo", "result"},     {"regread", "result"},
    {"save", "var"},           {"soundinfo", "result"},   {"scriptinfo", "result"},  {"taskinfo", "result"},
    {"loadlines", "result"},   {"varop", "a"},            {"varop", "b"},            {"varinfo", "a"},
    {"varinfo", "b"},          {"windowinfo", "result"},  {"jpganiminfo", "result"}, {"system", "result"},
    {"system", "n1"},          {"system", "n2"},          {"system", "n3"},          {"system", "n4"},
    {"system", "s1"},          {"system", "s2"},          {"system", "s3"},
};

// An unknown command gives slot -1, which FindArgument also answers with -1, so a missing command
// and a missing argument both end in the throw below.
void MarkReferenceArguments(CommandCatalog& catalog) {
    for (const ReferenceArgument& r : kReferenceArguments) {
        const int slot = catalog.FindCommand(r.command);
        const int id = catalog.FindArgument(slot, r.argument);
        if (id < 0) throw std::logic_error(std::string("no argument ") + r.argument + " of " + r.command);
        catalog.commands[slot].args[id].reference = true;
    }
}

// Walks the rows in order, attaching each argument row to the command row seen most recently, so a
// command must come before its arguments. The slot count is the size catalog.commands has when
// constructed, and every slot must get exactly one command row or a logic_error is thrown.
CommandCatalog BuildCatalog() {
    CommandCatalog catalog;
    CatalogCommand* current = nullptr;
    std::vector<bool> seen(catalog.commands.size(), false);
    for (const DefRow& row : kDefRows) {
        switch (row.kind) {
            case RowKind::kCommand:
                if (row.first < 0 || row.first >= static_cast<int>(catalog.commands.size()) || seen[row.first])
                    throw std::logic_error(std::string("commands.def: bad or repeated slot for ") + row.name);
                seen[row.first] = true;
                current = &catalog.commands[row.first];
                current->slot = row.first;
                current->name = row.name;
                break;
            case RowKind::kArg:
                if (!current) throw std::logic_error("commands.def: argument before any command");
                AddArgument(*current, row.first, row.name, row);
                break;
            case RowKind::kArgs:
                if (!current) throw std::logic_error("commands.def: argument before any command");
                // Range arguments are numbered from 1: first 4, last 6 with prefix n give n1, n2
                // and n3 at ids 4 to 6.
                for (int id = row.first; id <= row.last; ++id)
                    AddArgument(*current, id, row.name + std::to_string(id - row.first + 1), row);
                break;
            case RowKind::kReserved:
                catalog.reserved.push_back({static_cast<uint32_t>(row.first), row.name, VariableType(row.type),
                                            static_cast<uint32_t>(row.extra)});
                break;
            case RowKind::kReservedRange:
                // Reserved ranges are numbered from 0 instead: numbers 10 to 12 with prefix s give
                // s0, s1 and s2.
                for (int n = row.first; n <= row.last; ++n)
                    catalog.reserved.push_back({static_cast<uint32_t>(n), row.name + std::to_string(n - row.first),
                                                VariableType(row.type), static_cast<uint32_t>(row.extra)});
                break;
            case RowKind::kCrtError:
                // A repeated error number is not refused; the later row's text replaces the
                // earlier one.
                if (row.first < 0 || row.first >= static_cast<int>(catalog.crtErrorTexts.size()))
                    throw std::logic_error("commands.def: C error number out of range");
                catalog.crtErrorTexts[row.first] = row.name;
                break;
        }
    }
    for (size_t slot = 0; slot < seen.size(); ++slot)
        if (!seen[slot]) throw std::logic_error("commands.def: no row for slot " + std::to_string(slot));
    // Gaps get a placeholder name for the written table but keep named false, so FindArgument
    // never matches them.
    for (CatalogCommand& cmd : catalog.commands)
        for (size_t id = 0; id < cmd.args.size(); ++id)
            if (!cmd.args[id].named) cmd.args[id].name = "arg" + std::to_string(id);
    // Runs only after every command row is in place, because it looks commands and arguments up by
    // name.
    MarkReferenceArguments(catalog);
    return catalog;
}
}  // namespace

// Built once, on the first call; if BuildCatalog throws, the exception reaches that caller and the
// next call tries again.
const CommandCatalog& StandardCatalog() {
    static const CommandCatalog catalog = BuildCatalog();
    return catalog;
}

// Linear search by name, returning that command's slot, or -1 when no command has the name.
int CommandCatalog::FindCommand(std::string_view name) const {
    for (const CatalogCommand& cmd : commands)
        if (cmd.name == name) return cmd.slot;
    return -1;
}

// Returns the argument's index, or -1 for a bad slot or for a name that no named argument carries.
int CommandCatalog::FindArgument(int slot, std::string_view name) const {
    if (slot < 0 || slot >= static_cast<int>(commands.size())) return -1;
    const std::vector<CatalogArgument>& args = commands[slot].args;
    for (size_t id = 0; id < args.size(); ++id)
        if (args[id].named && args[id].name == name) return static_cast<int>(id);
    return -1;
}

// Lays out the QKCT tag, a zero word, the command count and another zero word; then for each
// command its name, argument count and each argument's name, value type and check code; then every
// C error text by index, and last the 256 key codes. The count byte fits because AddArgument keeps
// at most 124 arguments, and an unset error text is written as a lone zero byte.
std::vector<uint8_t> WriteCommandTableFile(const CommandCatalog& catalog, const std::array<uint8_t, 256>& keyCodes) {
    ByteWriter w;
    w.bytes("QKCT");
    w.u32(0);
    w.u32(static_cast<uint32_t>(catalog.commands.size()));
    w.u32(0);
    for (const CatalogCommand& cmd : catalog.commands) {
        w.cstring(cmd.name);
        w.u8(static_cast<uint8_t>(cmd.args.size()));
        for (const CatalogArgument& arg : cmd.args) {
            w.cstring(arg.name);
            w.u8(arg.valueType);
            w.u8(arg.checkCode);
        }
    }
    for (const std::string& text : catalog.crtErrorTexts) w.cstring(text);
    w.raw(keyCodes);
    return w.take();
}

}  // namespace qkasm
