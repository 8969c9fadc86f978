// Script bodies: descrambling, the checks on every count and offset, label pre-resolution, lazy
// loading, and the command slots.
#include <gtest/gtest.h>

#include <map>

#include "core/base/hash.h"
#include "script/script_key.h"
#include "script_test_support.h"

namespace {
using script_test::Bytes;
using script_test::LastErrorCode;

// Adds nothing to ScriptStateTest; LoadScriptTest derives from it, and the command-slot tests use
// it directly.
class ScriptBodyTest : public script_test::ScriptStateTest {};

// One argument record as BodyFile writes it: four bytes (id, unused, kind, op), then length and
// offset, 12 bytes in all. The default kind 1 makes a default Record an expression record, which
// the parser bounds by the data area; kind 3 records, like SmallBody's text, are bounded too.
struct Record {
    uint8_t id = 0, unused = 0, kind = 1, op = 0;
    uint32_t length = 0, offset = 0;
};
// One command entry. Slot, record count and signature go to the command section, line goes to the
// line table and records go to the argument section. When countOverride is 0 or more, it is
// written as the record count instead of records.size(), so an entry can claim records that are
// not there.
struct Command {
    uint8_t slot = 0;
    std::vector<Record> records;
    uint16_t signature = 0;
    uint32_t line = 0;
    int countOverride = -1;
};

struct PlainBody {
    std::vector<Command> commands;
    std::vector<uint8_t> data;
    // Zero bytes appended to the argument section after the last record.
    size_t spareArgumentBytes = 0;
    // Header fields, when they are to differ from what the sections hold.
    std::optional<uint32_t> commandCount, commandBytes, argumentBytes, dataBytes, lineBytes;
};

// The key as the sections are XORed with it: most significant byte first.
std::array<uint8_t, 4> TestKey() {
    // Shifting by 24, 16, 8 and 0 and truncating to a byte gives the key's bytes from the top
    // down; ScriptKeyBytes must return this same array, as the first test checks.
    return {static_cast<uint8_t>(kScriptKey >> 24), static_cast<uint8_t>(kScriptKey >> 16),
            static_cast<uint8_t>(kScriptKey >> 8), static_cast<uint8_t>(kScriptKey)};
}

// Header of 32 bytes (count at 8, the four section sizes at 12 to 24), then the four sections, each
// XORed from its own start with the key.
std::vector<uint8_t> BodyFile(const PlainBody& b) {
    // Each command adds 4 bytes to the command section (slot, count, signature), 4 to the line
    // table and 12 per record to the argument section. SmallBody's three commands thus give 12, 12
    // and 24 (+1 spare) bytes.
    Bytes commands, args, lines;
    for (const Command& c : b.commands) {
        // The count is a single byte, so both records.size() and countOverride are truncated to 8
        // bits here.
        commands.u8(c.slot).u8(static_cast<uint8_t>(c.countOverride >= 0 ? c.countOverride : c.records.size())).u16(c.signature);
        lines.u32(c.line);
        for (const Record& r : c.records) args.u8(r.id).u8(r.unused).u8(r.kind).u8(r.op).u32(r.length).u32(r.offset);
    }
    args.zeros(b.spareArgumentBytes);
    Bytes file;
    // Four magic bytes and four zero bytes put the command count at offset 8.
    file.str("QKTB").zeros(4);
    file.u32(b.commandCount.value_or(static_cast<uint32_t>(b.commands.size())));
    file.u32(b.commandBytes.value_or(static_cast<uint32_t>(commands.data.size())));
    file.u32(b.argumentBytes.value_or(static_cast<uint32_t>(args.data.size())));
    file.u32(b.dataBytes.value_or(static_cast<uint32_t>(b.data.size())));
    file.u32(b.lineBytes.value_or(static_cast<uint32_t>(lines.data.size())));
    // The header is 28 bytes so far; four zeros bring it to the 32 the parser needs, so a file cut
    // to 31 bytes is refused.
    file.zeros(4);
    const std::array<uint8_t, 4> key = TestKey();
    // Sections follow the header in the order command, argument, data, line. i restarts at 0 for
    // each section, so each section's first byte meets key[0] whatever the sizes before it:
    // SmallBody's data area starts with 'B' XOR key[0], not key[1], where a running offset of 37
    // bytes would put it.
    for (const std::vector<uint8_t>* section : std::initializer_list<const std::vector<uint8_t>*>{&commands.data, &args.data, &b.data, &lines.data})
        for (size_t i = 0; i < section->size(); ++i) file.u8((*section)[i] ^ key[i % 4]);
    return file.data;
}

// Token layout is the op byte, the payload length byte, a zero byte, then the payload. Token('B',
// {5}) gives {'B', 1, 0, 5}, the 4 bytes the descrambling test expects at the start of the data
// area.
std::vector<uint8_t> Token(char op, std::initializer_list<uint8_t> payload) {
    std::vector<uint8_t> t = {static_cast<uint8_t>(op), static_cast<uint8_t>(payload.size()), 0};
    t.insert(t.end(), payload.begin(), payload.end());
    return t;
}

// A literal is an 'M' token whose length counts the two quotes around the text: Literal("tar") is
// 'M', 5, 0, '"', 't', 'a', 'r', '"', 8 bytes.
std::vector<uint8_t> Literal(std::string_view text) {
    std::vector<uint8_t> t = {'M', static_cast<uint8_t>(text.size() + 2), 0, '"'};
    t.insert(t.end(), text.begin(), text.end());
    t.push_back('"');
    return t;
}

// Appends an expression to the data area and gives the record that names it.
Record Expr(PlainBody& b, uint8_t id, const std::vector<uint8_t>& bytes, uint8_t kind = 1) {
    // Offsets come from the current data size, so records are laid out in the order Expr is called
    // and never overlap.
    Record r;
    r.id = id;
    r.kind = kind;
    r.offset = static_cast<uint32_t>(b.data.size());
    r.length = static_cast<uint32_t>(bytes.size());
    b.data.insert(b.data.end(), bytes.begin(), bytes.end());
    return r;
}

// Three commands: slot 104 with a 4-byte expression at offset 0, slot 108 with 3 bytes of kind-3
// text at offset 4, and slot 0 with no records and signature 0x1234; their lines are 10, 20 and
// 30. Each malformed case below changes one field of this body, so a refusal comes from that
// field.
PlainBody SmallBody() {
    PlainBody b;
    const Record wait = Expr(b, 0, Token('B', {5}));  // 4 bytes
    Record text;
    text.kind = 3;
    text.offset = static_cast<uint32_t>(b.data.size());
    text.length = 3;
    b.data.insert(b.data.end(), {'a', 'b', 'c'});  // the data area is 7 bytes
    b.commands = {{104, {wait}, 0, 10}, {108, {text}, 0, 20}, {0, {}, 0x1234, 30}};
    // The last command's records would start at byte 24, one byte before the section ends, so
    // claiming any record for it overruns the section.
    b.spareArgumentBytes = 1;  // the argument section is 25 bytes
    return b;
}

// Scrambles with TestKey's layout and descrambles with ScriptKeyBytes, so any mismatch between the
// two shows up as garbled sections.
int Parse(const PlainBody& b, LoadedScript& out) {
    return ParseScriptBody(BodyFile(b), ScriptKeyBytes(kScriptKey), "qkbin\\qkt00000.qkn", out);
}

// Distinct bytes make a section descrambled from the wrong key position come out wrong, so the
// next test can tell whether each section restarts at key[0].
TEST_F(ScriptBodyTest, KeyBytesAreMostSignificantFirstAndDistinct) {
    const std::array<uint8_t, 4> key = ScriptKeyBytes(kScriptKey);
    EXPECT_EQ(key, TestKey());
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(key[i], key[j]);
}

TEST_F(ScriptBodyTest, DescramblesEachSectionFromItsOwnStart) {
    LoadedScript s;
    ASSERT_EQ(Parse(SmallBody(), s), 0);
    ASSERT_EQ(s.commandCount, 3u);
    EXPECT_EQ(s.instructions[0].slot, 104);
    EXPECT_EQ(s.instructions[1].slot, 108);
    EXPECT_EQ(s.instructions[2].slot, 0);
    EXPECT_EQ(s.Signature(2), 0x1234);
    EXPECT_EQ(s.ArgCount(0), 1);
    EXPECT_EQ(s.ArgCount(2), 0);
    // The text record follows the 4-byte expression, so its offset is 4.
    EXPECT_EQ(s.Args(1)[0].offset, 4u);
    EXPECT_EQ(s.Args(1)[0].length, 3u);
    EXPECT_EQ(s.Args(1)[0].kind, 3);
    EXPECT_EQ(s.data, (std::vector<uint8_t>{'B', 1, 0, 5, 'a', 'b', 'c'}));
    EXPECT_EQ(s.lines, (std::vector<uint32_t>{10, 20, 30}));
    // ExpressionBytes gives the record's slice of the data area: offset 0, length 4.
    EXPECT_EQ(s.ExpressionBytes(s.Args(0)[0])->size(), 4u);
    EXPECT_FALSE(s.loaded) << "handlers are bound by LoadScript, not by the parser";
}

TEST_F(ScriptBodyTest, MalformedBodiesAreRefusedWith900000) {
    struct Case {
        const char* what;
        PlainBody body;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change) {
        PlainBody b = SmallBody();
        change(b);
        cases.push_back({what, std::move(b)});
    };
    add("slot 121", [](PlainBody& b) { b.commands[2].slot = 121; });
    add("argument id 124", [](PlainBody& b) { b.commands[0].records[0].id = 124; });
    add("expression kind 0", [](PlainBody& b) { b.commands[0].records[0].kind = 0; });
    add("expression kind 5", [](PlainBody& b) { b.commands[0].records[0].kind = 5; });
    // Offset 0 plus length 8 ends past the 7-byte data area.
    add("expression past the data area", [](PlainBody& b) { b.commands[0].records[0].length = 8; });
    // 0xFFFFFFFF + 4 wraps to 3 in 32 bits, which an end <= size check alone would let through.
    add("offset that wraps", [](PlainBody& b) { b.commands[0].records[0].offset = 0xFFFFFFFF; });
    // 5 + 3 = 8 ends past the 7-byte area: kind-3 text is bounded like an expression.
    add("text past the data area", [](PlainBody& b) { b.commands[1].records[0].offset = 5; });
    // Three commands need exactly 12 bytes of command section and 12 of line table; 8 and 16
    // disagree with the count.
    add("command section not 4 x C", [](PlainBody& b) { b.commandBytes = 8; });
    add("line table not 4 x C", [](PlainBody& b) { b.lineBytes = 16; });
    // Four commands would need 16 bytes in each of the two 12-byte sections.
    add("command count beyond the sections", [](PlainBody& b) { b.commandCount = 4; });
    add("sections beyond the file", [](PlainBody& b) { b.dataBytes = 1000; });
    // Command 2's records would start at byte 24 of the 25-byte argument section; two records need
    // 24 more bytes.
    add("records beyond the argument section", [](PlainBody& b) { b.commands[2].countOverride = 2; });
    add("100 argument records", [](PlainBody& b) { b.commands[2].countOverride = 100; });
    // Slot 44 needs three records, in the accepted form condition, next, end shown in the next
    // test.
    add("block open with two records", [](PlainBody& b) {
        b.commands[2] = {44, {b.commands[0].records[0], {}}, 0, 0};
    });
    // The end record's length is an instruction index; 3 equals the command count, one past the
    // last instruction, index 2.
    add("block end index past the script", [](PlainBody& b) {
        Record end;
        end.length = 3;
        b.commands[2] = {44, {b.commands[0].records[0], {}, end}, 0, 0};
    });
    // Slot 55's second record is likewise an instruction index; 7 is past the 3 instructions.
    add("loop end index past the script", [](PlainBody& b) {
        Record end;
        end.length = 7;
        b.commands[2] = {55, {b.commands[0].records[0], end}, 0, 0};
    });
    add("else-if with one record", [](PlainBody& b) { b.commands[2] = {11, {b.commands[0].records[0]}, 0, 0}; });
    add("jump without its record", [](PlainBody& b) { b.commands[2].slot = 42; });
    add("assignment with one record", [](PlainBody& b) { b.commands[2] = {53, {b.commands[0].records[0]}, 0, 0}; });
    // 17 integers are one more than the 16 per kind that the next test accepts.
    add("call passing 17 integers", [](PlainBody& b) { b.commands[2] = {43, {}, PackSignature(17, 0, 0), 0}; });
    add("return giving 17 reals", [](PlainBody& b) { b.commands[2] = {79, {}, PackSignature(0, 17, 0), 0}; });
    for (const Case& c : cases) {
        // Reset between cases so LastErrorCode and LastErrorFatal reflect only this case's report.
        script_test::ResetScriptState();
        LoadedScript s;
        EXPECT_EQ(Parse(c.body, s), -1) << c.what;
        EXPECT_EQ(LastErrorCode(), 900000) << c.what;
        EXPECT_TRUE(script_test::LastErrorFatal()) << c.what;
    }
    std::vector<uint8_t> cut = BodyFile(SmallBody());
    // 31 bytes end before the 32-byte header does.
    cut.resize(31);
    LoadedScript s;
    EXPECT_EQ(ParseScriptBody(cut, ScriptKeyBytes(kScriptKey), "x", s), -1);
}

// Appends four commands to SmallBody, at indices 3 to 6, whose records are not expressions, so
// none of them may be range-checked.
TEST_F(ScriptBodyTest, RecordsThatAreNotExpressionsAreNotCheckedAsOnes) {
    PlainBody b = SmallBody();
    Record words;  // message words: any bytes
    words.id = 200;
    words.kind = 0;
    // This length and offset lie far past the 7-byte data area and would be refused on an
    // expression record.
    words.length = 0xDEADBEEF;
    words.offset = 0xFFFFFF00;
    Record next, end;
    next.kind = 0;
    next.length = 0;
    end.kind = 0;
    // end names instruction 4 of the 7 this body ends with, so it is in range.
    end.length = 4;
    b.commands.push_back({81, {words}, 0, 40});
    b.commands.push_back({44, {b.commands[0].records[0], next, end}, 0, 50});
    Record text = b.commands[1].records[0];
    text.kind = 0;  // literal text is not evaluated
    b.commands.push_back({108, {text}, 0, 60});
    // 16 of each kind is the most a call's signature may pass.
    b.commands.push_back({43, {}, PackSignature(16, 16, 16), 70});
    LoadedScript s;
    ASSERT_EQ(Parse(b, s), 0) << script_test::LastErrorCode();
    EXPECT_EQ(s.Args(3)[0].length, 0xDEADBEEFu);
    // A kind-0 record has no expression bytes, so its wild offset is never used to index the data
    // area.
    EXPECT_FALSE(s.ExpressionBytes(s.Args(3)[0]).has_value());
    EXPECT_EQ(SignatureIntCount(s.Signature(6)), 16);
    EXPECT_EQ(SignatureRealCount(s.Signature(6)), 16);
    EXPECT_EQ(SignatureStringCount(s.Signature(6)), 16);
}

TEST_F(ScriptBodyTest, SignaturePacking) {
    // Integers in bits 3-7, strings in bits 9-13, reals split: bits 0-2 its upper bits, 14-15 its lower.
    EXPECT_EQ(PackSignature(1, 0, 0), 0x0008);
    EXPECT_EQ(PackSignature(0, 0, 1), 0x0200);
    EXPECT_EQ(PackSignature(0, 1, 0), 0x4000);
    // 7 is binary 111. Its low two bits set bits 14-15 (0xC000) and the remaining bit, 7 >> 2 = 1,
    // sets bit 0, giving 0xC001.
    EXPECT_EQ(PackSignature(0, 7, 0), 0xC001);
    EXPECT_EQ(SignatureRealCount(0xC001), 7);
    // 0x00F8 sets bits 3-7 and 0x3E00 sets bits 9-13, the largest count each five-bit field holds,
    // 31.
    EXPECT_EQ(SignatureIntCount(0x00F8), 31);
    EXPECT_EQ(SignatureStringCount(0x3E00), 31);
}

// ----- LoadScript -----

class LoadScriptTest : public ScriptBodyTest {
protected:
    // Two script slots make 2 the first out-of-range script number; 1101 variables give numbers 0
    // to 1100, enough for the 1000 and 1001 that the kind-two test uses.
    void SetUp() override {
        ScriptBodyTest::SetUp();
        AllocScriptTable(2);
        g_Variables.assign(1101, ScriptVariable{});
    }
    // Writes BodyFile's bytes into the temporary game under ScriptBodyPath(script) with its first
    // six characters dropped.
    void Write(const PlainBody& b, int script = 0) { game_.WriteFile(ScriptBodyPath(script).substr(6), BodyFile(b)); }
    script_test::TempGame game_;
};

void SetLabels(std::initializer_list<std::string> names) {
    // Replacing the whole table leaves every bucket start at 0, so FindLabel scans from index 0
    // and the names need no sorting by hash; each name's index is its position in the list.
    g_LabelTable = {};
    for (const std::string& name : names) g_LabelTable.labels.push_back({name, MurmurHash2(name, 0), 0, 0, 0, 0});
}

// With labels start, target and other at indices 0, 1 and 2, a jump's constant name is rewritten
// to 0x10000000 plus the index. Names that are not constant text, are not found, or are numbers
// keep lengths below 0x10000000, and none of them raises a report.
TEST_F(LoadScriptTest, ConstantLabelsArePreResolvedAndComputedOnesAreNot) {
    SetLabels({"start", "target", "other"});
    PlainBody b;
    // Postfix form: two literals, then a '+' token with an empty payload. Folding it gives
    // "target", which resolves to index 1 for the call at command 3.
    const std::vector<uint8_t> joined = [] {
        std::vector<uint8_t> t = Literal("tar");
        for (uint8_t c : Literal("get")) t.push_back(c);
        t.insert(t.end(), {'+', 0, 0});
        return t;
    }();
    b.commands = {
        {42, {Expr(b, 0, Literal("target"), 3)}},
        {42, {Expr(b, 0, Token('H', {'$', 0xE8, 0x03}), 3)}},  // the name is a variable's text
        {42, {Expr(b, 0, Literal("missing"), 3)}},
        {43, {Expr(b, 0, joined, 3), Expr(b, 1, Token('B', {9}), 1)}},
        {43, {Expr(b, 0, Literal("start"), 3)}},  // label 0 cannot be recorded
        {42, {Expr(b, 0, Token('B', {1}), 1)}},   // a number names no label
    };
    Write(b);
    ASSERT_EQ(LoadScript(0), 1);
    LoadedScript& s = *g_ScriptList.scripts[0];
    EXPECT_EQ(s.Args(0)[0].length, 0x10000000u + 1);
    EXPECT_LT(s.Args(1)[0].length, 0x10000000u);
    EXPECT_LT(s.Args(2)[0].length, 0x10000000u);
    EXPECT_EQ(CallLabelIndex(s.Args(3)[0]), 1);
    EXPECT_EQ(s.Args(3)[1].kind, 1) << "only the label record is rewritten";
    EXPECT_EQ(CallLabelIndex(s.Args(4)[0]), 0);
    EXPECT_EQ(s.Args(4)[0].kind, 0) << "bytes 2 to 3 of a call's label record are cleared";
    EXPECT_LT(s.Args(5)[0].length, 0x10000000u);
    EXPECT_TRUE(GetErrorReports().empty());
}

// 70001 labels make L70000 index 70000, above the 65535 that a call's 16-bit field can hold.
TEST_F(LoadScriptTest, CallLabelsBeyondSixteenBitsAreLeftForRunTime) {
    g_LabelTable = {};
    for (int i = 0; i <= 70000; ++i) {
        const std::string name = "L" + std::to_string(i);
        g_LabelTable.labels.push_back({name, MurmurHash2(name, 0), 0, 0, 0, 0});
    }
    PlainBody b;
    b.commands = {{43, {Expr(b, 0, Literal("L70000"), 3)}}, {43, {Expr(b, 0, Literal("L65535"), 3)}},
                  {42, {Expr(b, 0, Literal("L70000"), 3)}}};
    Write(b);
    ASSERT_EQ(LoadScript(0), 1);
    const LoadedScript& s = *g_ScriptList.scripts[0];
    // The call to L70000 stays at 0 while L65535 fits; the jump's 32-bit length holds 0x10000000 +
    // 70000.
    EXPECT_EQ(CallLabelIndex(s.Args(0)[0]), 0);
    EXPECT_EQ(CallLabelIndex(s.Args(1)[0]), 65535);
    EXPECT_EQ(s.Args(2)[0].length, 0x10000000u + 70000);
}

// The evaluator returns "b" for the 3-byte expression, which resolves to index 1; for the 1-byte
// one it aborts, and the record keeps its length of 1.
TEST_F(LoadScriptTest, TheRegisteredEvaluatorResolvesAndMayAbort) {
    SetLabels({"a", "b"});
    // The loader calls the evaluator with mode 3 and asks for constant values only.
    SetExprTextEvaluator([](std::span<const uint8_t> expr, int mode, bool constantOnly, std::string& out) {
        EXPECT_EQ(mode, 3);
        EXPECT_TRUE(constantOnly);
        if (expr.size() == 1) return ExprTextResult::kAborted;
        out = "b";
        return ExprTextResult::kText;
    });
    PlainBody b;
    b.commands = {{42, {Expr(b, 0, {'x', 0, 0}, 3)}}, {42, {Expr(b, 0, {','}, 3)}}};
    Write(b);
    ASSERT_EQ(LoadScript(0), 1);
    EXPECT_EQ(g_ScriptList.scripts[0]->Args(0)[0].length, 0x10000000u + 1);
    EXPECT_EQ(g_ScriptList.scripts[0]->Args(1)[0].length, 1u);
}

TEST_F(LoadScriptTest, DispatchPairHoldsTheGateAndTheSlotHandlers) {
    // Static so the lambda below can reach it without capturing anything.
    static int gateRuns = 0;
    RegisterCommandHandler(104, [] { return 7; });
    // Slot 104 is registered before binding, and the gate is set after binding yet still reaches
    // the loaded script.
    BindCommandSlots();
    SetInstructionGate([] { return ++gateRuns; });
    Write(SmallBody());
    ASSERT_EQ(LoadScript(0), 1);
    const LoadedScript& s = *g_ScriptList.scripts[0];
    EXPECT_TRUE(s.loaded);
    // dispatch[1] holds each instruction's slot handler and dispatch[0] the gate. Each gate call
    // increments gateRuns, so the first call yields 1 and the next yields 2.
    EXPECT_EQ(s.dispatch[1][0](), 7);
    EXPECT_EQ(s.dispatch[1][2], &CmdNoOp);
    EXPECT_EQ(s.dispatch[1][1], &CmdUnbound) << "slot 108 has no handler yet";
    EXPECT_EQ(s.dispatch[0][0](), 1);
    EXPECT_EQ(s.dispatch[0][2](), 2);
}

TEST_F(LoadScriptTest, AMissingBodyIsReportedOnceAndNeverRuns) {
    // Script 1 has no body file. The first call reports 104060, and the second returns 0 without a
    // second report.
    EXPECT_EQ(LoadScript(1), 0);
    EXPECT_EQ(LastErrorCode(), 104060);
    EXPECT_TRUE(script_test::LastErrorFatal());
    EXPECT_EQ(LoadScript(1), 0) << "callers yield instead of running an empty table";
    EXPECT_EQ(GetErrorReports().size(), 1u);
    EXPECT_FALSE(g_ScriptList.scripts[1]->loaded);
}

TEST_F(LoadScriptTest, ScriptNumbersOutsideTheListAreRefused) {
    // The table holds scripts 0 and 1, so 2 and -1 both lie outside it.
    EXPECT_EQ(LoadScript(2), 0);
    EXPECT_EQ(LastErrorCode(), 901030);
    EXPECT_EQ(LoadScript(-1), 0);
}

TEST_F(LoadScriptTest, ARefusedBodyDoesNotLoadLater) {
    PlainBody b = SmallBody();
    // 9 is not an accepted kind, so the parse fails with 900000 and the script stays unloaded on
    // the next call too.
    b.commands[0].records[0].kind = 9;
    Write(b);
    EXPECT_EQ(LoadScript(0), 0);
    EXPECT_EQ(LastErrorCode(), 900000);
    EXPECT_EQ(LoadScript(0), 0);
}

TEST_F(LoadScriptTest, KindTwoVariablesAreCreatedOnTheFirstLoadOnly) {
    // Definitions file: 8 zero bytes and a 16-bit count, then records of kind, scope, script,
    // number, type, dimension count and an 8-byte value; kind 2 ties a variable to its script.
    Bytes defs;
    defs.zeros(8).u16(2);
    defs.u8(2).u8(1).u16(0).u16(1000).u8(1).u8(0).u64(3);  // script 0's variable
    defs.u8(2).u8(1).u16(1).u16(1001).u8(1).u8(0).u64(4);  // script 1's variable
    ASSERT_EQ(ParseVariableDefs(defs.data, g_VariableDefs), 0);
    Write(SmallBody());
    // Loading script 0 creates its own variable 1000 with value 3, but not script 1's variable
    // 1001.
    ASSERT_EQ(LoadScript(0), 1);
    ASSERT_EQ(g_Variables[1000].ints, std::vector<int64_t>{3});
    EXPECT_EQ(g_Variables[1001].type, kVarUndefined);
    g_Variables[1000].ints[0] = 42;
    // A second load keeps the 42 written in between, because the variable is not created again.
    ASSERT_EQ(LoadScript(0), 1);
    EXPECT_EQ(g_Variables[1000].ints[0], 42);
}

// ----- command slots -----

struct FakeArguments {
    // Slot numbers that each fetch was called with, in call order.
    static inline std::vector<int> fetched;
    // What every fetch returns: 0 for success, -1 for failure.
    static inline int result = 0;
    // Argument values by id; an id not in the map counts as absent.
    static inline std::map<int, int64_t> values;
    // Three callbacks: a fetch for a slot, whether an id has a value, and that id's value.
    static CommandArgumentAccess Access() {
        return {[](int slot) {
                    fetched.push_back(slot);
                    return result;
                },
                [](int id) { return values.count(id) > 0; }, [](int id) { return values.at(id); }};
    }
};

TEST_F(ScriptBodyTest, UnboundSlotsReport900050) {
    BindCommandSlots();
    for (int slot : {16, 19, 29, 41, 59, 85, 113, 115, 117, 120, 1, 42}) {
        script_test::ResetScriptState();
        // After binding with nothing registered, each listed slot returns -1 and reports the fatal
        // 900050.
        EXPECT_EQ(g_CommandHandlers[slot](), -1) << slot;
        EXPECT_EQ(LastErrorCode(), 900050) << slot;
        EXPECT_TRUE(script_test::LastErrorFatal());
    }
}

TEST_F(ScriptBodyTest, NoOpAndArgumentCheckSlots) {
    FakeArguments::fetched.clear();
    FakeArguments::result = 0;
    SetCommandArgumentAccess(FakeArguments::Access());
    BindCommandSlots();
    for (int slot : {0, 9, 51, 77, 80, 82, 83, 84}) EXPECT_EQ(g_CommandHandlers[slot](), 0) << slot;
    EXPECT_TRUE(FakeArguments::fetched.empty()) << "no-ops fetch nothing";
    // Check slots fetch with their own slot number and return the fetch's result, 0 here and -1
    // below, without a report of their own.
    const std::vector<int> checkSlots = {15, 66, 67, 68, 76, 88, 99, 101};
    for (int slot : checkSlots) EXPECT_EQ(g_CommandHandlers[slot](), 0) << slot;
    EXPECT_EQ(FakeArguments::fetched, checkSlots) << "each fetches with its own slot";
    FakeArguments::result = -1;
    for (int slot : checkSlots) EXPECT_EQ(g_CommandHandlers[slot](), -1) << slot;
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(ScriptBodyTest, CommandSwitchSlotStoresLowBytesOfIdsThreeUp) {
    ResetCommandSwitches();
    FakeArguments::fetched.clear();
    FakeArguments::result = 0;
    // Id N lands at index N - 2: id 3's 0 at index 1, id 4's 0x1FF at index 2 as its low byte
    // 0xFF, and id 123's 5 at index 121. Ids 0 and 2 are ignored, and indices 0 and 3 (id 5 is
    // absent) keep the 1 they hold after ResetCommandSwitches.
    FakeArguments::values = {{0, 9}, {2, 9}, {3, 0}, {4, 0x1FF}, {123, 5}};
    SetCommandArgumentAccess(FakeArguments::Access());
    BindCommandSlots();
    EXPECT_EQ(g_CommandHandlers[14](), 0);
    EXPECT_EQ(FakeArguments::fetched, std::vector<int>{14});
    EXPECT_EQ(g_CommandSwitches[0], 1) << "ids 0 to 2 set nothing";
    EXPECT_EQ(g_CommandSwitches[1], 0);
    EXPECT_EQ(g_CommandSwitches[2], 0xFF);
    EXPECT_EQ(g_CommandSwitches[3], 1);
    EXPECT_EQ(g_CommandSwitches[121], 5);
    FakeArguments::result = -1;
    // The fetch fails first, so id 3's new value 7 never reaches index 1.
    FakeArguments::values = {{3, 7}};
    EXPECT_EQ(g_CommandHandlers[14](), -1);
    EXPECT_EQ(g_CommandSwitches[1], 0) << "a failed fetch changes nothing";
}

TEST_F(ScriptBodyTest, RegisteredHandlersSurviveBindingAndTakeEffectAfterIt) {
    // Registered before binding: binding installs this handler rather than overwriting it.
    RegisterCommandHandler(89, [] { return 89; });
    BindCommandSlots();
    EXPECT_EQ(g_CommandHandlers[89](), 89);
    // Registered after binding: written straight into g_CommandHandlers.
    RegisterCommandHandler(90, [] { return 90; });
    EXPECT_EQ(g_CommandHandlers[90](), 90);
    RegisterCommandHandler(121, [] { return 1; });  // ignored
    // -1 lies outside the slots as well and changes nothing.
    RegisterCommandHandler(-1, [] { return 1; });
    // Clearing the registry and binding again puts slot 89 back to the default CmdUnbound.
    ClearRegisteredCommandHandlers();
    BindCommandSlots();
    EXPECT_EQ(g_CommandHandlers[89], &CmdUnbound);
}
}  // namespace
