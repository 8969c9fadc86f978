// The math command end to end, and the generator, range mapping, CRC and calculator behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "core/base/hash.h"
#include "script/math/integer_calculator.h"
#include "script/math/mersenne_twister.h"
#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

// The widest 64-bit range ends; used as range bounds and as the calculator's wrapped and saturated
// results.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(MersenneTwister, ReproducesTheReferenceSequence) {
    MersenneTwisterState state;
    SeedMersenneTwister(state, 5489);
    EXPECT_EQ(GenRandInt32(state), 3499211612u);
    // The first draw was taken above, so this loop takes draws 2 through 9999 and the next call
    // below is exactly the 10000th.
    for (int i = 2; i < 10000; ++i) GenRandInt32(state);
    EXPECT_EQ(GenRandInt32(state), 4123659995u);  // the 10000th draw
}

TEST(MersenneTwister, MatchesThePublishedGeneratorForOtherSeedsAndSeedsItselfWhenNeverSeeded) {
    // Zero and all-ones are the seed extremes. ASSERT stops at the first mismatch, and the message
    // names the seed and draw index, so one divergence does not flood the log.
    for (uint32_t seed : {0u, 1u, 19650218u, 0xFFFFFFFFu}) {
        MersenneTwisterState state;
        SeedMersenneTwister(state, seed);
        std::mt19937 peer(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(GenRandInt32(state), peer()) << "seed " << seed << " draw " << i;
    }
    // A state that was never seeded returns the same first draw as seed 5489 above, so a default
    // state behaves as if seeded with 5489.
    MersenneTwisterState unseeded;
    EXPECT_EQ(GenRandInt32(unseeded), 3499211612u);
}

TEST(RandomRange, MapsADrawIntoTheRangeWithoutOverflow) {
    struct Case {
        int64_t lo, hi;
        uint32_t r;
        int64_t expected;
    };
    // Every row fits lo + r mod (hi - lo + 1). For example, 1..10 with r=19 gives 1 + 9 = 10, and
    // -3..3 with r=4294967295 gives -3 + 3 = 0. For 0..2^40, r is below the span, so the result is
    // lo + r. For the full range the span of 2^64 fits neither type, yet kMin + r comes out. For
    // kMax-1..kMax with r=7, the sum 7 mod 2 = 1 lands exactly on kMax without overflowing.
    const Case cases[] = {
        {5, 5, 123456, 5},
        {1, 10, 0, 1},
        {1, 10, 19, 10},
        {-3, 3, 4294967295u, -3 + static_cast<int64_t>(4294967295u % 7)},
        {0, (int64_t{1} << 40), 4294967295u, 4294967295},  // wider than 2^32: only lo + r is reached
        {kMin, kMax, 0, kMin},                               // the full range: a span of 2^64
        {kMin, kMax, 4294967295u, kMin + 4294967295},
        {kMax - 1, kMax, 7, kMax},
        {kMin, kMin + 1, 6, kMin},
    };
    // On failure the message prints the range and the draw.
    for (const Case& c : cases)
        EXPECT_EQ(RandomInRange(c.lo, c.hi, c.r), c.expected) << c.lo << ".." << c.hi << " r=" << c.r;
}

TEST(Crc32, IsTheReflectedStandardCheckValue) {
    const std::string text = "123456789";
    // The bytes go in without the terminator, since size() excludes it.
    EXPECT_EQ(Crc32({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
}

TEST(IntegerCalculator, EvaluatesTheTable) {
    struct Case {
        const char* text;
        int64_t expected;
    };
    // The rows show the rules. Division or modulo by zero keeps the left operand. Division
    // truncates toward zero. An unknown token, a dangling operator, a newline or a stray ')' ends
    // parsing and keeps the value so far. Spaces and tabs are skipped. An unclosed '(' is
    // accepted. Addition wraps. A too-long literal saturates to kMax. kMin / -1 yields kMin and
    // kMin % -1 yields 0.
    const Case cases[] = {
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"-3+2", -1},
        {"+7", 7},
        {"7/0", 7},
        {"7%0", 7},
        {"17%5", 2},
        {"-17/5", -3},
        {"2+x", 2},
        {"2+", 2},
        {"2*", 2},
        {"1+2\n+3", 3},
        {" 1 +\t2 ", 3},
        {"(1+2", 3},
        {"((4))*(2)", 8},
        {"x+5", 0},
        {"", 0},
        {"-", 0},
        {"1+2)+5", 3},
        {"9223372036854775807+1", kMin},  // wraps
        {"99999999999999999999999", kMax},
        {"0-9223372036854775807-1", kMin},
        {"(0-9223372036854775807-1)/(0-1)", kMin},  // does not trap
        {"(0-9223372036854775807-1)%(0-1)", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(EvalIntegerText(c.text), c.expected) << c.text;
}

TEST(IntegerCalculator, BoundsItsTextAndNesting) {
    // The text is read up to its first 1023 bytes: a term that starts after them is not seen.
    std::string text(1020, ' ');
    // The spaces fill bytes 0 to 1019, so "1+2" sits at 1020 to 1022 inside the limit, while "+4"
    // starts at byte 1023 and is not read.
    text += "1+2+4";
    EXPECT_EQ(EvalIntegerText(text), 3);
    // Deep parentheses end the input at the nesting limit instead of recursing without end.
    std::string deep(kCalculatorTextBytes - 1, '(');
    deep += "5";
    EXPECT_EQ(EvalIntegerText(deep), 0);
    std::string shallow(kCalculatorMaxNesting, '(');
    shallow += "5";
    EXPECT_EQ(EvalIntegerText(shallow), 5);
    // The string holds an embedded NUL after "4". Evaluation stops there, so "+1" is ignored.
    EXPECT_EQ(EvalIntegerText(std::string("4\0+1", 4)), 4);
}

class MathCommandTest : public ScriptRunTest {
protected:
    // Runs the statements with an integer i, a real x and a text s declared, then traces i and x*1000.
    void Run(const std::string& body) {
        // i, a and x start at -1 so that a stored value stands apart from an untouched one. The
        // final long wait parks the task after the two traces, so the last two trace entries are
        // always i and then the scaled x.
        Start(".var int i = -1\n"
              ".var int a[3] = -1\n"
              ".var real x = -1\n"
              ".var str s = \"\"\n"
              ".script main.txt\n"
              "*SYSTEM_START\n" +
              body +
              "  trace i\n"
              "  trace x * 1000000\n"
              "  wait frames=1000000\n");
        RunTaskPasses();
    }
    // I() reads the second-to-last trace, which is i because x is traced last. It returns -999 if
    // the body stopped before both traces were written.
    int64_t I() const { return Trace().size() >= 2 ? Trace()[Trace().size() - 2].value : -999; }
    // The trace holds an integer, so x keeps only six decimals after the 1e6 scaling; that is why
    // the checks below allow 1e-6.
    double X() const { return Trace().empty() ? -999 : static_cast<double>(Trace().back().value) / 1e6; }
};

TEST_F(MathCommandTest, RealFunctionsFollowTheExpressionKind) {
    struct Case {
        const char* args;
        double expected;
    };
    // In integer mode 1/2 is 0, so asin gives 0 and acos gives acos(0). pow with x=7/2 squares 3
    // to give 9. The last row gives sqrt(9) = 3, not pow(9,3) = 729: the command's own order puts
    // sqrt ahead of pow, whatever order the script writes them in.
    const Case cases[] = {
        {"sin=1, x=1/2", std::sin(0.5)},     // sin and cos read X in real mode
        {"cos=1, x=1/2", std::cos(0.5)},
        {"asin=1, x=1/2", 0.0},              // the others compute 1/2 in integer arithmetic
        {"acos=1, x=1/2", std::acos(0.0)},
        {"asin=1, x=0.5", std::asin(0.5)},
        {"tan=1, x=0.25", std::tan(0.25)},
        {"sinh=1, x=1", std::sinh(1.0)},
        {"cosh=1, x=1", std::cosh(1.0)},
        {"tanh=1, x=0.5", std::tanh(0.5)},
        {"atan=1, x=1", std::atan(1.0)},
        {"atan2=1, x=1, y=-1", std::atan2(1.0, -1.0)},
        {"sqrt=1, x=2", std::sqrt(2.0)},
        {"exp=1, x=1", std::exp(1.0)},
        {"log=1, x=10", std::log(10.0)},
        {"log10=1, x=1000", 3.0},
        {"pow=1, x=2, y=0.5", std::sqrt(2.0)},
        {"pow=1, x=7/2, y=2", 9.0},
        {"abs=1, x=0-3/2", 1.5},             // abs reads every kind in real mode
        {"abs=1, x=0.0-2.25", 2.25},
        {"sin=1, cos=1, x=1", std::sin(1.0)},  // the first present in the command's order runs
        {"cos=1, tan=1, x=1", std::cos(1.0)},
        {"pow=1, sqrt=1, x=9, y=3", 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Run(std::string("  math result=x, ") + c.args + "\n");
        EXPECT_NEAR(X(), c.expected, 1e-6);
        // No error code may be raised by any of these calls.
        EXPECT_TRUE(Codes().empty());
        // TearDown then SetUp gives each row fresh variables and an empty trace, so I() and X()
        // read only this row's output.
        TearDown();  // a fresh game for the next case
        SetUp();
    }
}

TEST_F(MathCommandTest, RealResultsIntoAnIntegerAreCutTowardZero) {
    Run("  math result=i, sqrt=1, x=10\n"
        "  math result=a[0], pow=1, x=0.0-2, y=3\n"
        "  math result=a[1], log=1, x=0\n"       // -inf saturates instead of trapping
        "  math result=a[2], sqrt=1, x=0.0-1\n"  // NaN stores 0
        "  trace a[0]\n"
        "  trace a[1] == -9223372036854775807 - 1\n"
        "  trace a[2]\n");
    // The order is a[0], a[1] test, a[2], i, x. So -8 is (-2)^3, 1 confirms that log(0) stored
    // kMin, 0 is the NaN case, and 3 is sqrt(10) = 3.16 cut toward zero.
    ASSERT_EQ(Trace().size(), 5u);
    EXPECT_EQ(Trace()[0].value, -8);
    EXPECT_EQ(Trace()[1].value, 1);
    EXPECT_EQ(Trace()[2].value, 0);
    EXPECT_EQ(Trace()[3].value, 3);
}

TEST_F(MathCommandTest, CrcCalculatorAndNothingPresent) {
    Run("  math result=i, crc=1, text=\"123456789\"\n"
        "  math result=x, calc=1, text=\"(2+3)*4\"\n"
        "  math result=a[0], x=5\n"  // no operation: nothing stored
        "  trace a[0]\n");
    // a[0] keeps its -1 start value because no operation was named.
    EXPECT_EQ(Trace()[0].value, -1);
    // The CRC is stored as an unsigned 32-bit value, positive in i, not sign-extended.
    EXPECT_EQ(I(), 0xCBF43926);
    EXPECT_DOUBLE_EQ(X(), 20.0);
}

TEST_F(MathCommandTest, RandomDrawsStayInTheSwappedRangeAndFollowTheGenerator) {
    // Seeds the engine's shared generator. The peer state below replays the same seed, so each
    // rand must take exactly one 32-bit draw.
    SeedMersenneTwister(5489);
    Run("  loop 200\n"
        "    math result=i, rand=1, x=10, y=1\n"
        "    trace i\n"
        "  next\n"
        "  math result=i, rand=1, x=7, y=7\n");
    MersenneTwisterState peer;
    SeedMersenneTwister(peer, 5489);
    ASSERT_EQ(Trace().size(), 202u);
    // With x=10 and y=1 the bounds are swapped, and each draw still maps to 1 + r mod 10.
    for (int k = 0; k < 200; ++k) EXPECT_EQ(Trace()[k].value, 1 + static_cast<int64_t>(GenRandInt32(peer) % 10));
    EXPECT_EQ(I(), 7);
}

TEST_F(MathCommandTest, RandomOverTheFullIntegerRange) {
    SeedMersenneTwister(1);
    // The low bound is written as -9223372036854775807 - 1 because the literal 9223372036854775808
    // does not fit in an int64.
    Run("  math result=i, rand=1, x=9223372036854775807, y=-9223372036854775807 - 1\n");
    MersenneTwisterState peer;
    SeedMersenneTwister(peer, 1);
    // The span of 2^64 reduces to kMin + r, matching the full-range rows of RandomRange.
    EXPECT_EQ(I(), kMin + static_cast<int64_t>(GenRandInt32(peer)));
    EXPECT_TRUE(Codes().empty());
}

}  // namespace
}  // namespace script_test
