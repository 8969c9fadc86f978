/*
 * Loads the command table image into memory and answers bounded lookups on it. ReadCommandTable
 * checks the command count stored at byte 8, then reads the rows from byte 16 with ReadCommandRow,
 * followed by the error texts and the key codes. ParseCommandTable reads into a scratch table and
 * moves it into out only when every read succeeded, so a refused file leaves out as it was.
 * LoadCommandTable reads the data file, parses it into g_CommandTable and only then binds the
 * command slots.
 */
#include "script/command_table.h"

#include <optional>

#include "core/base/byte_reader.h"
#include "script/command_slots.h"
#include "script/data_report.h"
#include "script/script_data_files.h"

// Filled by LoadCommandTable; before that, rows is empty and every lookup gives "", kArgNone or 0.
CommandTable g_CommandTable;

namespace {
// Header layout: the 32-bit count sits at byte 8 and the first row at byte 16; the bytes between
// are skipped.
constexpr size_t kCommandCountOffset = 8;
constexpr size_t kFirstCommandOffset = 16;

// Row layout: a NUL-ended name, a count byte, then per argument a NUL-ended name, a value type
// byte and a check code byte. A failure part-way leaves the row half filled, and the caller drops
// the whole table.
bool ReadCommandRow(ByteReader& r, CommandRow& row) {
    std::string_view name;
    uint8_t argCount = 0;
    if (!r.cstring(name) || !r.u8(argCount)) return false;
    row.name = name;
    // Sized from the count byte so that the argument id is the index; a count of 0 gives a command
    // without arguments.
    row.args.resize(argCount);
    for (CommandArgumentRow& arg : row.args) {
        std::string_view argName;
        if (!r.cstring(argName) || !r.u8(arg.valueType) || !r.u8(arg.checkCode)) return false;
        arg.name = argName;
    }
    return true;
}

bool ReadCommandTable(std::span<const uint8_t> file, CommandTable& out) {
    ByteReader r(file);
    uint32_t count = 0;
    if (!r.seek(kCommandCountOffset) || !r.u32(count) || !r.seek(kFirstCommandOffset)) return false;
    // Every slot a script may name needs its row; each row takes at least two bytes, so a count the
    // file cannot hold is refused before anything is allocated for it.
    if (count < kCommandSlotCount || count > r.remaining() / 2) return false;
    out.rows.assign(count, {});
    for (CommandRow& row : out.rows)
        if (!ReadCommandRow(r, row)) return false;
    // After the rows come exactly 37 NUL-ended texts and then 256 key-code bytes; nothing checks
    // that the file ends there.
    for (std::string& text : out.crtErrorTexts) {
        std::string_view t;
        if (!r.cstring(t)) return false;
        text = t;
    }
    return r.copy(out.keyCodes.data(), out.keyCodes.size());
}
}  // namespace

std::string_view CommandTable::CommandName(int slot) const {
    if (slot < 0 || static_cast<size_t>(slot) >= rows.size()) return {};
    return rows[slot].name;
}

std::string_view CommandTable::ArgumentName(int slot, int id) const {
    // ArgumentCount gives 0 for a slot outside the table, so this one test also keeps rows[slot]
    // from being indexed with a bad slot.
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

int ParseCommandTable(std::span<const uint8_t> file, CommandTable& out) {
    CommandTable table;
    if (!ReadCommandTable(file, table)) {
        ReportMalformedData(kCommandTableFile);
        return -1;
    }
    // Reached only after a complete read, so a malformed file never replaces a table already
    // loaded.
    out = std::move(table);
    return 0;
}

int LoadCommandTable() {
    std::optional<std::vector<uint8_t>> file = ReadScriptDataFile(kCommandTableFile, true);
    if (!file) return -1;
    if (ParseCommandTable(*file, g_CommandTable) != 0) return -1;
    // Binding runs only once the new table is in place; a missing or refused file returns before
    // it.
    BindCommandSlots();
    return 0;
}
