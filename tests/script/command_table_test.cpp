/*
 * Tests how a command table is parsed from bytes and then queried. A hand-built image has a count
 * at offset 8, command records from offset 16, 37 error texts and 256 key codes. It is parsed into
 * a CommandTable and read back through the name, argument, type and check-code lookups. Lookups
 * out of range give empty or zero results. Short or truncated images are refused with -1 and fatal
 * error 900000, and the table is left as it was. A real assembled game is loaded and compared row
 * by row with the standard catalogue and the bound handlers.
 */
#include <gtest/gtest.h>

#include "script/command_table.h"
#include "script_test_support.h"

namespace {
using script_test::Bytes;
using script_test::LastErrorCode;

class CommandTableTest : public script_test::ScriptStateTest {};

// qkc.qkn written field by field: count at 8, records from 16, 37 texts, 256 key codes.
Bytes HandWrittenCommandTable(uint32_t commandCount) {
    Bytes b;
    // Eight zero bytes, then the u32 count at offset 8, then four zeros, so the first record
    // starts at offset 16.
    b.zeros(8).u32(commandCount).zeros(4);
    for (uint32_t slot = 0; slot < commandCount; ++slot) {
        // Only slot 1 gets arguments. Each argument is a name, a value-type byte and a check-code
        // byte, and every other slot has an argument count of 0.
        if (slot == 1) {
            b.cstr("lay").u8(2);
            b.cstr("name").u8(1).u8(0);
            b.cstr("opacity").u8(0).u8(12);
        } else {
            b.cstr("c" + std::to_string(slot)).u8(0);
        }
    }
    for (int e = 0; e < 37; ++e) b.cstr("e" + std::to_string(e));
    // The key codes run downward (255-k), so keyCodes[0] is 255 and keyCodes[255] is 0, and an
    // off-by-one read would show.
    for (int k = 0; k < 256; ++k) b.u8(static_cast<uint8_t>(255 - k));
    return b;
}

TEST_F(CommandTableTest, HandWrittenTableGivesNamesTypesChecksTextsAndKeys) {
    CommandTable table;
    // 121 commands is the smallest count accepted; the malformed cases below show 120 being
    // refused.
    ASSERT_EQ(ParseCommandTable(HandWrittenCommandTable(121).data, table), 0);
    ASSERT_EQ(table.rows.size(), 121u);
    EXPECT_EQ(table.CommandName(0), "c0");
    EXPECT_EQ(table.CommandName(1), "lay");
    EXPECT_EQ(table.CommandName(120), "c120");
    EXPECT_EQ(table.ArgumentCount(1), 2u);
    EXPECT_EQ(table.ArgumentName(1, 0), "name");
    EXPECT_EQ(table.ValueType(1, 0), kArgString);
    EXPECT_EQ(table.ArgumentName(1, 1), "opacity");
    EXPECT_EQ(table.ValueType(1, 1), kArgInteger);
    EXPECT_EQ(table.CheckCode(1, 1), 12);
    EXPECT_EQ(table.crtErrorTexts[0], "e0");
    EXPECT_EQ(table.crtErrorTexts[36], "e36");
    EXPECT_EQ(table.keyCodes[0], 255);
    EXPECT_EQ(table.keyCodes[255], 0);
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(CommandTableTest, LookupsOutsideTheTableGiveNothing) {
    CommandTable table;
    ASSERT_EQ(ParseCommandTable(HandWrittenCommandTable(121).data, table), 0);
    EXPECT_EQ(table.CommandName(121), "");
    EXPECT_EQ(table.CommandName(-1), "");
    EXPECT_EQ(table.ArgumentName(1, 2), "");
    EXPECT_EQ(table.ValueType(1, 2), kArgNone);  // an id past the row decodes nothing
    // Slot 0 was written with no arguments, so even id 0 gives kArgNone.
    EXPECT_EQ(table.ValueType(0, 0), kArgNone);
    EXPECT_EQ(table.CheckCode(1, 99), 0);
    EXPECT_EQ(table.ArgumentCount(500), 0u);
}

TEST_F(CommandTableTest, MalformedTablesAreRefusedWith900000) {
    const std::vector<uint8_t> good = HandWrittenCommandTable(121).data;
    // The key codes are the last 256 bytes, so this is the offset where the error texts end.
    const size_t keyTable = good.size() - 256;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"fewer than 121 commands", HandWrittenCommandTable(120).data},
        {"count beyond the file", Bytes().zeros(8).u32(0xFFFFFFFF).zeros(64).data},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"cut inside a command name", std::vector<uint8_t>(good.begin(), good.begin() + 17)},
        {"cut inside the error texts", std::vector<uint8_t>(good.begin(), good.begin() + keyTable - 3)},
        {"cut inside the key codes", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    // Cut at 10, the file ends inside the count field. Cut at 17, it ends one byte into the name
    // "c0".
    for (const Case& c : cases) {
        // The error state is reset per case so that LastErrorCode and LastErrorFatal describe only
        // this parse.
        script_test::ResetScriptState();
        CommandTable table;
        // The table is pre-sized to 3 rows so the test can show that a refused parse does not
        // touch its output.
        table.rows.resize(3);
        EXPECT_EQ(ParseCommandTable(c.bytes, table), -1) << c.what;
        EXPECT_EQ(LastErrorCode(), 900000) << c.what;
        EXPECT_TRUE(script_test::LastErrorFatal()) << c.what;
        EXPECT_EQ(table.rows.size(), 3u) << c.what << ": a refused file leaves the table as it was";
    }
}

TEST_F(CommandTableTest, AssembledTableHoldsEveryCatalogueRowAndBindsTheSlots) {
    script_test::TempGame game;
    game.Assemble(".script main.txt\n*SYSTEM_START\nnop\n");
    // LoadCommandTable reads the table of the game just assembled and fills g_CommandTable and
    // g_CommandHandlers.
    ASSERT_EQ(LoadCommandTable(), 0);
    const qkasm::CommandCatalog& catalog = qkasm::StandardCatalog();
    ASSERT_EQ(g_CommandTable.rows.size(), 121u);
    for (int slot = 0; slot < 121; ++slot) {
        const qkasm::CatalogCommand& row = catalog.commands[slot];
        EXPECT_EQ(g_CommandTable.CommandName(slot), row.name);
        ASSERT_EQ(g_CommandTable.ArgumentCount(slot), row.args.size()) << row.name;
        for (size_t id = 0; id < row.args.size(); ++id) {
            EXPECT_EQ(g_CommandTable.ArgumentName(slot, static_cast<int>(id)), row.args[id].name);
            EXPECT_EQ(g_CommandTable.ValueType(slot, static_cast<int>(id)), row.args[id].valueType);
            EXPECT_EQ(g_CommandTable.CheckCode(slot, static_cast<int>(id)), row.args[id].checkCode);
        }
    }
    // Index 2 holds the usual C runtime message for error number 2 (ENOENT).
    EXPECT_EQ(g_CommandTable.crtErrorTexts[2], "No such file or directory");
    EXPECT_EQ(g_CommandTable.keyCodes[65], 65);
    EXPECT_EQ(g_CommandHandlers[0], &CmdNoOp);
    EXPECT_EQ(g_CommandHandlers[14], &CmdSetCommandSwitches);
    // Slot 16 has no handler of its own and points at CmdUnbound.
    EXPECT_EQ(g_CommandHandlers[16], &CmdUnbound);
}
}  // namespace
