// Declarations and the assignment in assembled scripts: every operator on integer and real elements,
// element counts and their limits, texts and the 4096-byte bound of +=, whole variables and the
// reserved targets.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "script/script_data.h"
#include "script/script_variable.h"
#include "tests/script/script_run_fixture.h"

namespace {
using script_test::ScriptRunTest;
// The lowest int64. Integer elements keep it or wrap to it in cases where task priorities would
// saturate.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

std::string Text(uint32_t var, int64_t element) {
    const std::string* s = GetStringVarElement(var, element);
    return s ? *s : "<none>";
}

class VariableCommandsTest : public ScriptRunTest {};

// The reads below take the .var variables as numbered from 1000 in declaration order: a is 1000
// and r is 1001.
TEST_F(VariableCommandsTest, OperatorsOnIntegerAndRealElements) {
    Start(".var int a[12]\n"
          ".var real r[8]\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  a[0] = 7\n"
          "  a[0] /= 0\n"
          "  a[1] = 7\n"
          "  a[1] %= 0\n"
          "  a[2] = -9223372036854775807 - 1\n"
          "  a[2] /= -1\n"
          "  a[3] = -9223372036854775807 - 1\n"
          "  a[3] %= -1\n"
          "  a[4] = 9223372036854775807\n"
          "  a[4] += 1\n"
          "  a[5] = 12\n"
          "  a[5] &= 10\n"
          "  a[6] = 12\n"
          "  a[6] |= 3\n"
          "  a[7] = 12\n"
          "  a[7] ^= 4\n"
          "  a[8] = 7.9\n"
          "  a[9] = 5\n"
          "  a[9] -= 8\n"
          "  a[10] = -7\n"
          "  a[10] /= 2\n"
          "  a[11] = 3\n"
          "  a[11] *= -4\n"
          "  r[0] = 13.2\n"
          "  r[0] &= 6.9\n"
          "  r[1] = 7.5\n"
          "  r[1] %= 0.5\n"
          "  r[2] = 7 / 2\n"
          "  r[3] = 7.5\n"
          "  r[3] /= 0\n"
          "  r[4] = -7.9\n"
          "  r[4] %= 2.1\n"
          "  r[5] = 2\n"
          "  r[5] += 0.25\n"
          "  r[6] = 6\n"
          "  r[6] ^= 3\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    ASSERT_TRUE(GetErrorReports().empty());
    // Dividing or taking the remainder by 0 leaves 7. kMin divided by -1 stays kMin, and kMin
    // remainder -1 gives 0. kMax plus 1 wraps to kMin. The real 7.9 stored in an integer becomes
    // 7. -7 divided by 2 gives -3.
    const int64_t ints[] = {7, 7, kMin, 0, kMin, 12 & 10, 12 | 3, 12 ^ 4, 7, -3, -3, -12};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(GetIntVarElement(1000, i), ints[i]) << "a[" << i << "]";
    // On reals, & works on the truncated values: 13 & 6 = 4. % truncates too: -7 % 2 = -1, and 7.5
    // % 0.5 keeps 7.5, as a zero divisor does. 7 / 2 stores 3.5, /= 0 keeps 7.5, 6 ^ 3 = 5, and
    // r[7] is never set.
    const double reals[] = {4.0, 7.5, 3.5, 7.5, -1.0, 2.25, 5.0, 0.0};
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(GetRealVarElement(1001, i), reals[i]) << "r[" << i << "]";
}

// a[0] gets 9 + 1 = 10, a[1] gets 0 + 9 = 9, and reading b[2] leaves it at 9.
TEST_F(VariableCommandsTest, TheTargetIsTakenBeforeTheValueIsEvaluated) {
    Start(".var int a[3]\n"
          ".var int b[3]\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  b[2] = 9\n"
          "  a[0] = b[2] + 1\n"
          "  a[1] += b[2]\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    EXPECT_EQ(GetIntVarElement(1000, 0), 10);
    EXPECT_EQ(GetIntVarElement(1000, 1), 9);
    EXPECT_EQ(GetIntVarElement(1001, 2), 9);
}

// The int, real and str statements redeclare variables made by .var, setting each one's type,
// shape and fill value.
TEST_F(VariableCommandsTest, DeclarationsShapeFillAndRetypeVariables) {
    Start(".var int m number=1000\n"
          ".var real q number=1001\n"
          ".var str s number=1002\n"
          ".var str t number=1003\n"
          ".var int w[3] = 9 number=1004\n"
          ".var int big number=1005\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  int m[2][3] = 4\n"
          "  real q[2] = 1.5\n"
          "  str s[3] = \"ab\" + \"c\"\n"
          "  str t = 12\n"
          "  str w[2] = \"x\"\n"
          "  m[1][2] += 1\n"
          "  int big[4000000] = -1\n"
          "  trace m[1][2]\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    ASSERT_TRUE(GetErrorReports().empty()) << GetErrorReports()[0].code;
    EXPECT_EQ(script_test::Trace().at(0).value, 5);
    const ScriptVariable& m = g_Variables[1000];
    EXPECT_EQ(m.dimCount, 2);
    EXPECT_EQ(m.elementCount, 6u);
    // With dimensions 2 and 3, element (1, 2) sits at 1 * 3 + 2 = 5, so the += 1 turned that
    // element's 4 into 5.
    EXPECT_EQ(GetIntVarElement(1000, 5), 5) << "element (1, 2) is index 5";
    EXPECT_EQ(GetIntVarElement(1000, 4), 4);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 1), 1.5);
    EXPECT_EQ(Text(1002, 2), "abc");
    // The number 12 assigned to a text becomes "12".
    EXPECT_EQ(Text(1003, 0), "12");
    const ScriptVariable& w = g_Variables[1004];
    EXPECT_EQ(w.type, kVarString);
    EXPECT_EQ(w.elementCount, 2u);
    EXPECT_EQ(w.ints, (std::vector<int64_t>{9, 9, 9})) << "the integer array is left alone";
    // 4000000 elements are accepted; the limit cases below refuse 4000001.
    EXPECT_EQ(g_Variables[1005].elementCount, 4000000u);
    EXPECT_EQ(GetIntVarElement(1005, 3999999), -1);
}

// One refused declaration. name labels the test instance, statement redeclares v, and code is the
// single report expected.
struct DeclarationLimit {
    const char* name;
    const char* statement;
    ErrorCode code;
};

class DeclarationLimitTest : public ScriptRunTest, public ::testing::WithParamInterface<DeclarationLimit> {};

TEST_P(DeclarationLimitTest, IsRefusedAndLeavesTheVariable) {
    // v starts as two integers holding 3. The checks below show that the refused statement leaves
    // it so, and trace 1 must not run after the report.
    Start(std::string(".var int v[2] = 3 number=1000\n.script main.txt\n*SYSTEM_START\n  ") + GetParam().statement +
          "\n  trace 1\n  wait frames=1000000\n");
    RunTaskPasses();
    EXPECT_TRUE(script_test::Trace().empty());
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{GetParam().code}));
    EXPECT_EQ(g_Variables[1000].type, kVarInt);
    EXPECT_EQ(g_Variables[1000].elementCount, 2u);
    EXPECT_EQ(GetIntVarElement(1000, 1), 3);
}

// A product of dimensions above 4000000 gives 101100: 2000 * 2001 = 4002000. The same holds for
// 65536^4 = 2^64, which would wrap to 0 in a 64-bit count. A zero or negative dimension gives
// 101110, even when the product is positive, as in -2 * -2 = 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeclarationLimitTest,
    ::testing::Values(DeclarationLimit{"OneMoreThanTheLimit", "int v[4000001]", 101100},
                      DeclarationLimit{"ProductAboveTheLimit", "int v[2000][2001]", 101100},
                      DeclarationLimit{"ProductThatWouldWrap", "real v[65536][65536][65536][65536]", 101100},
                      DeclarationLimit{"SizeZero", "int v[0]", 101110},
                      DeclarationLimit{"NegativeSize", "str v[-3]", 101110},
                      DeclarationLimit{"TwoNegativeSizes", "int v[-2][-2]", 101110}),
    [](const ::testing::TestParamInfo<DeclarationLimit>& info) { return std::string(info.param.name); });

// s grows to 2000 + 2000 + 95 = 4095 bytes and keeps them all. t would reach 4096 and so keeps its
// 4000 bytes. u += u doubles "xy", and += 5 appends the number as text.
TEST_F(VariableCommandsTest, TextAppendStopsAtTheBufferSize) {
    const std::string a(2000, 'a'), b(2000, 'b');
    Start(".var str s\n"
          ".var str t\n"
          ".var str u\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  s = \"" + a + "\"\n"
          "  s += \"" + b + "\"\n"
          "  s += \"" + std::string(95, 'c') + "\"\n"
          "  t = \"" + a + "\"\n"
          "  t += \"" + b + "\"\n"
          "  t += \"" + std::string(96, 'c') + "\"\n"
          "  u = \"xy\"\n"
          "  u += u\n"
          "  u += 5\n"
          "  u -= \"y\"\n"
          "  trace 1\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    EXPECT_EQ(Text(1000, 0), a + b + std::string(95, 'c')) << "4095 bytes fit";
    EXPECT_EQ(Text(1001, 0), a + b) << "4096 bytes would not: the text stays as it was";
    EXPECT_EQ(Text(1002, 0), "xyxy5");
    // The -= on u is refused after the appends, and the report stops the script before trace 1.
    EXPECT_TRUE(script_test::Trace().empty());
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101140})) << "-= on a text";
}

// An @ name targets every element of a variable, and += then acts as =: each 1 in a becomes 5, not
// 6.
TEST_F(VariableCommandsTest, WholeVariablesAndReservedTargets) {
    Start(".var int a[3] = 1\n"
          ".var real r[2] = 1.0\n"
          ".var str s[2] = \"q\"\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  @a += 5\n"
          "  @r = 2.5\n"
          "  @s = \"z\"\n"
          "  sys_pi = 1.0\n"
          "  @sys_date = 4\n"
          "  trace sys_pi * 1000\n"
          "  path_sound = \"x\"\n"
          "  trace 2\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetIntVarElement(1000, i), 5) << "the operator of a whole target is ignored";
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 1), 2.5);
    EXPECT_EQ(Text(1002, 1), "z");
    // The assignment to sys_pi has no effect and no report, so 3.14159... times 1000 still
    // truncates to 3141.
    EXPECT_EQ(script_test::Trace().at(0).value, 3141);
    EXPECT_EQ(script_test::Trace().size(), 1u);
    // Only path_sound = "x" reports, and it stops the script before trace 2. The writes to sys_pi
    // and @sys_date pass without a report.
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101150}));
}
}  // namespace
