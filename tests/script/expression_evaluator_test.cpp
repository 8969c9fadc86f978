/*
 * Checks the expression evaluator against hand-written byte code. A table of cases runs through
 * the integer, real and two string entry points, then compares the result, the failure flag, the
 * error reports and the quit flag. The fixture resets error reporting, the quit flag, full opcode
 * registration, declaration mode and the variable table before each test, and restores them
 * afterwards, so a test that switches modes does not leak into the next. Further tests cover the
 * entries per kind, the last-reference record g_ExprLastRef, references held in variable 50,
 * declaration mode, constant-only mode and the caller's string buffer.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "script/expression_evaluator.h"
#include "tests/script/expr_tokens.h"

namespace {
// These bound the wrapping cases: kMax + 1 is expected to give kMin, and kMin - 1 to give kMax.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Variables of every test: numbers 0 to 1300 have records, higher ones none.
constexpr uint16_t kMatrix = 1000;  // int [3][4], element k holds 10 k
constexpr uint16_t kReal = 1001;    // real, 2.5
constexpr uint16_t kTexts = 1002;   // string [2]: "ab", "cd"
constexpr uint16_t kRow = 1003;     // int [5], element k holds 100 + k
constexpr uint16_t kSingle = 1200;  // int, 7
// 1301 is above the 1300 given to ResetVariableTable, so every read of it is expected to fail with
// 108010.
constexpr uint16_t kMissing = 1301;

// The table is reset first, and each variable is declared with its type, dimension count and sizes
// before its elements are set by flat index.
void DeclareTestVariables() {
    ResetVariableTable(1300);
    VarDeclare(kMatrix, kVarInt, 2, {3, 4});
    for (int k = 0; k < 12; ++k) VarSetNumber(kMatrix, k, 10 * k);
    VarDeclare(kReal, kVarReal, 0, {});
    VarSetReal(kReal, 0, 2.5);
    VarDeclare(kTexts, kVarString, 1, {2});
    VarSetString(kTexts, 0, "ab");
    VarSetString(kTexts, 1, "cd");
    VarDeclare(kRow, kVarInt, 1, {5});
    for (int k = 0; k < 5; ++k) VarSetNumber(kRow, k, 100 + k);
    VarDeclare(kSingle, kVarInt, 0, {});
    VarSetNumber(kSingle, 0, 7);
}

// kind selects which field is compared. Silent means the evaluation failed with result 0, no
// report and no quit.
struct Want {
    enum Kind { Int, Real, Text, Error, Silent } kind;
    int64_t i = 0;
    double d = 0;
    std::string s;
    ErrorCode code = 0;
};
// Each helper fills only the field its kind compares, leaving the others zero.
Want Int(int64_t v) { return {Want::Int, v, 0, {}, 0}; }
Want Real(double v) { return {Want::Real, 0, v, {}, 0}; }
Want Text(std::string v) { return {Want::Text, 0, 0, std::move(v), 0}; }
Want Err(ErrorCode c) { return {Want::Error, 0, 0, {}, c}; }
Want FailsSilently() { return {Want::Silent, 0, 0, {}, 0}; }  // stops with result 0, no report

// mode picks the entry point the case runs through, and so which of i, d or the buffer holds the
// result.
struct Case {
    const char* name;
    Expr expr;
    EvalMode mode;
    Want want;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Each B(1) pushes one stack position, so 1024 pushes fit and 1025 fail. Nine pushes inside V give
// nine subscripts.
Expr Pushes(int n) {
    Expr e;
    for (int k = 0; k < n; ++k) e.B(1);
    return e;
}
// Each literal takes one text slot: 1023 fit and 1024 fail, which is one fewer than the stack
// positions.
Expr Literals(int n) {
    Expr e;
    for (int k = 0; k < n; ++k) e.M("x");
    return e;
}

// Worked numbers: kMax*2 wraps to -2. kMin / -1 gives kMin and kMin % -1 gives 0. A sum of 4000
// and 96 bytes would reach 4096, so only the left text is kept, while 95 bytes fit. "0x" followed
// by 17 digits is one digit too many and fails silently. An 'i' token gives 31 for "0x1Fzz",
// because it stops at the first non-digit.
std::vector<Case> Cases() {
    // Appending "n" after these two bytes shows that the trail byte is copied with its lead, not
    // read as the escape \n.
    const std::string sjisWithBackslashTrail = "\x95\x5c";  // 表: its trail byte is a backslash
    // Subscripts always use integer arithmetic: 1.9 becomes 1 and 7/2 becomes 3, so the element is
    // 1*4+3 = 7, holding 70 even in real mode. Nested: matrix[0][1] = 10 and 10/8 = 1, so row[1] =
    // 101. An element reference is the variable number shifted 32 bits plus the element, e.g.
    // (1003<<32)+3.
    return {
        // Constants in both arithmetics.
        {"B", Expr().B(-5), kEvalInt, Int(-5)},
        {"W", Expr().W(-300), kEvalInt, Int(-300)},
        {"I", Expr().I(70000), kEvalInt, Int(70000)},
        {"L", Expr().L(int64_t(1) << 40), kEvalInt, Int(int64_t(1) << 40)},
        {"F truncates in integer arithmetic", Expr().F(-2.75), kEvalInt, Int(-2)},
        {"F in real arithmetic", Expr().F(2.75), kEvalReal, Real(2.75)},
        {"B in real arithmetic", Expr().B(3), kEvalReal, Real(3.0)},
        {"comma does nothing", Expr().B(4).Op(',').Op(','), kEvalInt, Int(4)},
        {"empty expression", Expr(), kEvalInt, Int(0)},
        // Arithmetic, wrapping and the division rules.
        {"add wraps", Expr().L(kMax).B(1).Op('+'), kEvalInt, Int(kMin)},
        {"sub wraps", Expr().L(kMin).B(1).Op('-'), kEvalInt, Int(kMax)},
        {"mul wraps", Expr().L(kMax).B(2).Op('*'), kEvalInt, Int(-2)},
        {"div truncates", Expr().B(-7).B(2).Op('/'), kEvalInt, Int(-3)},
        {"div by zero", Expr().B(7).B(0).Op('/'), kEvalInt, Int(0)},
        {"min div -1", Expr().L(kMin).B(-1).Op('/'), kEvalInt, Int(kMin)},
        {"mod sign of left", Expr().B(-7).B(2).Op('%'), kEvalInt, Int(-1)},
        {"mod by zero", Expr().B(7).B(0).Op('%'), kEvalInt, Int(0)},
        {"min mod -1", Expr().L(kMin).B(-1).Op('%'), kEvalInt, Int(0)},
        {"negate", Expr().B(5).Op('R'), kEvalInt, Int(-5)},
        {"negate min", Expr().L(kMin).Op('R'), kEvalInt, Int(kMin)},
        {"real add", Expr().F(0.5).F(0.25).Op('+'), kEvalReal, Real(0.75)},
        {"real sub", Expr().F(0.5).B(2).Op('-'), kEvalReal, Real(-1.5)},
        {"real mul", Expr().F(1.5).B(3).Op('*'), kEvalReal, Real(4.5)},
        {"real div", Expr().B(7).B(2).Op('/'), kEvalReal, Real(3.5)},
        {"real div by zero", Expr().B(7).F(0.0).Op('/'), kEvalReal, Real(0.0)},
        {"real mod keeps left", Expr().F(7.5).B(2).Op('%'), kEvalReal, Real(7.5)},
        {"real negate", Expr().F(1.25).Op('R'), kEvalReal, Real(-1.25)},
        {"real quotient of integers", Expr().B(-7).B(2).Op('/'), kEvalReal, Real(-3.5)},
        // Bitwise operators only in integer arithmetic.
        {"and", Expr().B(12).B(10).Op('A'), kEvalInt, Int(8)},
        {"or", Expr().B(12).B(10).Op('O'), kEvalInt, Int(14)},
        {"xor", Expr().B(12).B(10).Op('^'), kEvalInt, Int(6)},
        {"real and keeps left", Expr().F(12.5).B(10).Op('A'), kEvalReal, Real(12.5)},
        {"real or keeps left", Expr().F(12.5).B(10).Op('O'), kEvalReal, Real(12.5)},
        {"real xor keeps left", Expr().F(12.5).B(10).Op('^'), kEvalReal, Real(12.5)},
        // Comparisons and logic.
        {"equal", Expr().B(3).B(3).Op('='), kEvalInt, Int(1)},
        {"not equal", Expr().B(3).B(3).Op('!'), kEvalInt, Int(0)},
        {"less signed", Expr().B(-1).B(0).Op('<'), kEvalInt, Int(1)},
        {"greater", Expr().B(-1).B(0).Op('>'), kEvalInt, Int(0)},
        {"less or equal", Expr().B(2).B(2).Op('S'), kEvalInt, Int(1)},
        {"greater or equal", Expr().B(1).B(2).Op('Z'), kEvalInt, Int(0)},
        {"logical and", Expr().B(2).B(0).Op('&'), kEvalInt, Int(0)},
        {"logical or", Expr().B(2).B(0).Op('|'), kEvalInt, Int(1)},
        {"real less", Expr().F(0.25).F(0.5).Op('<'), kEvalReal, Real(1.0)},
        {"real equal", Expr().F(0.5).F(0.5).Op('='), kEvalReal, Real(1.0)},
        {"real fractions compare", Expr().F(0.25).F(0.5).Op('='), kEvalReal, Real(0.0)},
        {"real logical and", Expr().F(0.5).F(0.25).Op('&'), kEvalReal, Real(1.0)},
        {"real logical or", Expr().F(0.0).F(0.0).Op('|'), kEvalReal, Real(0.0)},
        {"string equal", Expr().M("ab").M("ab").Op('='), kEvalInt, Int(1)},
        {"string not equal", Expr().M("ab").M("abc").Op('!'), kEvalInt, Int(1)},
        {"string equal in real arithmetic", Expr().M("ab").M("ab").Op('='), kEvalReal, Real(1.0)},
        {"string compare with number", Expr().M("1").B(1).Op('='), kEvalInt, Err(160010)},
        {"string ordering refused", Expr().M("a").M("b").Op('<'), kEvalInt, Err(160010)},
        {"string minus", Expr().M("a").M("b").Op('-'), kEvalInt, Err(160010)},
        // Texts.
        {"literal", Expr().M("abc"), kEvalStringInt, Text("abc")},
        {"literal other delimiter", Expr().M("a\"b", '\''), kEvalStringInt, Text("a\"b")},
        {"escapes", Expr().M("a\\\\b\\nc\\td"), kEvalStringInt, Text("a\\b\nc\td")},
        {"unknown escape drops backslash", Expr().M("\\qx"), kEvalStringInt, Text("qx")},
        {"escaped delimiter ends the literal", Expr().Op('M', "\"ab\\\"cd\""), kEvalStringInt, Text("ab")},
        {"lead byte pair copied", Expr().M(sjisWithBackslashTrail + "n"), kEvalStringInt, Text(sjisWithBackslashTrail + "n")},
        {"concatenate", Expr().M("ab").M("cd").Op('+'), kEvalStringInt, Text("abcd")},
        {"concatenate 4095", Expr().M(Repeat('a', 4000)).M(Repeat('b', 95)).Op('+'), kEvalStringInt,
         Text(Repeat('a', 4000) + Repeat('b', 95))},
        {"concatenate 4096 keeps left", Expr().M(Repeat('a', 4000)).M(Repeat('b', 96)).Op('+'), kEvalStringInt,
         Text(Repeat('a', 4000))},
        {"text plus number", Expr().M("a").B(1).Op('+'), kEvalStringInt, Err(160010)},
        {"number result in string mode", Expr().B(7), kEvalStringInt, Text("")},
        {"int to text", Expr().B(-42).Op('s'), kEvalStringInt, Text("-42")},
        {"min to text", Expr().L(kMin).Op('s'), kEvalStringInt, Text("-9223372036854775808")},
        {"real to text", Expr().F(2.5).Op('s'), kEvalStringReal, Text("2.500000")},
        {"integer quotient to text", Expr().B(7).B(2).Op('/').Op('s'), kEvalStringInt, Text("3")},
        {"real quotient to text", Expr().B(7).B(2).Op('/').Op('s'), kEvalStringReal, Text("3.500000")},
        {"text to text stays", Expr().M("x").Op('s'), kEvalStringInt, Text("x")},
        {"concatenate converted", Expr().M("n=").B(5).Op('s').Op('+'), kEvalStringInt, Text("n=5")},
        // Text to number.
        {"hex", Expr().M("0x1F").Op('i'), kEvalInt, Int(31)},
        {"hex stops at non-digit", Expr().M("0x1Fzz").Op('i'), kEvalInt, Int(31)},
        {"hex 16 digits", Expr().M("0xFFFFFFFFFFFFFFFF").Op('i'), kEvalInt, Int(-1)},
        {"hex in real arithmetic", Expr().M("0x10").Op('i'), kEvalReal, Real(16.0)},
        {"hex without digits", Expr().M("0x").Op('i'), kEvalInt, FailsSilently()},
        {"hex without digits stops the evaluation", Expr().M("0xg").Op('i').B(5).Op('+'), kEvalInt, FailsSilently()},
        {"hex 17 digits", Expr().M("0x" + Repeat('1', 17)).Op('i'), kEvalInt, FailsSilently()},
        {"decimal", Expr().M("-123").Op('i'), kEvalInt, Int(-123)},
        {"decimal with letter", Expr().M("12a").Op('i'), kEvalInt, Err(108210)},
        {"decimal with two-byte character", Expr().M("1\x82\x50").Op('i'), kEvalInt, Err(108210)},
        {"real text truncates", Expr().M("1.5").Op('i'), kEvalInt, Int(1)},
        {"real text in real arithmetic", Expr().M("-1.5").Op('i'), kEvalReal, Real(-1.5)},
        {"empty text", Expr().M("").Op('i'), kEvalInt, Int(0)},
        {"number stays", Expr().B(9).Op('i'), kEvalInt, Int(9)},
        {"converted then added", Expr().M("40").Op('i').B(2).Op('+'), kEvalInt, Int(42)},
        // Variables.
        {"plain int variable", Expr().H(kSingle), kEvalInt, Int(7)},
        {"real variable truncated", Expr().H(kReal), kEvalInt, Int(2)},
        {"real variable", Expr().H(kReal), kEvalReal, Real(2.5)},
        {"string variable", Expr().H(kTexts), kEvalStringInt, Text("ab")},
        {"element", Expr().V(kMatrix).B(1).B(2).Close(), kEvalInt, Int(60)},
        {"element in real mode", Expr().V(kMatrix).B(2).B(3).Close(), kEvalReal, Real(110.0)},
        {"subscripts use integer arithmetic", Expr().V(kMatrix).F(1.9).B(7).B(2).Op('/').Close(), kEvalReal,
         Real(70.0)},
        {"string element", Expr().V(kTexts).B(1).Close(), kEvalStringInt, Text("cd")},
        {"element in arithmetic", Expr().V(kRow).B(4).Close().H(kSingle).Op('+'), kEvalInt, Int(111)},
        {"nested element", Expr().V(kRow).V(kMatrix).B(0).B(1).Close().B(8).Op('/').Close(), kEvalInt, Int(101)},
        {"grave reference", Expr().H(kSingle, '`'), kEvalInt, Int(VarElementRef(kSingle, 0))},
        {"hash element reference", Expr().V(kRow, '#').B(0).Close(), kEvalInt, Int(int64_t(1003) << 32)},
        {"reference of element 3", Expr().V(kRow, '`').B(3).Close(), kEvalInt, Int((int64_t(1003) << 32) + 3)},
        {"reserved reference pushes 0", Expr().H(60, '`'), kEvalInt, Int(0)},
        {"whole variable pushes 0", Expr().Whole(kMatrix), kEvalInt, Int(0)},
        {"subscript at size", Expr().V(kMatrix).B(3).B(0).Close(), kEvalInt, Err(107010)},
        {"negative subscript", Expr().V(kMatrix).B(0).B(-1).Close(), kEvalInt, Err(107010)},
        {"subscript beyond dimensions", Expr().V(kRow).B(1).B(0).Close(), kEvalInt, Err(107010)},
        {"text subscript", Expr().V(kRow).M("1").Close(), kEvalInt, Err(160010)},
        {"nine subscripts", Expr().V(kRow).Append(Pushes(9)).Close(), kEvalInt, Err(900030)},
        {"missing variable", Expr().H(kMissing), kEvalInt, Err(108010)},
        {"missing element variable", Expr().V(kMissing).B(0).Close(), kEvalInt, Err(108010)},
        {"missing whole variable", Expr().Whole(kMissing), kEvalInt, Err(108010)},
        // Malformed byte code.
        {"unknown opcode", Expr().B(1).Op('X'), kEvalInt, Err(900030)},
        {"close at depth 0", Expr().B(1).Op(')'), kEvalInt, Err(900030)},
        {"literal without end", Expr().Op('M', "\"abc"), kEvalStringInt, Err(900030)},
        {"literal ending in backslash", Expr().Op('M', "\"ab\\"), kEvalStringInt, Err(900030)},
        {"literal ending in lead byte", Expr().Op('M', "\"ab\x95"), kEvalStringInt, Err(900030)},
        {"literal of 4096 bytes", Expr().M(Repeat('a', 4096)), kEvalStringInt, Err(900030)},
        {"literal of 4095 bytes", Expr().M(Repeat('a', 4095)), kEvalStringInt, Text(Repeat('a', 4095))},
        {"empty literal payload", Expr().Op('M'), kEvalStringInt, Err(900030)},
        {"short I payload", Expr().Op('I', "ab"), kEvalInt, Err(900030)},
        {"short F payload", Expr().Op('F', "abcdefg"), kEvalReal, Err(900030)},
        {"short H payload", Expr().Op('H', "$a"), kEvalInt, Err(900030)},
        {"operator on empty stack", Expr().B(1).Op('+'), kEvalInt, Err(900030)},
        {"negate empty stack", Expr().Op('R'), kEvalInt, Err(900030)},
        {"1024 positions", Expr().Append(Pushes(1024)), kEvalInt, Int(1)},
        {"1025 positions", Expr().Append(Pushes(1025)), kEvalInt, Err(900030)},
        {"1023 texts", Expr().Append(Literals(1023)), kEvalStringInt, Text("x")},
        {"1024 texts", Expr().Append(Literals(1024)), kEvalStringInt, Err(900030)},
    };
}

// SetUp order: error reports and quit flag are cleared, opcodes are registered in full mode,
// declaration mode is switched off, the builtin variable access is set, and then the five
// variables are declared.
class ExpressionEvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorReporting();
        g_QuitFlag.store(0);
        RegisterExprOpcodes(true);
        SetExprDeclarationMode(false);
        // The evaluator alone: the engine's reserved readers stay out of these cases.
        SetVariableAccess(BuiltinVariableAccess());
        DeclareTestVariables();
    }
    // Full mode and declaration mode off are restored even for tests that changed them, and
    // reports and quit flag are cleared again.
    void TearDown() override {
        RegisterExprOpcodes(true);
        SetExprDeclarationMode(false);
        ResetVariableTable(-1);
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }
};

TEST_F(ExpressionEvaluatorTest, TokenTable) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Reset per case, because a fatal case sets the quit flag and leaves a report that would
        // otherwise fail every later case.
        ResetErrorReporting();
        g_QuitFlag.store(0);
        std::array<char, kExprStringBytes> buf;
        // Filling with 'Z' means a text result without its terminator runs into the fill and fails
        // the string comparison below.
        std::fill(buf.begin(), buf.end(), 'Z');
        int64_t i = 0;
        double d = 0;
        size_t length = 0;
        // Only the variable of the chosen mode is written; the others stay 0, which the silent
        // check relies on for i.
        switch (c.mode) {
        case kEvalInt: i = EvalIntExpr(c.expr); break;
        case kEvalReal: d = EvalRealExpr(c.expr); break;
        case kEvalStringInt: length = EvalStringExpr(c.expr, buf); break;
        case kEvalStringReal: length = EvalStringExprReal(c.expr, buf); break;
        }
        const std::vector<ErrorReport> reports = GetErrorReports();
        // A reported error is fatal: exactly one report with the wanted code, the failure flag set
        // and the quit flag 1.
        if (c.want.kind == Want::Error) {
            EXPECT_TRUE(ExprFailed());
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].code, c.want.code);
            EXPECT_TRUE(reports[0].fatal);
            EXPECT_EQ(g_QuitFlag.load(), 1);
            continue;
        }
        // A silent failure sets the failure flag only: no report, quit flag still 0, and a result
        // of 0.
        if (c.want.kind == Want::Silent) {
            EXPECT_TRUE(ExprFailed());
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(g_QuitFlag.load(), 0);
            EXPECT_EQ(i, 0);
            continue;
        }
        EXPECT_FALSE(ExprFailed());
        // The code is streamed only when the expectation fails, that is, when reports holds an
        // entry, so reports[0] exists there.
        EXPECT_TRUE(reports.empty()) << reports[0].code;
        switch (c.want.kind) {
        case Want::Int: EXPECT_EQ(i, c.want.i); break;
        case Want::Real: EXPECT_DOUBLE_EQ(d, c.want.d); break;
        case Want::Text:
            // Both the returned length and the terminated contents must match, so a wrong length
            // with right text is caught.
            EXPECT_EQ(length, c.want.s.size());
            EXPECT_EQ(std::string(buf.data()), c.want.s);
            break;
        default: break;
        }
    }
}

// half is 7/2: kind 1 gives 3, kind 2 gives 3.5. toInt on a real kind truncates toward zero, so
// -3.9 gives -3.
TEST_F(ExpressionEvaluatorTest, EntriesByKind) {
    // half is copied by Expr(half) below, so appending 's' there leaves half itself unchanged for
    // the later checks.
    const Expr half = Expr().B(7).B(2).Op('/');
    std::array<char, kExprStringBytes> buf{};
    // Kinds 1 and 3 run integer arithmetic, 2 and 4 real; the int entry of a real kind truncates.
    EXPECT_EQ(ExprEntriesForKind(1).toInt(half), 3);
    EXPECT_EQ(ExprEntriesForKind(2).toInt(Expr().F(-3.9)), -3);
    EXPECT_EQ(ExprEntriesForKind(2).toInt(half), 3);
    EXPECT_DOUBLE_EQ(ExprEntriesForKind(1).toReal(half), 3.0);
    EXPECT_DOUBLE_EQ(ExprEntriesForKind(2).toReal(half), 3.5);
    // alwaysReal evaluates in real arithmetic even for kind 3, which otherwise uses integer
    // arithmetic, so the quotient is 3.5.
    EXPECT_DOUBLE_EQ(ExprEntriesForKind(3).alwaysReal(half), 3.5);
    EXPECT_EQ(ExprEntriesForKind(3).toString(Expr(half).Op('s'), buf), 1u);
    EXPECT_STREQ(buf.data(), "3");
    // Kind 4 formats with six decimals, giving "3.500000" and a length of 8.
    EXPECT_EQ(ExprEntriesForKind(4).toString(Expr(half).Op('s'), buf), 8u);
    EXPECT_STREQ(buf.data(), "3.500000");
    // Kinds 0 and 9 are outside 1 to 4 and get the same entry functions as kind 1, which is
    // compared here by function pointer.
    EXPECT_EQ(ExprEntriesForKind(0).toInt, ExprEntriesForKind(1).toInt);
    EXPECT_EQ(ExprEntriesForKind(9).toString, ExprEntriesForKind(1).toString);
    // -2^63 is exact as a double, and 1e300 is beyond int64 and is expected to clamp to kMax.
    EXPECT_DOUBLE_EQ(EvalIntExprToReal(Expr().L(kMin)), -9223372036854775808.0);
    EXPECT_EQ(EvalRealExprToInt(Expr().F(1e300)), kMax);
}

TEST_F(ExpressionEvaluatorTest, LastReference) {
    // A plain element records variable, element and subscripts.
    EvalIntExpr(Expr().V(kMatrix).B(2).B(1).Close());
    // [2][1] of a 3x4 matrix is element 2*4+1 = 9, and the subscripts are kept in source order.
    EXPECT_EQ(g_ExprLastRef.variable, kMatrix);
    EXPECT_EQ(g_ExprLastRef.element, 9);
    EXPECT_EQ(g_ExprLastRef.kind, kRefPlain);
    ASSERT_EQ(g_ExprLastRef.subscriptCount, 2);
    EXPECT_EQ(g_ExprLastRef.subscripts[0], 2);
    EXPECT_EQ(g_ExprLastRef.subscripts[1], 1);
    EXPECT_FALSE(g_ExprLastRef.wholeVariable);

    // The last variable named wins; the prefix gives the kind.
    EvalIntExpr(Expr().H(kSingle, '#').H(kReal, '`').Op('+'));
    EXPECT_EQ(g_ExprLastRef.variable, kReal);
    EXPECT_EQ(g_ExprLastRef.kind, kRefGrave);
    EXPECT_EQ(g_ExprLastRef.subscriptCount, 0);

    // After a nested element the outer reference is the last one.
    EvalIntExpr(Expr().V(kRow).V(kMatrix).B(0).B(1).Close().B(8).Op('/').Close());
    // The inner matrix[0][1] = 10 is divided by 8 to give 1, and the outer row element 1 is
    // recorded after the inner one closes.
    EXPECT_EQ(g_ExprLastRef.variable, kRow);
    EXPECT_EQ(g_ExprLastRef.element, 1);

    EvalIntExpr(Expr().Whole(kTexts));
    EXPECT_EQ(g_ExprLastRef.variable, kTexts);
    EXPECT_TRUE(g_ExprLastRef.wholeVariable);

    // An expression without a variable leaves no reference behind, not the previous one.
    EvalIntExpr(Expr().B(5));
    // Each evaluation clears the record first, so a variable-free expression leaves kNoVariable,
    // not kTexts.
    EXPECT_EQ(g_ExprLastRef.variable, kNoVariable);
    EXPECT_EQ(g_ExprLastRef.element, 0);
    EXPECT_FALSE(g_ExprLastRef.wholeVariable);
}

TEST_F(ExpressionEvaluatorTest, ReferenceBasedReservedVariables) {
    // Variable 50 holds a reference. The first subscript gives the referenced element, and any
    // further subscripts are checked against the referenced variable's sizes.
    VarDeclare(50, kVarInt, 0, {});  // a record for the reserved number; its reader is not here
    struct RefCase {
        const char* name;
        std::vector<int64_t> subs;
        // This is the whole reference expected in g_ExprLastRef.element, not a flat index within
        // the variable.
        int64_t element;  // expected element index, or -1 for an error
        ErrorCode code;
    };
    const int64_t rowRef = VarElementRef(kRow, 2);
    const int64_t rowOutside = VarElementRef(kRow, 7);
    const int64_t matrixRef = VarElementRef(kMatrix, 0);
    // With one dimension, a second subscript replaces the element, and 5 fails at the size of 5. A
    // reference already outside its variable skips the check. Two subscripts on the matrix replace
    // the element unchecked, while three are checked: [2][3] gives 11 and [3][0] fails. Four
    // subscripts fail with 107020.
    const RefCase cases[] = {
        {"one subscript is the reference", {rowRef}, rowRef, 0},
        {"one dimension, second subscript tested", {rowRef, 4}, VarElementRef(kRow, 4), 0},
        {"one dimension, second subscript at size", {rowRef, 5}, -1, 107010},
        {"element outside: no test", {rowOutside, 9}, VarElementRef(kRow, 9), 0},
        {"two dimensions, two subscripts replace", {matrixRef, 30}, VarElementRef(kMatrix, 30), 0},
        {"two dimensions, full subscripts", {matrixRef, 2, 3}, VarElementRef(kMatrix, 11), 0},
        {"two dimensions, subscript outside", {matrixRef, 3, 0}, -1, 107010},
        {"wrong count", {matrixRef, 1, 1, 1}, -1, 107020},
        {"referenced variable missing", {VarElementRef(kMissing, 0), 1}, -1, 108010},
    };
    for (const RefCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetErrorReporting();
        g_QuitFlag.store(0);
        Expr e;
        e.V(50);
        // Written as 8-byte constants, because a reference such as 1003<<32 does not fit the
        // smaller constant tokens.
        for (int64_t s : c.subs) e.L(s);
        e.Close();
        EvalIntExpr(e);
        if (c.element < 0) {
            ASSERT_TRUE(ExprFailed());
            EXPECT_EQ(GetErrorReports().at(0).code, c.code);
            continue;
        }
        ASSERT_FALSE(ExprFailed());
        EXPECT_EQ(g_ExprLastRef.variable, 50u);
        EXPECT_EQ(g_ExprLastRef.element, c.element);
    }
}

TEST_F(ExpressionEvaluatorTest, DeclarationMode) {
    SetExprDeclarationMode(true);
    // A name with sizes: nothing is read, the sizes stay as subscripts, a missing record is fine.
    EvalIntExpr(Expr().V(kMissing).B(3).B(4).Op('*').B(5).Close());
    EXPECT_FALSE(ExprFailed());
    EXPECT_EQ(g_ExprLastRef.variable, kMissing);
    ASSERT_EQ(g_ExprLastRef.subscriptCount, 2);
    EXPECT_EQ(g_ExprLastRef.subscripts[0], 12);
    EXPECT_EQ(g_ExprLastRef.subscripts[1], 5);
    // A plain name pushes nothing.
    EXPECT_EQ(EvalIntExpr(Expr().H(kMissing)), 0);
    EXPECT_FALSE(ExprFailed());
    EXPECT_EQ(g_ExprLastRef.variable, kMissing);
    // Sizes may name variables: those are read (and checked) as usual.
    EvalIntExpr(Expr().V(kMissing).V(kRow).B(1).Close().Close());
    EXPECT_FALSE(ExprFailed());
    EXPECT_EQ(g_ExprLastRef.subscripts[0], 101);
    // kMissing + 1 is 1302, beyond the table, and used as a size it is read and fails with 108010.
    EvalIntExpr(Expr().V(kMissing).H(kMissing + 1).Close());
    EXPECT_TRUE(ExprFailed());
    EXPECT_EQ(GetErrorReports().at(0).code, 108010);
}

TEST_F(ExpressionEvaluatorTest, ConstantOnlyMode) {
    // Constant-only mode: "LABEL_" plus "3" still evaluates, giving a length of 7.
    RegisterExprOpcodes(false);
    EXPECT_FALSE(ExprFullMode());
    std::array<char, kExprStringBytes> buf{};
    EXPECT_EQ(EvalStringExpr(Expr().M("LABEL_").B(3).Op('s').Op('+'), buf), 7u);
    EXPECT_FALSE(ExprAborted());
    EXPECT_STREQ(buf.data(), "LABEL_3");
    // Each expression uses a different variable opcode (H, V, whole variable). Each one aborts
    // with the failure flag set but files no report and leaves the quit flag at 0.
    for (const Expr& e : {Expr().M("a").H(kTexts).Op('+'), Expr().V(kRow).B(0).Close(), Expr().Whole(kRow)}) {
        EvalStringExpr(e, buf);
        EXPECT_TRUE(ExprFailed());
        EXPECT_TRUE(ExprAborted());
    }
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_EQ(g_QuitFlag.load(), 0);
    // Full mode restores variable reads: "a" plus "ab" gives 3, and the aborted flag is cleared.
    RegisterExprOpcodes(true);
    EXPECT_EQ(EvalStringExpr(Expr().M("a").H(kTexts).Op('+'), buf), 3u);
    EXPECT_FALSE(ExprAborted());
}

TEST_F(ExpressionEvaluatorTest, StringModeBuffer) {
    std::array<char, kExprStringBytes> buf{};
    std::strcpy(buf.data(), "stale");
    // A numeric result clears the caller's buffer rather than leaving an earlier text in it.
    EXPECT_EQ(EvalStringExpr(Expr().B(1), buf), 0u);
    EXPECT_STREQ(buf.data(), "");
    // Slots are reused across evaluations: a later shorter text is not polluted by an earlier one.
    EvalStringExpr(Expr().M("longer text"), buf);
    EXPECT_EQ(EvalStringExpr(Expr().M("ab"), buf), 2u);
    EXPECT_STREQ(buf.data(), "ab");
    // -0.5 is formatted with six decimals, giving 9 characters including the sign.
    EXPECT_EQ(EvalStringExprReal(Expr().F(-0.5).Op('s'), buf), 9u);
    EXPECT_STREQ(buf.data(), "-0.500000");
}
}  // namespace
