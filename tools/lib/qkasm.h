// qkasm: the script-table assembler that stands in for the external script compiler. It reads a
// readable text form (see tools/qkasm/README.md) and writes exactly the bytes the engine's loaders
// read: qkc.qkn, qkt.qkn, qkt_list.qkn, the bodies qkt%05d.qkn, qkl.qkn, qkv.qkn, qkcfg.qkn and
// qke.qkn. The command rows and the standard reserved variables come from script/commands.def.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qkasm {

// ----- The command catalogue (script/commands.def) -----

struct CatalogArgument {
    std::string name;
    uint8_t valueType = 3;  // 0 integer, 1 string, 2 raw, 3 nothing decoded
    uint8_t checkCode = 0;
    bool named = false;     // false: an id the row skips, written as "argN" of type 3
    // The command takes the variable element the expression names (reads its value or array, or
    // stores a result there), not the expression's value: a constant there names nothing.
    bool reference = false;
};

struct CatalogCommand {
    int slot = 0;
    std::string name;
    std::vector<CatalogArgument> args;  // index = argument id
};

struct ReservedVariable {
    uint32_t number = 0;
    std::string name;
    uint8_t type = 1;   // 1 integer, 2 real, 3 string
    uint32_t size = 0;  // 0: a single element, else one dimension of that size
};

struct CommandCatalog {
    std::array<CatalogCommand, 121> commands;
    std::vector<ReservedVariable> reserved;
    std::array<std::string, 37> crtErrorTexts;

    int FindCommand(std::string_view name) const;                // slot, or -1
    int FindArgument(int slot, std::string_view name) const;     // argument id, or -1
};

const CommandCatalog& StandardCatalog();

// qkc.qkn from a catalogue and a key-code table.
std::vector<uint8_t> WriteCommandTableFile(const CommandCatalog& catalog, const std::array<uint8_t, 256>& keyCodes);

// ----- Expressions -----

enum class ValueType { kInt, kReal, kString };

struct VariableSymbol {
    uint32_t number = 0;
    uint8_t type = 1;  // 1 integer, 2 real, 3 string
};

// Names the expression compiler can resolve. Unknown names are errors.
using SymbolLookup = const VariableSymbol* (*)(const void* context, std::string_view name);

struct CompiledExpression {
    std::vector<uint8_t> bytes;  // postfix tokens: opcode, u16 payload length, payload
    ValueType type = ValueType::kInt;
    uint8_t kind = 1;            // 1 integer, 2 real, 3 string (integer arithmetic), 4 string (real)
};

// Compiles one infix expression. Returns false with a message in error.
bool CompileExpression(std::string_view text, SymbolLookup lookup, const void* context, CompiledExpression& out,
                       std::string& error);

// The M token payload of a text: a delimiter, the text with "\", line feed and tab escaped, the
// delimiter again. False when no delimiter is free or the text ends inside a two-byte character.
bool EncodeLiteralPayload(std::string_view text, std::vector<uint8_t>& payload);

// ----- Assembling -----

// The texts written into qke.qkn for every error code the engine raises without a built-in text
// (ASCII English). A `.error` line of the source replaces the text of its code; the source's lines
// come first in the file, the defaults for the other codes after them.
struct DefaultErrorText {
    int32_t code;
    const char* text;
};
std::span<const DefaultErrorText> DefaultErrorTexts();

struct SourceFile {
    std::string name;  // for messages
    std::string text;  // Shift-JIS bytes
};

struct Diagnostic {
    std::string file;
    int line = 0;
    std::string message;
};

struct AssembledGame {
    std::map<std::string, std::vector<uint8_t>> files;  // by file name inside qkbin ("qkc.qkn")
};

// Assembles the sources (read in order as one text). Returns false and fills errors on any error.
bool Assemble(std::span<const SourceFile> sources, AssembledGame& out, std::vector<Diagnostic>& errors);
// One text; on failure error holds the diagnostics, one per line.
bool AssembleText(std::string_view text, AssembledGame& out, std::string* error = nullptr);

// Writes every file into <gameFolder>/qkbin/, creating the folders. False with a message on failure.
bool WriteGameFolder(const AssembledGame& game, const std::filesystem::path& gameFolder, std::string* error = nullptr);

std::string FormatDiagnostics(std::span<const Diagnostic> errors);

}  // namespace qkasm
