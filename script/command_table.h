// The compiled command table qkbin\qkc.qkn: per command slot the command's name and, per argument
// id, the argument's name, value type and check code; 37 error texts of another C library, kept
// because the file holds them (reports take this system's own text for an error number); the
// key-code table. Names serve messages only: the handler a slot runs is fixed by the slot number.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr int kCommandSlotCount = 121;   // slots 0 to 120
constexpr int kArgumentIdCount = 124;    // argument ids 0 to 123
constexpr size_t kCrtErrorTextCount = 37;
constexpr size_t kKeyCodeCount = 256;

// Value types of an argument: how the argument fetch decodes it.
enum ArgValueType : uint8_t {
    kArgInteger = 0,
    kArgString = 1,
    kArgRaw = 2,   // the handler evaluates the expression itself
    kArgNone = 3,  // nothing is decoded (any value other than 0 to 2 means the same)
};

struct CommandArgumentRow {
    std::string name;
    uint8_t valueType = kArgNone;
    uint8_t checkCode = 0;  // 0 and codes above 28: no check
};

struct CommandRow {
    std::string name;
    std::vector<CommandArgumentRow> args;  // index = argument id
};

struct CommandTable {
    std::vector<CommandRow> rows;  // index = slot; at least 121 rows once loaded
    std::array<std::string, kCrtErrorTextCount> crtErrorTexts;
    std::array<uint8_t, kKeyCodeCount> keyCodes{};

    // Lookups that stay inside the table: a slot or an id outside it gives "", kArgNone and 0.
    std::string_view CommandName(int slot) const;
    std::string_view ArgumentName(int slot, int id) const;
    uint8_t ValueType(int slot, int id) const;
    uint8_t CheckCode(int slot, int id) const;
    size_t ArgumentCount(int slot) const;
};

extern CommandTable g_CommandTable;

constexpr const char kCommandTableFile[] = "qkbin\\qkc.qkn";

// Reads a qkc.qkn image into out. A file that is cut short, holds fewer than 121 commands or does not
// end its names is refused with a fatal 900000 report naming the file; returns 0 or -1.
int ParseCommandTable(std::span<const uint8_t> file, CommandTable& out);

// Reads qkbin\qkc.qkn into g_CommandTable, then binds the 121 command slots. 0 or -1.
int LoadCommandTable();
