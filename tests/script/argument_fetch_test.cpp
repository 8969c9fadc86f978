/*
 * Tests how command arguments are checked and fetched: CheckArgValue against each check code's
 * bounds, FetchArgsOf decoding one command's argument records from a built script into the shared
 * g_CommandArgs, the error texts a failed check reports, and the assignment-operator helpers.
 * Before each fetch test the fixture sets up global state: error reporting, the quit flag, the
 * interpreter, an error-text image whose formats echo every argument, a variable table holding
 * integer array 1000 and string 1001, and a host whose main window size comes from two globals.
 * Each test writes its command row with SetRow, installs a script and fetches; TearDown resets all
 * of it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "script/argument_fetch.h"
#include "script/task_scheduler.h"
#include "tests/script/script_builder.h"

namespace {
// The int64_t limits, used as the open ends of unbounded check codes and as overflow operands.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// The command-table slot each fetch test writes its row into and fetches from.
constexpr int kSlot = 120;

// A qke.qkn image whose texts show every argument a check report passes.
std::vector<uint8_t> CheckTexts() {
    const std::vector<std::pair<int32_t, std::string>> pairs = {
        {101000, "range %s %s %d %d %d"}, {101010, "min %s %s %d %d"}, {101020, "colour-or-none %s %s %d"},
        {101030, "colour %s %s %d"},      {101210, "above %s %s %d %d"}, {101220, "negative %s %s %d"},
    };
    // A 16-byte header, zero except byte 8, which holds the pair count; one byte is enough for
    // these six pairs.
    std::vector<uint8_t> f(16, 0);
    f[8] = static_cast<uint8_t>(pairs.size());
    for (const auto& [code, text] : pairs) {
        // Each code is written little-endian: 101000 is 0x00018A88, written as 0x88, 0x8A, 0x01,
        // 0x00, then its text and a terminating 0.
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i)));
        f.insert(f.end(), text.begin(), text.end());
        f.push_back(0);
    }
    return f;
}

// Sizes the row list to the full slot count each time (rows already there stay), then replaces one
// slot. An argument's id is its index in args, and each entry gives a name, a value type and a
// check code.
void SetRow(int slot, std::string name, std::vector<CommandArgumentRow> args) {
    g_CommandTable.rows.resize(kCommandSlotCount);
    g_CommandTable.rows[slot] = {std::move(name), std::move(args)};
}

// The size the host callback reports. Codes 26 and 27 take their upper bounds from it, so 640 x
// 480 gives 0 to 639 and 0 to 479. TearDown does not reset these, so a test that changes one must
// set it back.
int32_t g_WindowWidth = 640, g_WindowHeight = 480;
void TestWindowSize(int32_t& w, int32_t& h) {
    w = g_WindowWidth;
    h = g_WindowHeight;
}

class ArgumentFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorReporting();
        g_QuitFlag.store(0);
        InitInterpreter();
        SetErrorLocationProvider(nullptr);
        // Installed before any fetch, so a failed check formats its report with the names and
        // bounds the tests compare.
        SetErrorTextFile(CheckTexts());
        ResetVariableTable(1100);
        // An integer array of 4 elements; element 2 is set to 77 for the expressions that name it.
        VarDeclare(1000, kVarInt, 1, {4});
        VarSetNumber(1000, 2, 77);
        VarDeclare(1001, kVarString, 0, {});
        InterpreterHost host;
        host.mainWindowSize = TestWindowSize;
        SetInterpreterHost(host);
    }
    void TearDown() override {
        // Undoes SetUp and every SetRow: an empty host, a fresh command table, no scripts or
        // texts, and a cleared variable table.
        SetInterpreterHost({});
        g_CommandTable = CommandTable();
        ClearScripts();
        ClearErrorTexts();
        ResetVariableTable(-1);
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }
    // Text of the most recent report, or an empty string when none was made.
    std::string LastText() {
        const auto r = GetErrorReports();
        return r.empty() ? "" : r.back().text;
    }
};

TEST(ArgumentChecks, EveryCodeAtItsBounds) {
    // For each code: the smallest and largest values accepted, and the error returned just below
    // and just above them; 0 means the value is accepted.
    struct Bounds {
        uint8_t code;
        int64_t min, max;
        ErrorCode below, above;
    };
    const Bounds table[] = {
        {1, 0, kMax, 101010, 0},     {2, 1, kMax, 101010, 0},     {3, 0, 1, 101000, 101000},
        {4, 0, 2, 101000, 101000},   {5, 0, 3, 101000, 101000},   {6, 1, 3, 101000, 101000},
        {7, 0, 4, 101000, 101000},   {8, 0, 8, 101000, 101000},   {9, 1, 8, 101000, 101000},
        {10, 0, 15, 101000, 101000}, {11, 0, 18, 101000, 101000}, {12, 0, 256, 101000, 101000},
        {13, 1, 256, 101000, 101000}, {14, 0, 512, 101000, 101000}, {15, 0, 1024, 101000, 101000},
        {16, 1, 1024, 101000, 101000}, {17, 128, 1024, 101000, 101000}, {18, 0, 2048, 101000, 101000},
        {19, 1, 2048, 101000, 101000}, {20, 0, 8192, 101000, 101000}, {21, 1, 8192, 101000, 101000},
        {22, 16, 8192, 101000, 101000}, {23, 128, 8192, 101000, 101000},
        {24, -1, 16777215, 101020, 101020}, {25, 0, 16777215, 101030, 101030},
        {26, 0, 799, 101000, 101000}, {27, 0, 599, 101000, 101000}, {28, 0, 3, 101220, 101210},
    };
    for (const Bounds& b : table) {
        SCOPED_TRACE(static_cast<int>(b.code));
        // The last two arguments are the width and height for codes 26 and 27; with 800 x 600
        // their bounds are 0 to 799 and 0 to 599.
        EXPECT_EQ(CheckArgValue(b.code, b.min - 1, 800, 600), b.below);
        EXPECT_EQ(CheckArgValue(b.code, b.min, 800, 600), 0);
        EXPECT_EQ(CheckArgValue(b.code, b.max, 800, 600), 0);
        // A kMax upper end has nothing above it, and kMax + 1 would overflow int64_t, so that
        // check is skipped.
        if (b.max != kMax) {
            EXPECT_EQ(CheckArgValue(b.code, b.max + 1, 800, 600), b.above);
        }
    }
    // Codes 3 to 27 read the low 32 bits; 1, 2 and 28 all 64.
    EXPECT_EQ(CheckArgValue(3, (int64_t(1) << 32) + 3, 800, 600), 101000);
    EXPECT_EQ(CheckArgValue(3, (int64_t(1) << 32) + 1, 800, 600), 0);
    EXPECT_EQ(CheckArgValue(12, int64_t(1) << 32, 800, 600), 0);
    EXPECT_EQ(CheckArgValue(1, int64_t(1) << 32, 800, 600), 0);
    EXPECT_EQ(CheckArgValue(1, kMin, 800, 600), 101010);
    EXPECT_EQ(CheckArgValue(28, (int64_t(1) << 32) + 1, 800, 600), 101210);
    // -1 is a colour-or-none, not a colour; so is 0xFFFFFFFF in the low 32 bits.
    EXPECT_EQ(CheckArgValue(24, -1, 800, 600), 0);
    EXPECT_EQ(CheckArgValue(25, -1, 800, 600), 101030);
    EXPECT_EQ(CheckArgValue(24, 0xFFFFFFFFll, 800, 600), 0);
    // No check: code 0 and codes above 28.
    for (uint8_t code : {0, 29, 255}) EXPECT_EQ(CheckArgValue(code, kMin, 800, 600), 0);
}

TEST_F(ArgumentFetchTest, DecodesByValueType) {
    // Ids 0 to 5 in row order; id 3 carries check code 3, which accepts 0 to 1 in the low 32 bits,
    // and id 4 has value type kArgNone.
    SetRow(kSlot, "cmd",
           {{"count", kArgInteger, 0}, {"name", kArgString, 0}, {"expr", kArgRaw, 0}, {"flag", kArgInteger, 3},
            {"skip", kArgNone, 0}, {"target", kArgInteger, 0}});
    // Kept so it can be compared with the bytes the raw argument hands back.
    const Expr raw = Expr().F(1.5).B(2).Op('*');
    LoadedScript* s = InstallScript(
        0, "main.txt",
        BuildScript({{nullptr,
                      {{5, Expr().V(1000, '`').B(2).Close()},
                       {1, Expr().M("ab").H(1000).Op('s').Op('+')},
                       {0, Expr().B(7).B(2).Op('/'), 2},
                       {2, raw},
                       {3, Expr().L((int64_t(1) << 32) + 1)},
                       {4, Expr().Op('X')}}}}));
    ASSERT_EQ(FetchArgsOf(kSlot, *s, 0, false), 0);
    const CommandArgSlots& a = g_CommandArgs;
    // map[id] holds the 1-based position of that id's record in the command, or 0 when the id is
    // absent. The records come in the order 5, 1, 0, 2, 3, 4, so id 5 maps to 1 and id 2 to 4.
    EXPECT_EQ(a.count, 6);
    EXPECT_EQ(a.map[5], 1);
    EXPECT_EQ(a.map[1], 2);
    EXPECT_EQ(a.map[0], 3);
    EXPECT_EQ(a.map[2], 4);
    EXPECT_EQ(a.map[6], 0);
    EXPECT_FALSE(a.Present(6));
    // Integer of kind 2: real arithmetic, truncated.
    EXPECT_EQ(a.Value(0), 3);
    EXPECT_EQ(a.Value(1), 0);  // a text position carries no number
    // The text joins "ab" with variable 1000 converted to text, which reads as 0 here.
    EXPECT_EQ(a.Text(1), "ab0");
    // A raw argument is handed over unevaluated.
    EXPECT_EQ(std::vector<uint8_t>(a.Raw(2).begin(), a.Raw(2).end()), raw.bytes());
    // Check code 3 reads the low 32 bits; the value keeps all 64.
    EXPECT_EQ(a.Value(3), (int64_t(1) << 32) + 1);
    // An argument whose value type decodes nothing is present but never evaluated (its 'X' would fail).
    EXPECT_TRUE(a.Present(4));
    // The target keeps the reference the expression named.
    const ArgPosition* target = a.Find(5);
    ASSERT_NE(target, nullptr);
    // element is the index the V expression gave, 2, and value is the reference to that element of
    // variable 1000.
    EXPECT_EQ(target->variable, 1000u);
    EXPECT_EQ(target->element, 2);
    EXPECT_EQ(target->value, VarElementRef(1000, 2));
    // A position keeps the variable its expression read, even when the result is text; a constant
    // expression leaves kNoVariable.
    EXPECT_EQ(a.Find(1)->variable, 1000u);
    EXPECT_EQ(a.Find(0)->variable, kNoVariable);
}

TEST_F(ArgumentFetchTest, PositionsDoNotCarryAnEarlierCommand) {
    // Check code 2 rejects 0, since its minimum is 1 in the bounds table, so a stale 0 checked
    // against the text or raw position would make the second fetch fail.
    SetRow(kSlot, "cmd", {{"target", kArgInteger, 0}, {"name", kArgString, 2}, {"raw", kArgRaw, 2}});
    // Three commands in one script, fetched by index 0, 1 and 2 into the same global
    // g_CommandArgs; the third has no records.
    LoadedScript* s = InstallScript(0, "main.txt",
                                    BuildScript({{nullptr, {{0, Expr().H(1000, '`')}, {1, Expr().B(0)}, {2, Expr().B(0)}}},
                                                 {nullptr, {{1, Expr().M("x")}, {2, Expr().B(0)}, {0, Expr().B(9)}}},
                                                 {nullptr, {}}}));
    ASSERT_EQ(FetchArgsOf(kSlot, *s, 0, false), 0);
    EXPECT_EQ(g_CommandArgs.Find(0)->variable, 1000u);
    // The next command's positions 1 and 2 are a text and a raw argument with check code 2: they hold
    // no number, and the 0 of the earlier integer is not checked against them.
    ASSERT_EQ(FetchArgsOf(kSlot, *s, 1, false), 0);
    EXPECT_EQ(g_CommandArgs.positions[1].value, 0);
    EXPECT_EQ(g_CommandArgs.positions[1].Text(), "x");
    EXPECT_EQ(g_CommandArgs.positions[2].value, 0);
    // A result argument without a variable names none (not the earlier command's).
    EXPECT_EQ(g_CommandArgs.Find(0)->variable, kNoVariable);
    EXPECT_EQ(g_CommandArgs.Value(0), 9);
    // No records: nothing present.
    ASSERT_EQ(FetchArgsOf(kSlot, *s, 2, false), 0);
    EXPECT_EQ(g_CommandArgs.count, 0);
    for (int id = 0; id < kArgumentIdCount; ++id) EXPECT_FALSE(g_CommandArgs.Present(id));
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(ArgumentFetchTest, CheckFailureReportsNamesAndBounds) {
    // Check code 12 accepts 0 to 256, so the 257 below fails it.
    SetRow(kSlot, "layer", {{"first", kArgInteger, 0}, {"opacity", kArgInteger, 12}, {"last", kArgInteger, 0}});
    LoadedScript* s = InstallScript(
        0, "main.txt", BuildScript({{nullptr, {{0, Expr().B(1)}, {1, Expr().W(257)}, {2, Expr().B(5)}}}}));
    // A failed check returns -1, reports the range text with the command name, the argument name,
    // the value and both bounds, and sets the quit flag to 1.
    EXPECT_EQ(FetchArgsOf(kSlot, *s, 0, false), -1);
    EXPECT_EQ(LastText(), "range layer opacity 257 0 256");
    EXPECT_EQ(g_QuitFlag.load(), 1);
    // Decoded positions keep their values; later ones stay undecoded (not even mapped).
    EXPECT_EQ(g_CommandArgs.Value(0), 1);
    EXPECT_EQ(g_CommandArgs.Value(1), 257);
    EXPECT_FALSE(g_CommandArgs.Present(2));

    struct Report {
        uint8_t code;
        Expr value;
        const char* text;
    };
    // Each report uses its code's text from CheckTexts: range and above show both bounds, min
    // shows the minimum, and the others show only the value. Codes 26 and 27 take 639 and 479 from
    // the 640 x 480 window.
    const Report reports[] = {
        {2, Expr().B(0), "min layer opacity 0 1"},
        {24, Expr().I(16777216), "colour-or-none layer opacity 16777216"},
        {25, Expr().B(-1), "colour layer opacity -1"},
        {28, Expr().B(4), "above layer opacity 4 3"},
        {28, Expr().B(-1), "negative layer opacity -1"},
        {26, Expr().W(640), "range layer opacity 640 0 639"},
        {27, Expr().W(480), "range layer opacity 480 0 479"},
    };
    for (const Report& r : reports) {
        SCOPED_TRACE(r.text);
        // Cleared each round, so LastText reads only this round's report.
        ResetErrorReporting();
        SetRow(kSlot, "layer", {{"first", kArgInteger, 0}, {"opacity", kArgInteger, r.code}});
        s = InstallScript(0, "main.txt", BuildScript({{nullptr, {{1, r.value}}}}));
        EXPECT_EQ(FetchArgsOf(kSlot, *s, 0, false), -1);
        EXPECT_EQ(LastText(), r.text);
    }
    // Codes 26 and 27 follow the main window's current size.
    g_WindowWidth = 1280;
    ResetErrorReporting();
    SetRow(kSlot, "layer", {{"first", kArgInteger, 0}, {"x", kArgInteger, 26}});
    s = InstallScript(0, "main.txt", BuildScript({{nullptr, {{1, Expr().W(640)}}}}));
    EXPECT_EQ(FetchArgsOf(kSlot, *s, 0, false), 0);
    g_WindowWidth = 640;
}

TEST_F(ArgumentFetchTest, FailedEvaluationFailsTheFetch) {
    SetRow(kSlot, "cmd", {{"a", kArgInteger, 0}, {"b", kArgString, 0}});
    // An unknown operator, text joined to a number, and variable 1101, which was never declared.
    for (const Expr& bad : {Expr().B(1).Op('X'), Expr().M("a").B(1).Op('+'), Expr().H(1101)}) {
        ResetErrorReporting();
        // The bad record comes first, so the fetch fails before it reaches id 0's record; that
        // position must not hold the value 1.
        LoadedScript* s = InstallScript(0, "main.txt", BuildScript({{nullptr, {{1, bad}, {0, Expr().B(1)}}}}));
        EXPECT_EQ(FetchArgsOf(kSlot, *s, 0, false), -1);
        EXPECT_EQ(GetErrorReports().size(), 1u);
        EXPECT_FALSE(g_CommandArgs.Present(0) && g_CommandArgs.Value(0) == 1);
    }
    // A record whose expression lies outside the data area.
    ResetErrorReporting();
    LoadedScript* s = InstallScript(0, "main.txt", BuildScript({{nullptr, {{0, Expr().B(1)}}}}));
    // Set after building, so the record claims 100 bytes where the builder wrote one short
    // expression.
    s->args[0].length = 100;
    EXPECT_EQ(FetchArgsOf(kSlot, *s, 0, false), -1);
    EXPECT_EQ(GetErrorReports().at(0).code, 900030);
}

TEST_F(ArgumentFetchTest, TooManyRecords) {
    SetRow(kSlot, "cmd", {{"a", kArgInteger, 0}});
    // One record more than kMaxArgPositions, all for id 0, fails with 900000; dropping one leaves
    // exactly the limit, which succeeds.
    std::vector<TestArg> args(kMaxArgPositions + 1, TestArg{0, Expr().B(1)});
    LoadedScript* s = InstallScript(0, "main.txt", BuildScript({{nullptr, args}}));
    EXPECT_EQ(FetchArgsOf(kSlot, *s, 0, false), -1);
    EXPECT_EQ(GetErrorReports().at(0).code, 900000);
    args.pop_back();
    s = InstallScript(0, "main.txt", BuildScript({{nullptr, args}}));
    EXPECT_EQ(FetchArgsOf(kSlot, *s, 0, false), 0);
    EXPECT_EQ(g_CommandArgs.count, kMaxArgPositions);
    EXPECT_EQ(g_CommandArgs.map[0], kMaxArgPositions);  // the last record of an id wins
}

TEST_F(ArgumentFetchTest, CallVariantEvaluatesTextsInModeThree) {
    // Slot 43 is the call command here. With the last argument true, FetchArgsOf evaluates texts
    // in mode 3, where 7 / 2 gives the integer 3, so the text is L3.
    SetRow(43, "call", {{"label", kArgString, 0}, {"i1", kArgInteger, 0}});
    // The label record's kind byte holds part of a resolved label index, not an expression kind.
    LoadedScript* s = InstallScript(
        0, "main.txt", BuildScript({{nullptr, {{0, Expr().M("L").B(7).B(2).Op('/').Op('s').Op('+'), 0x34, 0x12}}}}));
    ASSERT_EQ(FetchArgsOf(43, *s, 0, true), 0);
    EXPECT_EQ(g_CommandArgs.Text(0), "L3");
    // The plain fetch would take kind 0x34 as kind 1 too; kind 4 would give real arithmetic.
    s->args[0].kind = 4;
    ASSERT_EQ(FetchArgsOf(43, *s, 0, false), 0);
    EXPECT_EQ(g_CommandArgs.Text(0), "L3.500000");
    ASSERT_EQ(FetchArgsOf(43, *s, 0, true), 0);
    EXPECT_EQ(g_CommandArgs.Text(0), "L3");
}

TEST(AssignOps, Helpers) {
    // Per case: the operator, the current value and operand, and what each helper returns.
    struct Case {
        uint8_t op;
        int64_t current, operand;
        int64_t plain, clamped, floored;  // clamped to [0, 100], floored at 0
    };
    // The rows show the op codes: 0 assigns, 1 adds, 2 subtracts, 3 multiplies, 4 divides, and 5
    // or more leave the value as it is. In these rows the clamp bounds += only at the top, -= only
    // at the bottom, *= at both ends, and assignment at neither; the floor of 0 holds for -=, *=
    // and /= but not for +=. kMax + 1 wraps to kMin in all three helpers, while kMin / -1 and kMin
    // * -1 give kMin plain and 0 when bounded at 0.
    const Case cases[] = {
        {0, 50, 300, 300, 300, 300},
        {0, 50, -7, -7, -7, -7},
        {1, 50, 60, 110, 100, 110},
        {1, 50, -80, -30, -30, -30},  // += has no lower bound
        {2, 50, 60, -10, 0, 0},
        {2, 50, -80, 130, 130, 130},  // -= has no upper bound
        {3, 50, 3, 150, 100, 150},
        {3, 50, -1, -50, 0, 0},
        {4, 50, 0, 50, 50, 50},       // /= 0 keeps the value in all three
        {4, 50, -5, -10, 0, 0},
        {4, 50, 4, 12, 12, 12},
        {5, 50, 9, 50, 50, 50},
        {255, 50, 9, 50, 50, 50},
        {1, kMax, 1, kMin, kMin, kMin},
        {4, kMin, -1, kMin, 0, 0},
        {3, kMin, -1, kMin, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.op) << " " << c.current << " " << c.operand);
        EXPECT_EQ(ApplyAssignOp(c.op, c.current, c.operand), c.plain);
        EXPECT_EQ(ApplyAssignOpClamped(c.op, c.current, c.operand, 0, 100), c.clamped);
        EXPECT_EQ(ApplyAssignOpFloor(c.op, c.current, c.operand, 0), c.floored);
    }
}
}  // namespace
