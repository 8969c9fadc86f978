// The variable store on its own: the element operators, element counts and declarations, and the
// element functions with their range and type rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/variable_access.h"

namespace {
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

using Dims = std::array<uint32_t, kMaxVariableDims>;

class VariableStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorReporting();
        g_QuitFlag.store(0);
        g_Variables.assign(1100, ScriptVariable{});
    }
    void TearDown() override {
        g_Variables.clear();
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }
    static ErrorCode LastCode() {
        const std::vector<ErrorReport> r = GetErrorReports();
        return r.empty() ? 0 : r.back().code;
    }
};

TEST_F(VariableStoreTest, IntegerOperatorTable) {
    struct Case {
        uint8_t op;
        int64_t current, operand, expected;
    };
    const Case cases[] = {
        {kOpSet, 5, -3, -3},
        {kOpAdd, kMax, 1, kMin},  // wraps
        {kOpSub, kMin, 1, kMax},
        {kOpMul, int64_t{1} << 62, 4, 0},
        {kOpMul, -7, 6, -42},
        {kOpDiv, -7, 2, -3},  // toward zero
        {kOpDiv, 7, 0, 7},    // /0 keeps the value
        {kOpDiv, kMin, -1, kMin},
        {kOpMod, -7, 2, -1},  // the sign of the left side
        {kOpMod, 7, 0, 7},
        {kOpMod, kMin, -1, 0},
        {kOpAnd, 0b1100, 0b1010, 0b1000},
        {kOpOr, 0b1100, 0b1010, 0b1110},
        {kOpXor, 0b1100, 0b1010, 0b0110},
        {9, 5, 3, 5},  // codes above 8 keep the value
        {200, 5, 3, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyIntElementOp(c.op, c.current, c.operand), c.expected)
            << "op " << int(c.op) << " on " << c.current << ", " << c.operand;
}

TEST_F(VariableStoreTest, RealOperatorTable) {
    struct Case {
        uint8_t op;
        double current, operand, expected;
    };
    const Case cases[] = {
        {kOpSet, 1.5, -2.25, -2.25},
        {kOpAdd, 1.5, 2.25, 3.75},
        {kOpSub, 1.5, 2.25, -0.75},
        {kOpMul, 1.5, -2.0, -3.0},
        {kOpDiv, 7.0, 2.0, 3.5},
        {kOpDiv, 7.0, 0.0, 7.0},     // /0.0 keeps the value
        {kOpMod, 7.5, 2.0, 1.0},     // 7 % 2
        {kOpMod, -7.9, 2.1, -1.0},   // -7 % 2
        {kOpMod, 7.5, 0.0, 7.5},
        {kOpMod, 7.5, 0.5, 7.5},     // the operand truncates to 0
        {kOpAnd, 13.2, 6.9, 4.0},    // 13 & 6
        {kOpOr, 13.2, 6.9, 15.0},    // 13 | 6
        {kOpXor, 13.2, 6.9, 11.0},   // 13 ^ 6
        {kOpAnd, -1.5, 3.0, 3.0},    // -1 & 3
        {9, 2.5, 1.0, 2.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ApplyRealElementOp(c.op, c.current, c.operand), c.expected)
            << "op " << int(c.op) << " on " << c.current << ", " << c.operand;
    // Values outside the integer range saturate instead of trapping.
    EXPECT_EQ(ApplyRealElementOp(kOpMod, 1e300, 3.0), static_cast<double>(kMax % 3));
    EXPECT_EQ(ApplyRealElementOp(kOpAnd, std::nan(""), 7.0), 0.0);
}

TEST_F(VariableStoreTest, ElementCountLimits) {
    struct Case {
        std::vector<int64_t> sizes;
        int64_t count;  // or -1
        ErrorCode code;
    };
    const Case cases[] = {
        {{}, 1, 0},
        {{2, 3}, 6, 0},
        {{4000000}, 4000000, 0},
        {{2000, 2000}, 4000000, 0},
        {{4000001}, -1, 101100},
        {{2000, 2001}, -1, 101100},
        {{65536, 65536, 65536, 65536}, -1, 101100},  // 2^64 would wrap to 0
        {{0}, -1, 101110},
        {{5, 0}, -1, 101110},
        {{-3}, -1, 101110},
        {{-2, -2}, -1, 101110},  // a positive product of negative sizes is still no shape
        {{5000000, 0}, -1, 101110},
        {{static_cast<int64_t>(0x80000000u)}, -1, 101110},  // a size is a signed 32-bit value
    };
    for (const Case& c : cases) {
        ResetErrorReporting();
        Dims dims{};
        for (size_t i = 0; i < c.sizes.size(); ++i) dims[i] = static_cast<uint32_t>(c.sizes[i]);
        EXPECT_EQ(CountVariableElements(static_cast<uint8_t>(c.sizes.size()), dims), c.count)
            << testing::PrintToString(c.sizes);
        EXPECT_EQ(LastCode(), c.code) << testing::PrintToString(c.sizes);
    }
}

// Each element owns a copy of the initial text; copies that cannot reasonably fit are refused with
// the out-of-memory report before any is made, and the variable is left as it was.
TEST_F(VariableStoreTest, InitialTextCopiesBeyondReasonAreRefusedFirst) {
    ASSERT_EQ(DeclareIntVariable(1000, 1, {3}, 7), 0);
    const std::string text(80, 'x');  // 4,000,000 copies: 320 MB of text
    EXPECT_EQ(DeclareStringVariable(1000, 2, {2000, 2000}, text), -1);
    EXPECT_EQ(LastCode(), 100010);
    EXPECT_TRUE(GetErrorReports().back().fatal);
    const ScriptVariable& v = g_Variables[1000];
    EXPECT_EQ(v.type, kVarInt);
    EXPECT_EQ(v.elementCount, 3u);
    EXPECT_TRUE(v.strings.empty());
    // Many elements of an empty or short text are fine.
    ResetErrorReporting();
    ASSERT_EQ(DeclareStringVariable(1000, 1, {100000}, std::string(40, 'y')), 0);
    EXPECT_EQ(*GetStringVarElement(1000, 99999), std::string(40, 'y'));
}

TEST_F(VariableStoreTest, DeclarationGivesShapeTypeAndValueAndKeepsOtherArrays) {
    ASSERT_EQ(DeclareIntVariable(1000, 2, {2, 3}, 4), 0);
    const ScriptVariable& v = g_Variables[1000];
    EXPECT_EQ(v.type, kVarInt);
    EXPECT_EQ(v.elementCount, 6u);
    EXPECT_EQ(GetIntVarElement(1000, 5), 4);  // element (1, 2)
    EXPECT_EQ(GetIntVarElement(1000, 6), 0);
    ASSERT_EQ(SetNumberVarElement(1000, 5, 9), 0);

    // Another type: the integer array stays as it was, the type switches.
    ASSERT_EQ(DeclareStringVariable(1000, 1, {2}, "ab"), 0);
    EXPECT_EQ(v.type, kVarString);
    EXPECT_EQ(v.elementCount, 2u);
    ASSERT_EQ(v.ints.size(), 6u);
    EXPECT_EQ(v.ints[5], 9);
    ASSERT_NE(GetStringVarElement(1000, 1), nullptr);
    EXPECT_EQ(*GetStringVarElement(1000, 1), "ab");
    EXPECT_EQ(GetIntVarElement(1000, 1), 0) << "a text variable reads as no number";

    // A refused shape changes nothing.
    EXPECT_EQ(DeclareRealVariable(1000, 1, {0}, 1.0), -1);
    EXPECT_EQ(LastCode(), 101110);
    EXPECT_EQ(v.type, kVarString);
    EXPECT_EQ(v.elementCount, 2u);
    EXPECT_EQ(v.dims[0], 2u);

    // A whole refill keeps the shape.
    ASSERT_EQ(AllocRealArray(1000, 2.5), 0);
    EXPECT_EQ(v.type, kVarReal);
    EXPECT_EQ(v.elementCount, 2u);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1000, 1), 2.5);
    EXPECT_EQ(GetIntVarElement(1000, 1), 2) << "truncated toward zero";

    EXPECT_EQ(DeclareIntVariable(5000, 0, {}, 0), -1);
    EXPECT_EQ(LastCode(), 108010);
}

TEST_F(VariableStoreTest, ElementFunctionsIgnoreOutOfRangeAndReportWrongTypes) {
    ASSERT_EQ(DeclareIntVariable(1000, 1, {3}, 1), 0);
    ASSERT_EQ(DeclareRealVariable(1001, 1, {3}, 1.5), 0);
    ASSERT_EQ(DeclareStringVariable(1002, 1, {3}, "x"), 0);

    for (int64_t bad : {int64_t{-1}, int64_t{3}, kMax, kMin}) {
        EXPECT_EQ(GetIntVarElement(1000, bad), 0);
        EXPECT_EQ(GetRealVarElement(1001, bad), 0.0);
        EXPECT_EQ(GetStringVarElement(1002, bad), nullptr);
        EXPECT_EQ(SetNumberVarElement(1000, bad, 7), -1);
        EXPECT_EQ(SetRealVarElement(1001, bad, 7.0), -1);
        EXPECT_EQ(SetStringVarElement(1002, bad, "y"), -1);
        ApplyIntOpToElement(kOpAdd, 1000, bad, 1);
        ApplyRealOpToElement(kOpAdd, 1001, bad, 1.0);
    }
    EXPECT_TRUE(GetErrorReports().empty()) << "out-of-range elements are not reported";

    // Numbers convert between the two number types; a text variable takes no number.
    EXPECT_EQ(SetNumberVarElement(1001, 0, 3), 0);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 0), 3.0);
    EXPECT_EQ(SetRealVarElement(1000, 0, -2.75), 0);
    EXPECT_EQ(GetIntVarElement(1000, 0), -2);
    EXPECT_EQ(SetNumberVarElement(1002, 0, 3), -1);
    EXPECT_EQ(LastCode(), 101140);
    ResetErrorReporting();
    EXPECT_EQ(StoreStringElement(1000, 0, "t"), -1);
    EXPECT_EQ(LastCode(), 101140);
    ResetErrorReporting();

    // The operator tables touch only their own type.
    ApplyIntOpToElement(kOpAdd, 1001, 1, 10);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 1), 1.5);
    ApplyIntOpToElement(kOpMul, 1000, 2, 10);
    EXPECT_EQ(GetIntVarElement(1000, 2), 10);
    ApplyRealOpToElement(kOpDiv, 1001, 2, 0.0);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 2), 1.5);

    // Reserved numbers and names without a record take no element writes.
    EXPECT_EQ(SetNumberVarElement(15, 0, 3), -1);
    EXPECT_EQ(SetNumberVarElement(kNoVariable, 0, 3), -1);
    EXPECT_EQ(SetStringVarElement(60000, 0, "z"), -1);
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(VariableStoreTest, TheStoreServesTheEvaluatorsAccessTable) {
    InstallVariableStore();
    ASSERT_EQ(VarDeclare(1000, kVarString, 1, {2}), 0);
    EXPECT_EQ(VarSetString(1000, 1, "abc"), 0);
    EXPECT_EQ(VarGetString(1000, 1), "abc");
    EXPECT_EQ(VarTypeOf(1000), kVarString);
    EXPECT_EQ(VarTypeOf(5000), -1);
    VarShape shape;
    ASSERT_TRUE(VarShapeOf(1000, shape));
    EXPECT_EQ(shape.elementCount, 2u);
    SetVariableAccess(BuiltinVariableAccess());
}
}  // namespace
