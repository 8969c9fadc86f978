// qkasm: the command catalogue, infix expressions compiled to postfix tokens, the text form, the exact
// layer, and round trips of assembled games through the loaders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>

#include "core/base/byte_reader.h"
#include "core/errors/error_report.h"
#include "platform/system/system_info.h"
#include "script/constant_expression.h"
#include "script/expression_evaluator.h"
#include "script/script_key.h"
#include "script_test_support.h"
#include "tools/lib/qkasm.h"

namespace {
using script_test::LastErrorCode;

class AssemblerTest : public script_test::ScriptStateTest {};

// ----- catalogue -----

TEST_F(AssemblerTest, CatalogueHasEveryRowAndTheReservedBlock) {
    // Rows cover slots 0 to 120. Each row's slot equals its index and it holds at most 124
    // arguments, and FindCommand on its name returns that same slot, which makes every name
    // unique.
    const qkasm::CommandCatalog& c = qkasm::StandardCatalog();
    for (int slot = 0; slot < 121; ++slot) {
        EXPECT_EQ(c.commands[slot].slot, slot);
        EXPECT_FALSE(c.commands[slot].name.empty());
        EXPECT_LE(c.commands[slot].args.size(), 124u);
        EXPECT_EQ(c.FindCommand(c.commands[slot].name), slot) << "names are unique";
    }
    // Call, slot 43, lays its arguments out by type: i1 to i16 are ids 1 to 16, r1 starts at 17,
    // and s16 is 48, so texts take 33 to 48. The round trip below relies on the same ids.
    EXPECT_EQ(c.FindArgument(43, "i16"), 16);
    EXPECT_EQ(c.FindArgument(43, "r1"), 17);
    EXPECT_EQ(c.FindArgument(43, "s16"), 48);
    EXPECT_EQ(c.commands[43].args[17].valueType, 2) << "real call arguments are raw";
    // Command 14's sw1 to sw121 run from id 3 to 123.
    EXPECT_EQ(c.FindArgument(14, "sw1"), 3);
    EXPECT_EQ(c.FindArgument(14, "sw121"), 123);
    // An id a row skips gets the generated name arg followed by its id, with value type 3.
    EXPECT_EQ(c.commands[1].args[11].name, "arg11") << "ids a row skips are filled";
    EXPECT_EQ(c.commands[1].args[11].valueType, 3);
    EXPECT_EQ(c.commands[26].args[5].checkCode, 24);
    EXPECT_EQ(c.crtErrorTexts[36], "Resource deadlock avoided");

    std::set<uint32_t> numbers;
    // Reserved numbers stay below 1000, and set::insert returns false on a repeat, so each number
    // must appear once.
    for (const qkasm::ReservedVariable& r : c.reserved) {
        EXPECT_LT(r.number, 1000u);
        EXPECT_TRUE(numbers.insert(r.number).second) << r.number;
    }
    // Linear search by name; returns nullptr when no reserved variable has it.
    auto find = [&](std::string_view name) -> const qkasm::ReservedVariable* {
        for (const qkasm::ReservedVariable& r : c.reserved)
            if (r.name == name) return &r;
        return nullptr;
    };
    ASSERT_TRUE(find("key_hold128"));
    EXPECT_EQ(find("key_hold128")->number, 275u);
    EXPECT_EQ(find("key_press128")->number, 409u);
    EXPECT_EQ(find("key_slot127")->number, 542u);
    EXPECT_EQ(find("mouse_x3")->number, 137u);
    EXPECT_EQ(find("sys_pi")->type, 2);
    EXPECT_EQ(find("sys_drop")->size, 65536u);
}

// ----- expressions -----

std::vector<uint8_t> T(char op, std::initializer_list<uint8_t> payload = {}) {
    std::vector<uint8_t> t = {static_cast<uint8_t>(op), static_cast<uint8_t>(payload.size()), 0};
    t.insert(t.end(), payload.begin(), payload.end());
    return t;
}
// Concatenates tokens into one expression's bytes.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The name lookup CompileExpression calls; the context pointer is ignored. Each symbol gives a
// variable number and a type, which the cases show as 1 integer, 2 real and 3 text: r * 2 gets
// kind 2 and s + x kind 3. An unknown name returns nullptr, and compiling then fails.
const qkasm::VariableSymbol* Symbols(const void*, std::string_view name) {
    static const qkasm::VariableSymbol x{1000, 1}, y{1001, 1}, r{1002, 2}, s{1003, 3}, a{0x1234, 1};
    if (name == "x") return &x;
    if (name == "y") return &y;
    if (name == "r") return &r;
    if (name == "s") return &s;
    if (name == "a") return &a;
    return nullptr;
}

struct ExprCase {
    const char* text;
    std::vector<uint8_t> bytes;
    uint8_t kind;
};

TEST_F(AssemblerTest, InfixCompilesToPostfixTokens) {
    // A plain read of x: the payload is '$' then 1000 little-endian, 0xE8 0x03; Y is the same for
    // 1001.
    const auto X = T('H', {'$', 0xE8, 0x03});
    const auto Y = T('H', {'$', 0xE9, 0x03});
    // A constant takes the smallest literal token that holds it: -5 fits B, 300 needs W, -40000
    // needs I, 5000000000 needs L, and 2.5 is an F of kind 2. Operators follow their operands, so
    // 1 + 2 * 3 multiplies first, && binds tighter than ||, and & tighter than ^ and |. !x
    // compiles as x compared equal to 0.
    const ExprCase cases[] = {
        {"1 + 2 * 3", Cat({T('B', {1}), T('B', {2}), T('B', {3}), T('*'), T('+')}), 1},
        {"(1 + 2) * 3", Cat({T('B', {1}), T('B', {2}), T('+'), T('B', {3}), T('*')}), 1},
        {"1 - 2 - 3", Cat({T('B', {1}), T('B', {2}), T('-'), T('B', {3}), T('-')}), 1},
        {"-5", T('B', {0xFB}), 1},
        {"300", T('W', {0x2C, 0x01}), 1},
        {"-40000", T('I', {0xC0, 0x63, 0xFF, 0xFF}), 1},
        {"5000000000", T('L', {0x00, 0xF2, 0x05, 0x2A, 0x01, 0x00, 0x00, 0x00}), 1},
        {"2.5", T('F', {0, 0, 0, 0, 0, 0, 0x04, 0x40}), 2},
        {"x == 1 && y != 2 || !x",
         Cat({X, T('B', {1}), T('='), Y, T('B', {2}), T('!'), T('&'), X, T('B', {0}), T('='), T('|')}), 1},
        {"x <= 1 | y >= 2 ^ x & 3",
         Cat({X, T('B', {1}), T('S'), Y, T('B', {2}), T('Z'), X, T('B', {3}), T('A'), T('^'), T('O')}), 1},
        {"x < y % 4", Cat({X, Y, T('B', {4}), T('%'), T('<')}), 1},
        {"-x", Cat({X, T('R')}), 1},
        {"a[1][x]", Cat({T('V', {'$', 0x34, 0x12}), T('B', {1}), X, T(')')}), 1},
        {"a[1, 2]", Cat({T('V', {'$', 0x34, 0x12}), T('B', {1}), T('B', {2}), T(')')}), 1},
        {"`a[1]", Cat({T('V', {'`', 0x34, 0x12}), T('B', {1}), T(')')}), 1},
        {"#x", T('H', {'#', 0xE8, 0x03}), 1},
        {"@a", T('v', {'$', 0x34, 0x12}), 1},
        {"$1200", T('H', {'$', 0xB0, 0x04}), 1},
        {"r * 2", Cat({T('H', {'$', 0xEA, 0x03}), T('B', {2}), T('*')}), 2},
        {"r > 1", Cat({T('H', {'$', 0xEA, 0x03}), T('B', {1}), T('>')}), 2},
        {"s + x", Cat({T('H', {'$', 0xEB, 0x03}), X, T('s'), T('+')}), 3},
        {"\"a\" + str(r)", Cat({T('M', {'"', 'a', '"'}), T('H', {'$', 0xEA, 0x03}), T('s'), T('+')}), 4},
        {"num(s) + 1", Cat({T('H', {'$', 0xEB, 0x03}), T('i'), T('B', {1}), T('+')}), 1},
        {"real(x) / 2", Cat({X, T('B', {2}), T('/')}), 2},
        {"s == \"b\"", Cat({T('H', {'$', 0xEB, 0x03}), T('M', {'"', 'b', '"'}), T('=')}), 1},
    };
    // Each case compiles with no context; the bytes must match exactly. As the cases show, a[1][x]
    // and a[1, 2] compile alike (V token, indices, ')'); a number joined to text is converted with
    // 's', giving kind 3 for an integer and 4 for a real; num(s) converts back with 'i'; and
    // real(x) adds no token, only kind 2.
    for (const ExprCase& c : cases) {
        qkasm::CompiledExpression e;
        std::string error;
        ASSERT_TRUE(qkasm::CompileExpression(c.text, &Symbols, nullptr, e, error)) << c.text << ": " << error;
        EXPECT_EQ(e.bytes, c.bytes) << c.text;
        EXPECT_EQ(e.kind, c.kind) << c.text;
    }
}

TEST_F(AssemblerTest, ExpressionErrors) {
    // Each must fail and leave a message: an unfinished operation, an unknown name, arithmetic on
    // text, a text index, text compared with a number, unclosed brackets, negated text, two values
    // in a row, and $70000, which does not fit the two bytes a variable number takes in its token.
    for (const char* text : {"1 +", "unknown + 1", "\"a\" - 1", "x[\"k\"]", "s == 1", "(1", "a[1", "-\"t\"", "1 2", "$70000"}) {
        qkasm::CompiledExpression e;
        std::string error;
        EXPECT_FALSE(qkasm::CompileExpression(text, &Symbols, nullptr, e, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST_F(AssemblerTest, LiteralsChooseAFreeDelimiterAndEscape) {
    struct Case {
        std::string text;
        std::vector<uint8_t> payload;
    };
    // The payload wraps the text in a delimiter: a double quote, or a single quote when the text
    // holds a double quote. Backslash, newline and tab become two-character escapes, and an empty
    // text is just the two delimiters.
    const Case cases[] = {
        {"ab", {'"', 'a', 'b', '"'}},
        {"say \"hi\"", {'\'', 's', 'a', 'y', ' ', '"', 'h', 'i', '"', '\''}},
        {"a\\b\nc\td", {'"', 'a', '\\', '\\', 'b', '\\', 'n', 'c', '\\', 't', 'd', '"'}},
        // ソ is 0x83 0x5C: its trail byte is not a backslash to escape.
        {"\x83\x5C\"", {'\'', 0x83, 0x5C, '"', '\''}},
        {"", {'"', '"'}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> payload;
        ASSERT_TRUE(qkasm::EncodeLiteralPayload(c.text, payload)) << c.text;
        EXPECT_EQ(payload, c.payload) << c.text;
        // What the engine reads back from the token is the text itself.
        std::vector<uint8_t> token = Cat({{'M', static_cast<uint8_t>(payload.size()), 0}, payload});
        std::string back;
        EXPECT_EQ(EvalConstantExprText(token, 3, true, back), ExprTextResult::kText);
        EXPECT_EQ(back, c.text);
    }
    std::vector<uint8_t> payload;
    // A trailing 0x83 is a lead byte that would pair with the closing delimiter, so encoding
    // refuses it.
    EXPECT_FALSE(qkasm::EncodeLiteralPayload("cut\x83", payload)) << "a lone lead byte would swallow the delimiter";
}

TEST_F(AssemblerTest, ConstantFolderReadsCompiledTexts) {
    struct Case {
        const char* text;
        int mode;
        ExprTextResult result;
        const char* out;
    };
    // As the cases show, mode 3 prints a real as an integer (v2) and mode 4 prints six decimals
    // (v2.500000). An expression that reads a variable aborts, a constant number returns kNumber
    // with no text, and a comparison of constants fails.
    const Case cases[] = {
        {"\"lbl\" + str(3)", 3, ExprTextResult::kText, "lbl3"},
        {"\"v\" + str(2.5)", 4, ExprTextResult::kText, "v2.500000"},
        {"\"v\" + str(2.5)", 3, ExprTextResult::kText, "v2"},
        {"\"n\" + str(-7 * 3)", 3, ExprTextResult::kText, "n-21"},
        {"s + \"x\"", 3, ExprTextResult::kAborted, ""},
        {"a[1]", 3, ExprTextResult::kAborted, ""},
        {"1 + 2", 3, ExprTextResult::kNumber, ""},
        {"x < 1", 3, ExprTextResult::kAborted, ""},
        {"1 < 2", 3, ExprTextResult::kFailed, ""},  // beyond what loading needs
    };
    for (const Case& c : cases) {
        qkasm::CompiledExpression e;
        std::string error, out;
        ASSERT_TRUE(qkasm::CompileExpression(c.text, &Symbols, nullptr, e, error)) << c.text;
        EXPECT_EQ(EvalConstantExprText(e.bytes, c.mode, true, out), c.result) << c.text;
        if (c.result == ExprTextResult::kText) {
            EXPECT_EQ(out, c.out) << c.text;
        }
    }
    std::string out;
    // The token claims a 4-byte payload but only 1 byte follows, so folding fails instead of
    // reading past the end.
    const std::vector<uint8_t> cut = {'B', 4, 0, 1};
    EXPECT_EQ(EvalConstantExprText(cut, 3, true, out), ExprTextResult::kFailed) << "a token past the end";
}

// ----- assembled games through the loaders -----

constexpr const char kStructuredGame[] =
    ".config width=800 height=600 caption=\"Round trip\" debug=1 pictures=2,1\n"  // 1
    ".var int x = 5 scope=2\n"                                                    // 2
    ".var str names[3] = \"n\" + str(7)\n"                                        // 3
    ".var real speed = 1.5 number=1500\n"                                         // 4
    ".script main.txt value=11\n"                                                 // 5
    "*SYSTEM_START\n"                                                             // 6
    "if x > 1\n"                                                                  // 7  0: 44
    "  nop\n"                                                                     // 8  1: 51
    "elif x == 1\n"                                                               // 9  2: 45, 3: 11
    "  x += 2\n"                                                                  // 10 4: 53
    "else\n"                                                                      // 11 5: 45, 6: 11
    "*inside\n"                                                                   // 12
    "  names[1] = x\n"                                                            // 13 7: 53
    "end\n"                                                                       // 14 8: 48
    "loop 3\n"                                                                    // 15 9: 55
    "  loop\n"                                                                    // 16 10: 55
    "*deep\n"                                                                     // 17
    "    break 2\n"                                                               // 18 11: 56
    "  next\n"                                                                    // 19 12: 58
    "next\n"                                                                      // 20 13: 58
    "call sub x, 2.5, \"s\", 4\n"                                                 // 21 14: 43
    "wait frames=60, ms+=5\n"                                                     // 22 15: 104
    "cmd 1 0=\"bg\" opacity:2=128\n"                                              // 23 16: 1
    "goto (\"SYSTEM\" + \"_START\")\n"                                            // 24 17: 42
    ".script sub.txt\n"                                                           // 25
    ".var local int counter[2] = 9\n"                                             // 26
    "*sub\n"                                                                      // 27
    "return counter[1], speed\n";                                                 // 28 0: 79

TEST_F(AssemblerTest, StructuredScriptRoundTrip) {
    script_test::TempGame game;
    // game.Assemble builds the game that LoadScriptData then reads; SYSTEM_START must resolve to
    // script 0, command 0.
    game.Assemble(kStructuredGame);
    ASSERT_EQ(LoadScriptData(), 0) << LastErrorCode();
    ASSERT_TRUE(g_SystemStart.valid);
    EXPECT_EQ(g_SystemStart.scriptNumber, 0);
    EXPECT_EQ(g_SystemStart.programCounter, 0u);
    const LoadedScript& s = *g_ScriptList.scripts[0];
    const std::vector<uint8_t> slots = {44, 51, 45, 11, 53, 45, 11, 53, 48, 55, 55, 56, 58, 58, 43, 104, 1, 42};
    ASSERT_EQ(s.commandCount, slots.size());
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(s.instructions[i].slot, slots[i]) << i;
    const std::vector<uint32_t> lines = {7, 8, 9, 9, 10, 11, 11, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24};
    EXPECT_EQ(s.lines, lines);

    // Block and loop links: command indexes in the length fields.
    EXPECT_EQ(s.Args(0)[1].length, 3u);  // next alternative: the else-if
    EXPECT_EQ(s.Args(0)[2].length, 8u);  // block end
    EXPECT_EQ(s.Args(3)[1].length, 6u);  // else-if's next alternative: the else
    EXPECT_EQ(s.ArgCount(6), 0);         // else has no records
    // The outer loop at command 9 links to 13, its closing next; the inner loop at 10 links to 12.
    EXPECT_EQ(s.Args(9)[1].length, 13u);
    EXPECT_EQ(s.Args(10)[1].length, 12u);
    EXPECT_EQ(std::vector<uint8_t>(s.ExpressionBytes(s.Args(10)[0])->begin(), s.ExpressionBytes(s.Args(10)[0])->end()),
              T('B', {0xFF})) << "a loop without count runs until broken";

    // Assignment: target as a reference with the operator, value by its kind.
    const ArgumentRecord& target = s.Args(4)[0];
    EXPECT_EQ(target.op, 1);
    EXPECT_EQ(std::vector<uint8_t>(s.ExpressionBytes(target)->begin(), s.ExpressionBytes(target)->end()),
              T('H', {'`', 0xE8, 0x03}));
    const ArgumentRecord& toText = s.Args(7)[1];  // names[1] = x: the number becomes text
    // The value ends with the 3-byte 's' conversion token, so that token's op byte sits 3 bytes
    // before the record's end.
    EXPECT_EQ(toText.kind, 3);
    EXPECT_EQ(s.data[toText.offset + toText.length - 3], 's');

    // Call: label id 0, integers from id 1, reals from id 17, texts from id 33.
    const std::span<const ArgumentRecord> call = s.Args(14);
    ASSERT_EQ(call.size(), 5u);
    EXPECT_EQ(call[0].id, 0);
    EXPECT_EQ(call[1].id, 1);
    EXPECT_EQ(call[2].id, 17);
    EXPECT_EQ(call[2].kind, 2);
    EXPECT_EQ(call[3].id, 33);
    EXPECT_EQ(call[4].id, 2);
    EXPECT_EQ(SignatureIntCount(s.Signature(14)), 2);
    EXPECT_EQ(SignatureRealCount(s.Signature(14)), 1);
    EXPECT_EQ(SignatureStringCount(s.Signature(14)), 1);
    EXPECT_EQ(CallLabelIndex(call[0]), FindLabel("sub")) << "pre-resolved at load";

    // Generic commands: ids by name or number, operators, kind override.
    EXPECT_EQ(s.Args(15)[0].id, 0);
    EXPECT_EQ(s.Args(15)[1].id, 1);
    EXPECT_EQ(s.Args(15)[1].op, 1);
    EXPECT_EQ(s.Args(16)[1].id, 3);
    EXPECT_EQ(s.Args(16)[1].kind, 2);
    // A goto target is stored as 0x10000000 plus the label index, even when the target is text
    // joined from constants.
    EXPECT_EQ(s.Args(17)[0].length, 0x10000000u + FindLabel("SYSTEM_START")) << "a constant join resolves too";

    // Labels carry their block and loop depths.
    const LabelRecord& inside = g_LabelTable.labels[FindLabel("inside")];
    EXPECT_EQ(inside.programCounter, 7u);
    EXPECT_EQ(inside.blockDepth, 1);
    EXPECT_EQ(inside.loopDepth, 0);
    const LabelRecord& deep = g_LabelTable.labels[FindLabel("deep")];
    EXPECT_EQ(deep.programCounter, 11u);
    EXPECT_EQ(deep.loopDepth, 2);
    EXPECT_EQ(g_LabelTable.labels[FindLabel("sub")].scriptNumber, 1);

    // Variables: start-up ones exist; the sub script's local one waits for its script.
    EXPECT_EQ(g_Variables[1000].ints, std::vector<int64_t>{5});
    EXPECT_EQ(g_Variables[1000].scope, 2);
    EXPECT_EQ(g_Variables[1001].strings, std::vector<std::string>(3, "n7"));
    EXPECT_EQ(g_Variables[1500].reals, std::vector<double>{1.5});
    EXPECT_EQ(g_Variables[10].type, kVarReal) << "the reserved block is written";
    EXPECT_EQ(g_Variables[14].elementCount, 65536u);
    EXPECT_EQ(g_VariableCount, 1500u);
    // The sub script's local counter is not declared until its script loads; LoadScript(1) then
    // gives it two elements of 9.
    EXPECT_EQ(g_Variables[1002].type, kVarUndefined);
    ASSERT_EQ(LoadScript(1), 1);
    EXPECT_EQ(g_Variables[1002].ints, (std::vector<int64_t>{9, 9}));
    const LoadedScript& sub = *g_ScriptList.scripts[1];
    // return counter[1], speed gives ids 0 and 16: one integer and one real in the signature.
    EXPECT_EQ(sub.Args(0)[0].id, 0);
    EXPECT_EQ(sub.Args(0)[1].id, 16);
    EXPECT_EQ(SignatureIntCount(sub.Signature(0)), 1);
    EXPECT_EQ(SignatureRealCount(sub.Signature(0)), 1);

    EXPECT_EQ(g_ScriptList.names[0], "main.txt");
    EXPECT_EQ(g_ScriptList.values[0], 11u);
    // The configuration is read by LoadGameConfig; picture slot 2, which pictures=2,1 does not
    // list, stays 0.
    ASSERT_EQ(LoadGameConfig(), 0);
    EXPECT_EQ(g_GameConfig.screenWidth, 800);
    EXPECT_EQ(g_GameConfig.caption, "Round trip");
    EXPECT_EQ(g_GameConfig.debugMode, 1);
    EXPECT_EQ(g_GameConfig.pictureExtensions[0], 2);
    EXPECT_EQ(g_GameConfig.pictureExtensions[2], 0);
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(AssemblerTest, TextPrintMessageEndAndDeclarations) {
    script_test::TempGame game;
    game.Assemble(
        ".script main.txt\n"
        "*SYSTEM_START\n"
        "text \"Hello\\n\"\n"
        "print 1 + 2\n"
        "endmsg 258 7\n"
        "int table[2][3] = 4\n"
        "str title = 5\n"
        "real ratio\n"
        "title = \"x\"\n");
    ASSERT_EQ(LoadScriptData(), 0) << LastErrorCode();
    const LoadedScript& s = *g_ScriptList.scripts[0];
    const ArgumentRecord& text = s.Args(0)[0];
    // A text command keeps its literal raw in the data area, its escapes already turned into
    // characters (here a real newline).
    EXPECT_EQ(std::string(s.data.begin() + text.offset, s.data.begin() + text.offset + text.length), "Hello\n");
    EXPECT_EQ(s.instructions[1].slot, 112);
    const ArgumentRecord& words = s.Args(2)[0];
    // endmsg's first number is split little-endian over the id, unused, kind and op bytes: 258 =
    // 0x102 puts 2 in id and 1 in unused. The second number goes in length.
    EXPECT_EQ(words.id | words.unused << 8 | words.kind << 16 | words.op << 24, 258);
    EXPECT_EQ(words.length, 7u);
    EXPECT_EQ(s.instructions[3].slot, 50);
    const ArgumentRecord& decl = s.Args(3)[0];
    EXPECT_EQ(std::vector<uint8_t>(s.ExpressionBytes(decl)->begin(), s.ExpressionBytes(decl)->end()),
              Cat({T('V', {'$', 0xE8, 0x03}), T('B', {2}), T('B', {3}), T(')')}));
    EXPECT_EQ(s.instructions[4].slot, 92);
    EXPECT_EQ(s.data[s.Args(4)[1].offset + s.Args(4)[1].length - 3], 's') << "a number declared into a text is converted";
    // real ratio is slot 25 with a real value record; title = "x" is the assignment slot 53 with
    // kind 3.
    EXPECT_EQ(s.instructions[5].slot, 25);
    EXPECT_EQ(s.Args(5)[1].kind, 2);
    EXPECT_EQ(s.instructions[6].slot, 53);
    EXPECT_EQ(s.Args(6)[1].kind, 3);
}

// Nesting deep enough to exhaust the stack is an error on its line, not a crash.
TEST_F(AssemblerTest, ExpressionsTooDeepAreRefusedWithTheirLine) {
    const std::string parens = std::string(30000, '(') + "1" + std::string(30000, ')');
    std::string chain = "1";
    for (int i = 0; i < 5000; ++i) chain += " + 1";
    const struct {
        const char* what;
        std::string expr;
        bool ok;
    } cases[] = {
        {"30,000 parentheses", parens, false},
        {"50,000 unary minus", std::string(50000, '-') + "1", false},
        {"a long operator chain", chain, false},
        {"a subscript nest", "v[" + std::string(3000, '(') + "0" + std::string(3000, ')') + "]", false},
        {"reasonable nesting", std::string(100, '(') + "1" + std::string(100, ')') + " + -(-(2))", true},
    };
    for (const auto& c : cases) {
        qkasm::AssembledGame game;
        std::string error;
        // The assignment is the fifth source line, after .var, .script, the label and nop.
        const std::string text = ".var int v[2]\n.script m\n*SYSTEM_START\nnop\nv[0] = " + c.expr + "\n";
        EXPECT_EQ(qkasm::AssembleText(text, game, &error), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_NE(error.find(":5: expression too deep"), std::string::npos) << c.what << ": " << error.substr(0, 200);
        }
    }
}

TEST_F(AssemblerTest, ExactLayerWritesMalformedRecordsAsGiven) {
    qkasm::AssembledGame game;
    std::string error;
    // .reserved off leaves the reserved variable records out. raw writes a command's slot, record
    // count, signature and line exactly as given, and each rec writes one record with its fields
    // and bytes (tokens, expr, bytes or text) as given.
    ASSERT_TRUE(qkasm::AssembleText(
        ".reserved off\n"
        ".script main.txt\n"
        "raw 200 args=3 sig=0x1234 line=99\n"
        "rec id=130 b1=7 kind=9 op=4 tokens B:5 ?[ff] M:\"q\" H:#1000 raw[01 02]\n"
        "rec len=50 off=3\n"
        "raw wait\n"
        "rec id=1 expr 1 + 2\n"
        "rec bytes u16:513 \"ab\" zeros:2\n"
        "rec text \"hi\"\n",
        game, &error)) << error;
    LoadedScript s;
    // Read it as the loader would, but without the checks: descramble by hand.
    std::vector<uint8_t> body = game.files.at("qkt00000.qkn");
    const std::array<uint8_t, 4> key = ScriptKeyBytes(kScriptKey);
    uint32_t sizes[4];
    std::memcpy(sizes, body.data() + 12, sizeof sizes);
    size_t offset = 32;
    for (uint32_t size : sizes) {
        for (size_t i = 0; i < size; ++i) body[offset + i] ^= key[i % 4];
        offset += size;
    }
    const uint8_t* commands = body.data() + 32;
    // Commands are 4 bytes each: slot, record count and a 16-bit signature. The first raw claims 3
    // records though only 2 rec lines follow it; wait is slot 104 with its 3.
    EXPECT_EQ(commands[0], 200);
    EXPECT_EQ(commands[1], 3) << "the record count as given, not as written";
    EXPECT_EQ(commands[2] | commands[3] << 8, 0x1234);
    EXPECT_EQ(commands[4], 104);
    EXPECT_EQ(commands[5], 3);
    // Records are 12 bytes each: id, b1, kind and op, then length at 4 and offset at 8.
    const uint8_t* records = commands + sizes[0];
    EXPECT_EQ((std::vector<uint8_t>(records, records + 4)), (std::vector<uint8_t>{130, 7, 9, 4}));
    const uint32_t firstLength = records[4] | records[5] << 8;
    const uint8_t* data = records + sizes[1];
    EXPECT_EQ(std::vector<uint8_t>(data, data + firstLength),
              Cat({T('B', {5}), T('?', {0xFF}), T('M', {'"', 'q', '"'}), T('H', {'#', 0xE8, 0x03}), {1, 2}}));
    EXPECT_EQ(records[12 + 4], 50);
    EXPECT_EQ(records[12 + 8], 3);
    // The third record, rec id=1 expr 1 + 2, takes kind 1 from its compiled expression.
    EXPECT_EQ(records[24 + 2], 1) << "an expression record takes its inferred kind";
    const uint8_t* lines = data + sizes[2];
    EXPECT_EQ(lines[0], 99);
    EXPECT_EQ(game.files.at("qkv.qkn").size(), 10u) << "no reserved records";
}

TEST_F(AssemblerTest, PatchesTruncationsAndFiles) {
    qkasm::AssembledGame game;
    std::string error;
    // .patch writes bytes at an offset of the finished file, and with plain it patches the script
    // body before scrambling, so the byte written out is 0x78 XOR the key's first byte. .truncate
    // cuts a file, .omit drops it, .file adds one from data items, and .error adds a text.
    ASSERT_TRUE(qkasm::AssembleText(
        ".script main.txt\n"
        "*SYSTEM_START\n"
        "nop\n"
        ".patch qkt.qkn 4 u32:554\n"
        ".patch qkt00000.qkn plain 32 78\n"
        ".truncate qkcfg.qkn 20\n"
        ".omit qke.qkn\n"
        ".file extra.qkn \"AB\" 00 i16:-2\n"
        ".error 105000 \"bad format %d\"\n",
        game, &error)) << error;
    const std::vector<uint8_t>& header = game.files.at("qkt.qkn");
    EXPECT_EQ(header[4] | header[5] << 8, 554);
    EXPECT_EQ(game.files.at("qkt00000.qkn")[32], 0x78 ^ ScriptKeyBytes(kScriptKey)[0]) << "patched before scrambling";
    EXPECT_EQ(game.files.at("qkcfg.qkn").size(), 20u);
    EXPECT_EQ(game.files.count("qke.qkn"), 0u);
    // "AB" gives two bytes, 00 one, and i16:-2 writes 0xFE 0xFF little-endian.
    EXPECT_EQ(game.files.at("extra.qkn"), (std::vector<uint8_t>{'A', 'B', 0, 0xFE, 0xFF}));
}

TEST_F(AssemblerTest, ErrorTextsAndKeyCodesReachTheEngine) {
    script_test::TempGame game;
    // .header format=554 makes the load fail with 105000, whose text comes from the game's own
    // .error line, filled with 554; .keycode 65 90 sets entry 65 of the key-code table to 90.
    game.Assemble(".error 105000 \"format %d\"\n.keycode 65 90\n.header format=554\n.script m\n*SYSTEM_START\nnop\n");
    EXPECT_EQ(LoadScriptData(), -1);
    EXPECT_EQ(LastErrorCode(), 105000);
    EXPECT_EQ(GetErrorReports().back().text, "format 554");
    EXPECT_EQ(g_CommandTable.keyCodes[65], 90);
}

// Every error code the engine's sources raise (named constants and codes given to a reporter) has
// a text in a game assembled without `.error` lines, or a built-in one; a `.error` line replaces
// the default of its code, and each code stands once in the file.
TEST_F(AssemblerTest, EveryCodeTheEngineRaisesHasATextUnlessTheSourceGivesOne) {
    std::set<int32_t> codes;
    // Matches a six-digit code either after a constant of type ErrorCode, int32_t or int whose
    // name starts with k and contains Err, or as the first argument of a ShowError-style call;
    // group 1 holds the code.
    const std::regex raised(R"((?:constexpr\s+(?:ErrorCode|int32_t|int)\s+k\w*Err\w*\s*=\s*|Show(?:Script)?(?:File)?Error[FV]?\(\s*)(\d{6})\b)");
    for (const char* folder : {"app", "core", "script", "layers", "render", "media", "platform"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QOKARI_SOURCE_DIR) + "/" + folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::sregex_iterator m(text.begin(), text.end(), raised), end; m != end; ++m)
                codes.insert(std::stoi((*m)[1].str()));
        }
    // Fewer than 81 codes means the folder or the pattern is wrong, so checking texts for them
    // would prove nothing.
    ASSERT_GT(codes.size(), 80u) << "the scan found too few codes to be reading the sources";

    // 999999 serves as a code with no text, so its result is the fallback; a code whose text
    // equals it has no text of its own.
    const std::string internal(GetErrorText(999999));
    script_test::TempGame game;
    game.Assemble(".error 101000 \"mine %s\"\n.script m\n*SYSTEM_START\nnop\n");
    ASSERT_EQ(LoadScriptData(), 0) << LastErrorCode();
    for (int32_t code : codes) EXPECT_NE(GetErrorText(code), internal) << code << " has no text";
    EXPECT_EQ(GetErrorText(101000), "mine %s");
    EXPECT_EQ(GetErrorText(108180), "The label [%s] does not exist.");

    qkasm::AssembledGame assembled;
    std::string error;
    // A second game overrides 108180 with its own text.
    ASSERT_TRUE(qkasm::AssembleText(".error 108180 \"no %s\"\n.script m\n*SYSTEM_START\nnop\n", assembled, &error)) << error;
    const std::vector<uint8_t>& qke = assembled.files.at("qke.qkn");
    ByteReader r(qke);
    uint32_t count = 0;
    // The count is a u32 at offset 8; entries start at 16, each an i32 code followed by a
    // zero-terminated text.
    ASSERT_TRUE(r.seek(8) && r.u32(count) && r.seek(16));
    std::multiset<int32_t> inFile;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t code = 0;
        std::string_view text;
        ASSERT_TRUE(r.i32(code) && r.cstring(text));
        inFile.insert(code);
        if (i == 0) {
            EXPECT_EQ(text, "no %s") << "the source's lines come first";
        }
    }
    EXPECT_LE(count, kErrorTextPairs);
    // A multiset counts repeats, so a .error line must replace its code's default rather than add
    // a second entry.
    for (int32_t code : inFile) EXPECT_EQ(inFile.count(code), 1u) << code;
}

TEST_F(AssemblerTest, Diagnostics) {
    struct Case {
        const char* text;
        int line;
    };
    // Each source must fail, and the first diagnostic must name src.qks and the line shown: a
    // command before any .script, a block still open at the end, else, next or break without its
    // opening, a repeated label, an unknown argument, command or variable, nine dimensions, text
    // where a number goes, an unknown directive, rec after a non-raw command, a patch of a file
    // not made, a label after the last command, text declared into an int, and a number where a
    // caption goes.
    const Case cases[] = {
        {"nop\n", 1},
        {".script m\nif 1\nnop\n", 3},
        {".script m\nelse\n", 2},
        {".script m\nnext\n", 2},
        {".script m\nbreak\n", 2},
        {".script m\n*a\n*a\n", 3},
        {".script m\nwait speed=1\n", 2},
        {".script m\nnosuchcommand 1\n", 2},
        {".script m\nx = 1\n", 2},
        {".var int x[1][1][1][1][1][1][1][1][1]\n", 1},
        {".config width=\"wide\"\n", 1},
        {".bogus\n", 1},
        {".script m\nraw 1\nnop\nrec id=1\n", 4},
        {".patch nofile.qkn 0 00\n.script m\n", 1},
        {".script m\nnop\n*end\n", 3},
        {".script m\nint n = \"text\"\n", 2},
        {".config caption=5\n", 1},
    };
    for (const Case& c : cases) {
        qkasm::AssembledGame game;
        std::vector<qkasm::Diagnostic> errors;
        const qkasm::SourceFile source{"src.qks", c.text};
        EXPECT_FALSE(qkasm::Assemble(std::span(&source, 1), game, errors)) << c.text;
        ASSERT_FALSE(errors.empty()) << c.text;
        EXPECT_EQ(errors[0].file, "src.qks");
        EXPECT_EQ(errors[0].line, c.line) << c.text << errors[0].message;
    }
}

// A number reads as the engine reads one in text: decimal, leading zeros too, unless it starts with
// "0x" (1 to 16 hex digits, two's complement). Any other is refused on its line wherever it stands,
// rather than assembled as a value its author did not write.
TEST_F(AssemblerTest, NumbersReadAsTheEngineReadsThemOrAreRefusedWithTheirLine) {
    const struct {
        const char* literal;
        std::optional<int64_t> value;  // none: refused
    } cases[] = {
        {"010", 10},
        {"0120", 120},
        {"080", 80},
        {"0x1F", 31},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0x1FFFFFFFFFFFFFFFF", std::nullopt},
        {"0X1F", std::nullopt},  // the engine's conversion takes a lower-case x only
    };
    // Each literal is written in four places: a configuration value, a variable's initial value, a
    // typed data item and a print expression. A refused literal must be refused at all four, and
    // each message must quote it.
    constexpr int kConfigLine = 1, kDeclarationLine = 2, kDataLine = 3, kExpressionLine = 7;
    for (const auto& c : cases) {
        const std::string n = c.literal;
        // debug takes a byte (the engine keeps no more of it): a value read right but wider is
        // refused there alone.
        const bool byteValue = c.value && *c.value >= 0 && *c.value <= 255;
        // A refused literal still goes into debug so that its refusal there is checked; a valid
        // value over 255 uses debug=1 here and is checked on its own below.
        const std::string config = byteValue || !c.value ? ".config debug=" + n : ".config debug=1";
        const std::string text = config + "\n.var int declared = " + n + "\n.file typed.qkn i64:" + n +
                                 "\n.script m\n*SYSTEM_START\nnop\nprint " + n + "\n";
        const qkasm::SourceFile source{"numbers.qks", text};
        qkasm::AssembledGame game;
        std::vector<qkasm::Diagnostic> errors;
        const bool assembled = qkasm::Assemble(std::span(&source, 1), game, errors);
        if (!c.value) {
            EXPECT_FALSE(assembled) << n;
            std::vector<int> lines;
            for (const qkasm::Diagnostic& e : errors) {
                lines.push_back(e.line);
                EXPECT_NE(e.message.find(n), std::string::npos) << n << ": " << e.message;
            }
            EXPECT_EQ(lines, (std::vector<int>{kConfigLine, kDeclarationLine, kDataLine, kExpressionLine})) << n;
            continue;
        }
        ASSERT_TRUE(assembled) << n << ": " << qkasm::FormatDiagnostics(errors);
        GameConfig gameConfig;
        ASSERT_EQ(ParseGameConfig(game.files.at("qkcfg.qkn"), {}, gameConfig), 0) << n;
        EXPECT_EQ(gameConfig.debugMode, byteValue ? *c.value : 1) << n;
        if (!byteValue) {
            qkasm::AssembledGame wide;
            std::string error;
            EXPECT_FALSE(qkasm::AssembleText(".config debug=" + n + "\n", wide, &error)) << n;
            EXPECT_NE(error.find(":1: debug out of range " + n), std::string::npos) << error;
        }
        ByteReader typed(game.files.at("typed.qkn"));
        int64_t data = 0;
        // typed.qkn must hold exactly one 8-byte i64.
        EXPECT_TRUE(typed.i64(data) && typed.atEnd()) << n;
        EXPECT_EQ(data, *c.value) << n;

        script_test::ResetScriptState();
        script_test::TempGame folder;
        std::string error;
        // The files are written to a fresh folder and loaded, so the variable and the print
        // expression both read back the literal's value; 0xFFFFFFFFFFFFFFFF reads back as -1.
        ASSERT_TRUE(qkasm::WriteGameFolder(game, folder.root(), &error)) << error;
        ASSERT_EQ(LoadScriptData(), 0) << n << ": " << LastErrorCode();
        EXPECT_EQ(g_Variables[1000].ints, std::vector<int64_t>{*c.value}) << n;
        const LoadedScript& s = *g_ScriptList.scripts[0];
        EXPECT_EQ(EvalIntExpr(*s.ExpressionBytes(s.Args(1)[0])), *c.value) << n;
    }
}

// A typed data value must be one of its type; hex digits give its bits, so i8:0xFF is -1.
TEST_F(AssemblerTest, TypedDataValuesMustFitTheirType) {
    const struct {
        const char* item;
        std::vector<uint8_t> bytes;  // empty: refused
    } cases[] = {
        {"i64:-9223372036854775808", {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"i64:-9223372036854775809", {}},
        {"i64:-0x8000000000000001", {}},
        {"u64:18446744073709551615", std::vector<uint8_t>(8, 0xFF)},
        {"u64:18446744073709551616", {}},
        {"u64:-1", {}},
        {"u8:255", {0xFF}},
        {"u8:256", {}},
        {"i8:-128", {0x80}},
        {"i8:-129", {}},
        {"i8:128", {}},
        {"i8:0xFF", {0xFF}},
        {"i8:0x100", {}},
        {"u16:0010", {10, 0}},
        {"i32:-0x80000000", {0, 0, 0, 0x80}},
        {"u32:4294967296", {}},
    };
    for (const auto& c : cases) {
        const qkasm::SourceFile source{"data.qks", std::string(".file typed.qkn ") + c.item + "\n"};
        qkasm::AssembledGame game;
        std::vector<qkasm::Diagnostic> errors;
        const bool assembled = qkasm::Assemble(std::span(&source, 1), game, errors);
        if (c.bytes.empty()) {
            EXPECT_FALSE(assembled) << c.item;
            ASSERT_EQ(errors.size(), 1u) << c.item;
            EXPECT_EQ(errors[0].line, 1);
            const std::string_view item = c.item;
            // Only the number after the type's colon must appear in the message.
            EXPECT_NE(errors[0].message.find(item.substr(item.find(':') + 1)), std::string::npos) << errors[0].message;
            continue;
        }
        ASSERT_TRUE(assembled) << c.item << ": " << qkasm::FormatDiagnostics(errors);
        EXPECT_EQ(game.files.at("typed.qkn"), c.bytes) << c.item;
    }
}

// A number read right must also fit the field it is written to, and be one the engine takes
// there: otherwise the engine would refuse the game at its start or read another value.
TEST_F(AssemblerTest, NumbersMustFitTheFieldTheyAreWrittenTo) {
    // 129 characters is one over what the caption takes, and substr(1) gives 128, which passes. A
    // 256-character label is likewise one over, since a name's length is kept in a byte.
    const std::string longCaption(129, 'c'), longLabel(256, 'a');
    // A refused case must give one diagnostic on the given line that says out of range and quotes
    // the value; an accepted one must also pass ParseGameConfig. Worked: 4294967936 is 2^32 + 640,
    // so a 32-bit field would read 640, and 0300 in a byte would read 300 - 256 = 44. Widths 128
    // to 8192 and heights 16 to 8192 pass, and 0 passes only when both are 0.
    const struct {
        std::string text;
        int line;             // 0: accepted
        std::string written;  // refused: the value the message names
    } cases[] = {
        // The screen size and thread mode the engine takes, or refuses with 901020 at its start.
        {".config width=100\n", 1, "100"},
        {".config height=8193\n", 1, "8193"},
        {".config height=15\n", 1, "15"},
        {".config width=8193\n", 1, "8193"},
        {".config width=0\n", 1, "0"},
        {".config height=0\n", 1, "0"},
        {".config width=640\n.config debug=1\n.config height=9000\n", 3, "9000"},
        {".config thread=2\n", 1, "2"},
        {".config thread=-1\n", 1, "-1"},
        {".config caption=\"" + longCaption + "\"\n", 1, "129"},
        {".config width=128 height=16\n", 0, ""},
        {".config width=8192 height=8192\n", 0, ""},
        {".config width=0 height=0\n", 0, ""},
        {".config width=0\n.config height=0\n", 0, ""},
        {".config thread=1\n", 0, ""},
        {".config caption=\"" + longCaption.substr(1) + "\"\n", 0, ""},
        // Cut to 32 bits (640) or to a byte (44), or a byte the engine keeps of a 32-bit field.
        {".config width=4294967936\n", 1, "4294967936"},
        {".config width=1e300\n", 1, "1e300"},
        {".config pictures=1,2,0300\n", 1, "0300"},
        {".config debug=256\n", 1, "256"},
        {".config show=-1\n", 1, "-1"},
        {".config debug=255 pictures=1,2,0255 sounds=255\n", 0, ""},
        {".error 4294967297 \"x\"\n", 1, "4294967297"},
        {".error 2147483647 \"x\"\n", 0, ""},
        {".keycode 65 300\n", 1, "300"},
        {".keycode 256 1\n", 1, "256"},
        {".keycode 255 255\n", 0, ""},
        {".header value=4294967296\n", 1, "4294967296"},
        {".header format=555 varcount=2000 value=4294967295\n", 0, ""},
        // Reals beyond the double range, and a real too large for an integer.
        {".var real r = 1e400\n", 1, "1e400"},
        {".var int a = 1e400\n", 1, "1e400"},
        {".var int a = 1e300\n", 1, "1e300"},
        {".file f.qkn f64:1e400\n", 1, "1e400"},
        {".script m\nreal r = 1e400\n", 2, "1e400"},
        {".script m\nint a = -1e400\n", 2, "1e400"},
        {".var real r = 1e308\n.var int a = 9.2e18\n.file f.qkn f64:-1.7e308 f64:1e-400\n", 0, ""},
        // Variable records: the number and script in 16 bits, sizes in 32.
        {".var int v number=65536\n", 1, "65536"},
        {".var int v script=65536\n", 1, "65536"},
        {".var int v scope=256\n", 1, "256"},
        {".var int v[4294967296]\n", 1, "4294967296"},
        {".var int v[-1]\n", 1, "-1"},
        {".var int v[2] number=65535 script=65535 scope=255 kind=255\n", 0, ""},
        // Labels: the name's length in a byte, the script in 16 bits, the depths in bytes.
        {".label a script=65536\n", 1, "65536"},
        {".label a block=256\n", 1, "256"},
        {".label a pc=4294967296\n", 1, "4294967296"},
        {".script m\n*" + longLabel + "\nnop\n", 2, "256"},
        {".script m number=70000\n*a\nnop\n", 2, "70000"},
        {".label a script=65535 pc=4294967295 block=255 loop=255 hash=4294967295\n.script m\n*" + longLabel.substr(1) +
             "\nnop\n",
         0, ""},
        // Script bodies: argument ids, variable numbers, message words and the exact layer's fields.
        {".script m\nwait 4294967296=1\n", 2, "4294967296"},
        {".script m\nprint $4294968296\n", 2, "4294968296"},
        {".script m\nendmsg 4294967296\n", 2, "4294967296"},
        {".script m\nendmsg 1 4294967296\n", 2, "4294967296"},
        {".script m number=4294967296\n", 1, "4294967296"},
        {".script m\nraw 1 args=256\n", 2, "256"},
        {".script m\nraw 1 sig=65536\n", 2, "65536"},
        {".script m\nraw 1\nrec len=4294967296\n", 3, "4294967296"},
        {".script m\nraw 1\nrec kind=256\n", 3, "256"},
        {".script m value=4294967295\nwait 123=1\nprint $65535 + 4294967296\nendmsg 4294967295 4294967295\n"
         "raw 1 args=255 sig=65535 line=4294967295\nrec id=255 b1=255 kind=255 op=255 len=4294967295 off=4294967295\n",
         0, ""},
    };
    for (const auto& c : cases) {
        const qkasm::SourceFile source{"fields.qks", c.text};
        qkasm::AssembledGame game;
        std::vector<qkasm::Diagnostic> errors;
        const bool assembled = qkasm::Assemble(std::span(&source, 1), game, errors);
        if (c.line == 0) {
            ASSERT_TRUE(assembled) << c.text << qkasm::FormatDiagnostics(errors);
            GameConfig config;
            EXPECT_EQ(ParseGameConfig(game.files.at("qkcfg.qkn"), {800, 600}, config), 0) << c.text;
            continue;
        }
        EXPECT_FALSE(assembled) << c.text;
        // A count other than one is its own failure, so the message checks below run only on a
        // single diagnostic.
        if (errors.size() != 1) {
            ADD_FAILURE() << c.text << " gives " << errors.size() << " errors\n" << qkasm::FormatDiagnostics(errors);
            continue;
        }
        EXPECT_EQ(errors[0].file, "fields.qks");
        EXPECT_EQ(errors[0].line, c.line) << c.text << errors[0].message;
        EXPECT_NE(errors[0].message.find("out of range"), std::string::npos) << errors[0].message;
        EXPECT_NE(errors[0].message.find(c.written), std::string::npos) << errors[0].message;
    }
}

// ----- start-up -----

TEST_F(AssemblerTest, StartUpFailures) {
    struct Case {
        const char* what;
        const char* text;
        ErrorCode code;
    };
    // Each case removes or breaks one part of a game. The load must fail with the code shown, the
    // error must be fatal, and g_SystemStart must stay invalid. SYSTEM_START at pc 1 of a
    // one-command script lies past its end, and script number 1 in a game of one script equals the
    // count.
    const Case cases[] = {
        {"missing error texts", ".omit qke.qkn\n.script m\n*SYSTEM_START\nnop\n", 104060},
        {"missing command table", ".omit qkc.qkn\n.script m\n*SYSTEM_START\nnop\n", 104060},
        {"missing labels", ".omit qkl.qkn\n.script m\n*SYSTEM_START\nnop\n", 104060},
        {"missing variables", ".omit qkv.qkn\n.script m\n*SYSTEM_START\nnop\n", 104060},
        {"no SYSTEM_START", ".script m\n*begin\nnop\n", 108180},
        {"SYSTEM_START past its script", ".script m\nnop\n.label SYSTEM_START pc=1\n", 900000},
        {"SYSTEM_START in a missing body", ".script m\n*SYSTEM_START\nnop\n.omit qkt00000.qkn\n", 104060},
        {"label in a script not listed", ".script m\n*SYSTEM_START\nnop\n.label x script=1\n", 901030},
        {"script number equal to the count", ".script m number=1\n*SYSTEM_START\nnop\n", 901030},
        {"variable beyond the count", ".header varcount=999\n.var int v\n.script m\n*SYSTEM_START\nnop\n", 900070},
        {"command table cut short", ".truncate qkc.qkn 100\n.script m\n*SYSTEM_START\nnop\n", 900000},
    };
    for (const Case& c : cases) {
        // Each game starts from a reset state, so one case's tables cannot hide another's failure.
        script_test::ResetScriptState();
        script_test::TempGame game;
        game.Assemble(c.text);
        EXPECT_EQ(LoadScriptData(), -1) << c.what;
        EXPECT_EQ(LastErrorCode(), c.code) << c.what;
        EXPECT_TRUE(script_test::LastErrorFatal()) << c.what;
        EXPECT_FALSE(g_SystemStart.valid) << c.what;
    }
}

TEST_F(AssemblerTest, MalformedDataIsReportedWithTheFileItsAuthorCanFind) {
    // The game's qke.qkn carries no text for it: the built-in one names the file.
    const std::string internalText(GetErrorText(999999));
    struct Case {
        const char* what;
        const char* text;
        bool config;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"command table", ".truncate qkc.qkn 100\n.script m\n*SYSTEM_START\nnop\n", false, {"qkbin\\qkc.qkn"}},
        {"script body", ".script main.txt\n*SYSTEM_START\nnop\n.truncate qkt00000.qkn 20\n", false,
         {"qkbin\\qkt00000.qkn", "main.txt"}},
        {"game configuration", ".truncate qkcfg.qkn 10\n.script m\n*SYSTEM_START\nnop\n", true, {"qkcfg.qkn"}},
    };
    for (const Case& c : cases) {
        script_test::ResetScriptState();
        script_test::TempGame game;
        game.Assemble(c.text);
        // The configuration is read by LoadGameConfig and everything else by LoadScriptData; both
        // report malformed data as 900000.
        EXPECT_NE(c.config ? LoadGameConfig() : LoadScriptData(), 0) << c.what;
        ASSERT_EQ(LastErrorCode(), 900000) << c.what;
        const std::string text = GetErrorReports().back().text;
        EXPECT_EQ(text.find(internalText), std::string::npos) << c.what;
        for (const std::string& part : c.named) EXPECT_NE(text.find(part), std::string::npos) << c.what << ": " << text;
    }
}

// A source written in UTF-8 (as Linux editors write) assembles to the same bytes as its Shift-JIS
// form, with or without a byte-order mark; a character CP932 lacks is an error naming its line.
// A Shift-JIS source (not valid UTF-8) is read as it stands.
TEST_F(AssemblerTest, Utf8SourcesAssembleAsTheirShiftJisForm) {
    // こんにちは, ラベル and ソ in Shift-JIS and in UTF-8.
    const std::string sjis =
        ".config caption=\"\x83\x89\x83x\x83\x8b\"\n.error 101000 \"\x82\xb1\x82\xf1 %s\"\n.script m\n*SYSTEM_START\n"
        "text \"\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\"\ngoto \"\x83\x89\x83x\x83\x8b\"\n*\x83\x89\x83x\x83\x8b\n"
        "text \"\x83\x5c\\x41\"\n";
    // The same game as sjis, written in UTF-8.
    const std::string utf8 =
        ".config caption=\"\xe3\x83\xa9\xe3\x83\x99\xe3\x83\xab\"\n.error 101000 \"\xe3\x81\x93\xe3\x82\x93 %s\"\n"
        ".script m\n*SYSTEM_START\n"
        "text \"\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\"\n"
        "goto \"\xe3\x83\xa9\xe3\x83\x99\xe3\x83\xab\"\n*\xe3\x83\xa9\xe3\x83\x99\xe3\x83\xab\n"
        "text \"\xe3\x82\xbd\\x41\"\n";
    qkasm::AssembledGame fromSjis, fromUtf8, fromBom;
    std::string error;
    ASSERT_TRUE(qkasm::AssembleText(sjis, fromSjis, &error)) << error;
    ASSERT_TRUE(qkasm::AssembleText(utf8, fromUtf8, &error)) << error;
    // A leading UTF-8 byte-order mark is dropped, so these files match as well.
    ASSERT_TRUE(qkasm::AssembleText("\xef\xbb\xbf" + utf8, fromBom, &error)) << error;
    EXPECT_EQ(fromUtf8.files, fromSjis.files);
    EXPECT_EQ(fromBom.files, fromSjis.files);

    // 한 (U+D55C) on line 3: no CP932 form.
    qkasm::AssembledGame refused;
    EXPECT_FALSE(qkasm::AssembleText(".script m\n*SYSTEM_START\ntext \"\xed\x95\x9c\"\n", refused, &error));
    // Only the first line of the error is compared: the source named <text>, the line, the
    // character and its code point.
    EXPECT_EQ(error.substr(0, error.find('\n')),
              "<text>:3: the UTF-8 source has a character that Shift-JIS (CP932) lacks: \"\xed\x95\x9c\" (U+D55C)");
}

// A comment never reaches the engine: in a UTF-8 source it may hold any character, and the game is
// the one a plain comment gives. Outside a comment (a ";" inside a string starts none) such a
// character is still refused with its line.
TEST_F(AssemblerTest, Utf8CommentsMayHoldCharactersShiftJisLacks) {
    // 😀 (U+1F600), 한 (U+D55C); あ before the comment ends in a byte that Shift-JIS takes for a lead byte.
    const std::string head = ".script m\n*SYSTEM_START\n";
    // plain has only ASCII comments; rich puts characters Shift-JIS lacks in each comment form
    // (after ;, after //, and on a line of its own). Equal files show the comments were dropped
    // whatever they held.
    const std::string plain = head + "  text \"\xe3\x81\x82\" ; a note\n  nop // a note\n; a note\n  nop\n";
    const std::string rich = head + "  text \"\xe3\x81\x82\" ; a note \xf0\x9f\x98\x80\n  nop // \xed\x95\x9c\xf0\x9f\x98\x80\n"
                                    "; \xed\x95\x9c\n  nop\n";
    qkasm::AssembledGame fromPlain, fromRich;
    std::string error;
    ASSERT_TRUE(qkasm::AssembleText(plain, fromPlain, &error)) << error;
    ASSERT_TRUE(qkasm::AssembleText(rich, fromRich, &error)) << error;
    EXPECT_EQ(fromRich.files, fromPlain.files);

    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    // The character stands in a string before a comment, after a ; inside a string, and inside a
    // string that an escaped quote keeps open past the ;.
    const Case refused[] = {
        {"before a comment", head + "  text \"\xf0\x9f\x98\x80\" ; \xf0\x9f\x98\x80\n", 3},
        {"after a ; inside a string", head + "  nop\n  text \"a;\xf0\x9f\x98\x80\"\n", 4},
        {"after an escaped quote", head + "  text \"\\\" ; \xf0\x9f\x98\x80\"\n", 3},
    };
    for (const Case& c : refused) {
        qkasm::AssembledGame game;
        EXPECT_FALSE(qkasm::AssembleText(c.text, game, &error)) << c.what;
        EXPECT_EQ(error.substr(0, error.find('\n')),
                  "<text>:" + std::to_string(c.line) +
                      ": the UTF-8 source has a character that Shift-JIS (CP932) lacks: \"\xf0\x9f\x98\x80\" (U+1F600)")
            << c.what;
    }
}

TEST_F(AssemblerTest, ShiftJisLabelsAndTexts) {
    // ラベル as a label, reached by a quoted name; ソ (0x83 0x5C) in a literal keeps its trail byte.
    script_test::TempGame game;
    game.Assemble(".script m\n*SYSTEM_START\ngoto \"\x83\x89\x83x\x83\x8b\"\n*\x83\x89\x83x\x83\x8b\n"
                  "text \"\x83\x5c\"\ncall sub, \"\x83\x5c\\\\\"\n*sub\nnop\n");
    ASSERT_EQ(LoadScriptData(), 0) << LastErrorCode();
    const LoadedScript& s = *g_ScriptList.scripts[0];
    // A goto with a quoted name resolves at load to 0x10000000 plus the label's index, as a
    // constant join does.
    EXPECT_EQ(s.Args(0)[0].length, 0x10000000u + FindLabel("\x83\x89\x83x\x83\x8b"));
    const ArgumentRecord& text = s.Args(1)[0];
    EXPECT_EQ(std::string(s.data.begin() + text.offset, s.data.begin() + text.offset + text.length), "\x83\x5c");
    const ArgumentRecord& value = s.Args(2)[1];
    std::string back;
    // The call's text argument, written with an escaped backslash, folds in mode 3 to the two-byte
    // character followed by one backslash.
    ASSERT_EQ(EvalConstantExprText(*s.ExpressionBytes(value), 3, true, back), ExprTextResult::kText);
    EXPECT_EQ(back, "\x83\x5c\\");
}

// A backslash before a two-byte character gives that character, whose second byte may be a
// backslash (ソ, 表: 0x5C) that must not escape what follows; in either source encoding.
TEST_F(AssemblerTest, ABackslashBeforeATwoByteCharacterGivesThatCharacter) {
    const std::string head = ".var str o = \"\"\n.script m\n*SYSTEM_START\n";
    struct Case {
        const char* what;
        std::string escaped, plain;
    };
    // Each escaped form must assemble to the same files as its plain form; the UTF-8 forms become
    // the same Shift-JIS bytes, second byte 0x5C included.
    const Case cases[] = {
        {"Shift-JIS, alone", "  o = \"\\\x83\x5c\"\n", "  o = \"\x83\x5c\"\n"},
        {"Shift-JIS, among others", "  o = \"x\\\x83\x5cy\\\x95\x5cz\"\n", "  o = \"x\x83\x5cy\x95\x5cz\"\n"},
        {"UTF-8, alone", "  o = \"\\\xe3\x82\xbd\"\n", "  o = \"\x83\x5c\"\n"},
        {"UTF-8, among others", "  o = \"x\\\xe3\x82\xbdy\\\xe8\xa1\xa8z\"\n", "  o = \"x\x83\x5cy\x95\x5cz\"\n"},
    };
    for (const Case& c : cases) {
        qkasm::AssembledGame escaped, plain;
        std::string error;
        ASSERT_TRUE(qkasm::AssembleText(head + c.plain, plain, &error)) << c.what << ": " << error;
        EXPECT_TRUE(qkasm::AssembleText(head + c.escaped, escaped, &error)) << c.what << ": " << error;
        EXPECT_EQ(escaped.files, plain.files) << c.what;
    }
}

// Half-width katakana (Shift-JIS single bytes 0xA1-0xDF, U+FF61-U+FF9F in UTF-8) are mostly lead
// bytes to the engine, which then swallows the byte after them. They are refused wherever the engine
// would read them, in either source encoding; a comment never reaches it and may hold them.
TEST_F(AssemblerTest, HalfWidthKatakanaAreRefusedWithTheirLineAndCharacter) {
    const std::string head = ".script m\n*SYSTEM_START\n  str note\n";
    // Builds one expected diagnostic: the line, the character in UTF-8 and its code point,
    // whatever the source encoding.
    auto refusal = [](int line, const char* utf8, const char* code) {
        return "scene.qks:" + std::to_string(line) + ": half-width katakana \"" + utf8 + "\" (" + code +
               ") cannot be read by the engine: write it full-width\n";
    };
    struct Case {
        const char* what;
        std::string text;
        std::string expected;  // the diagnostics; empty: the source assembles
    };
    // Only the first half-width character of a line is named, and two such lines give two
    // diagnostics. In the case with full-width characters first, their second bytes fall in the
    // half-width range but are read as second bytes and not refused.
    const Case cases[] = {
        {"UTF-8, in a string", head + "  note = \"\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3\"\n", refusal(4, "\xef\xbd\xb1", "U+FF71")},
        {"UTF-8, in a message text with full-width text after",
         head + "  text \"\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3\xef\xbd\xb4\xef\xbd\xb5\xe3\x80\x82\xe3\x82\xab\xe3\x83\x8a OK\"\n",
         refusal(4, "\xef\xbd\xb1", "U+FF71")},
        {"UTF-8, a command's text argument", head + "  msgbox caption=\"\xef\xbd\xa1\", text=\"a\"\n",
         refusal(4, "\xef\xbd\xa1", "U+FF61")},
        {"UTF-8, a label name", head + "*\xef\xbe\x9f\n  nop\n", refusal(4, "\xef\xbe\x9f", "U+FF9F")},
        {"UTF-8, a directive", ".config caption=\"\xef\xbe\x87\"\n" + head, refusal(1, "\xef\xbe\x87", "U+FF87")},
        {"UTF-8, in a comment", head + "  nop ; \xef\xbd\xb1\xef\xbd\xb2\n  nop // \xef\xbd\xb3\n", ""},
        {"Shift-JIS, in a string", head + "  note = \"\xb1\xb2\xb3\"\n", refusal(4, "\xef\xbd\xb1", "U+FF71")},
        {"Shift-JIS, after full-width characters whose second bytes look alike",
         head + "  text \"\x82\xa2\x83\xa1\xb6\"\n", refusal(4, "\xef\xbd\xb6", "U+FF76")},
        {"Shift-JIS, two on two lines", head + "  note = \"\xc7\"\n  nop\n  text \"\xdf\"\n",
         refusal(4, "\xef\xbe\x87", "U+FF87") + refusal(6, "\xef\xbe\x9f", "U+FF9F")},
        {"Shift-JIS, in a comment", head + "  text \"\x82\xa2\" ; \xb1\xb2\n", ""},
    };
    for (const Case& c : cases) {
        qkasm::AssembledGame game;
        std::vector<qkasm::Diagnostic> errors;
        const qkasm::SourceFile source{"scene.qks", c.text};
        // Assembly succeeds exactly when no diagnostic is expected, and the formatted diagnostics
        // must match in full.
        EXPECT_EQ(qkasm::Assemble(std::span(&source, 1), game, errors), c.expected.empty()) << c.what;
        EXPECT_EQ(qkasm::FormatDiagnostics(errors), c.expected) << c.what;
    }
}

// Where a command takes the variable element an argument names (an operand read from a variable, an
// array, the element that receives a result), a constant names none: the command would read 0 or
// store nowhere. Such an argument needs an expression that names a variable.
TEST_F(AssemblerTest, ConstantWhereACommandTakesAVariableIsRefusedWithTheArgument) {
    const std::string head =
        ".var str p = \".\"\n.var str e = \"txt\"\n.var int flag = 1\n.var int box[4]\n.var real cam[8]\n"
        ".script m\n*SYSTEM_START\n";
    auto refusal = [](const char* argument, const char* command, const char* given) {
        return std::string("scene.qks:8: argument ") + argument + " of " + command + " takes a variable, not " + given +
               ": the command uses the variable element the argument names\n";
    };
    struct Case {
        const char* statement;
        std::string expected;  // empty: the statement assembles
    };
    // A refusal names the argument by its catalogue name even when it was given by number (2=1 in
    // cmd 116 is system's n1) and quotes the expression as written. $1003, a variable by number,
    // and indexed array elements are accepted.
    const Case cases[] = {
        {"system code=21, s1=p, s2=e, n1=1", refusal("n1", "system", "1")},
        {"system code=52, s1=\"hello\"", refusal("s1", "system", "\"hello\"")},
        {"system code=10102, s1=p, n1=box[0], n2=box[1], n3=2 * 8, n4=box[3]", refusal("n3", "system", "2 * 8")},
        {"cmd 116 0=21, 22=p, 2=1", refusal("n1", "system", "1")},
        {"system code=1, result=0", refusal("result", "system", "0")},
        {"math result=5, rand=1, x=1, y=6", refusal("result", "math", "5")},
        {"camera a=cam, b=0", refusal("b", "camera", "0")},
        {"varinfo a=\"abc\", b=flag, code=1", refusal("a", "varinfo", "\"abc\"")},
        {"system code=21, s1=p, s2=e, n1=flag", ""},
        {"system code=10102, s1=p, n1=box[0], n2=box[flag], n3=$1003, n4=box[3], result=box[2]", ""},
        {"math result=box[1], rand=1, x=1, y=6", ""},
        {"camera a=cam, b=cam", ""},
    };
    for (const Case& c : cases) {
        qkasm::AssembledGame game;
        std::vector<qkasm::Diagnostic> errors;
        const qkasm::SourceFile source{"scene.qks", head + c.statement + "\n  nop\n"};
        EXPECT_EQ(qkasm::Assemble(std::span(&source, 1), game, errors), c.expected.empty()) << c.statement;
        EXPECT_EQ(qkasm::FormatDiagnostics(errors), c.expected) << c.statement;
    }
}

TEST_F(AssemblerTest, LabelTargetsLoadTheirScriptAndCheckTheProgramCounter) {
    script_test::TempGame game;
    game.Assemble(".script a\n*SYSTEM_START\nnop\n.script b\n*two\nnop\nnop\n.label past script=1 pc=2\n");
    ASSERT_EQ(LoadScriptData(), 0);
    // LoadScriptData leaves script b's body unloaded; LoadLabelTarget loads it on first use and
    // returns it.
    EXPECT_EQ(g_ScriptList.scripts[1], nullptr);
    const LoadedScript* two = LoadLabelTarget(FindLabel("two"));
    EXPECT_EQ(two, g_ScriptList.scripts[1].get());
    EXPECT_NE(two, nullptr);
    EXPECT_TRUE(GetErrorReports().empty());
    // past points at pc 2 of script b, which has only commands 0 and 1, so it fails with 900000;
    // an index of -1 also gives nullptr.
    EXPECT_EQ(LoadLabelTarget(FindLabel("past")), nullptr);
    EXPECT_EQ(LastErrorCode(), 900000);
    EXPECT_EQ(LoadLabelTarget(-1), nullptr);
}

TEST_F(AssemblerTest, StartUpNeedsTheSystemTask) {
    script_test::TempGame game;
    game.Assemble(".script m\n*SYSTEM_START\nnop\n");
    // Removes the task tree in which start-up looks for the SYSTEM node, so the load fails and
    // g_SystemStart stays invalid.
    DestroyObjectTrees();
    EXPECT_EQ(LoadScriptData(), -1);
    EXPECT_FALSE(g_SystemStart.valid);
}

TEST_F(AssemblerTest, GameConfigReachesTheLocator) {
    script_test::TempGame game;
    // width=0 and height=0 take the size QueryDesktop reports. pictures gives 8 values but the
    // locator keeps the first 7, and sounds keeps the first 2 of 3.
    game.Assemble(".config width=0 height=0 pictures=3,1,0,2,0,0,0,6 sounds=2,1,1 diskfirst_dev=0 diskfirst_release=1\n");
    ASSERT_EQ(LoadGameConfig(), 0);
    const DesktopInfo desktop = QueryDesktop();
    EXPECT_EQ(g_GameConfig.screenWidth, desktop.width);
    EXPECT_EQ(g_GameConfig.screenHeight, desktop.height);
    const LocatorSettings locator = GetLocatorSettings();
    EXPECT_EQ(locator.pictureOrder, (std::array<uint8_t, 7>{3, 1, 0, 2, 0, 0, 0}));
    EXPECT_EQ(locator.soundOrder, (std::array<uint8_t, 2>{2, 1}));
    EXPECT_FALSE(locator.diskFirstDevelopment);
    EXPECT_TRUE(locator.diskFirstRelease);
}

TEST_F(AssemblerTest, StartUpPointsAtSystemStartInAnyScript) {
    script_test::TempGame game;
    // SYSTEM_START is in the second script after nop (0), if (1) and loop (2), so its pc is 3,
    // with one open block and one open loop.
    game.Assemble(".script a.txt\nnop\n.script b.txt\nnop\nif 1\nloop 2\n*SYSTEM_START\nnop\nnext\nend\n");
    ASSERT_EQ(LoadScriptData(), 0);
    EXPECT_EQ(g_SystemStart.scriptNumber, 1);
    EXPECT_EQ(g_SystemStart.programCounter, 3u);
    EXPECT_EQ(g_SystemStart.blockDepth, 1);
    EXPECT_EQ(g_SystemStart.loopDepth, 1);
    EXPECT_EQ(g_SystemStart.script, g_ScriptList.scripts[1].get());
    EXPECT_EQ(g_SystemStart.taskNode, FindNode(g_TaskTree.root, "SYSTEM", kFindLeaf));
    EXPECT_NE(g_SystemStart.taskNode, nullptr);
    EXPECT_EQ(g_ScriptList.scripts[0], nullptr) << "bodies load when first used";
    EXPECT_TRUE(std::all_of(g_CommandSwitches.begin(), g_CommandSwitches.end(), [](uint8_t s) { return s == 1; }));
}
}  // namespace

namespace {
TEST_F(AssemblerTest, ReadmeExampleAssemblesAndLoads) {
    std::ifstream in(std::string(QOKARI_SOURCE_DIR) + "/tools/qkasm/README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The example is the text between the first ``` followed by a newline and the next ```,
    // starting four characters past the opening.
    const size_t start = readme.find("```\n");
    ASSERT_NE(start, std::string::npos);
    const size_t end = readme.find("```", start + 4);
    script_test::TempGame game;
    game.Assemble(readme.substr(start + 4, end - start - 4));
    ASSERT_EQ(LoadScriptData(), 0) << LastErrorCode();
    // bump lies in script 1, whose body LoadLabelTarget loads; after that its local variable 1003
    // is declared as an integer.
    const LoadedScript* bump = LoadLabelTarget(FindLabel("bump"));
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump, g_ScriptList.scripts[1].get());
    EXPECT_EQ(g_Variables[1003].type, kVarInt) << "the sub script's local variable";
}
}  // namespace
