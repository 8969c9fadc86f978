// The 2.5D camera: the projection's cases and the command storing its results into script arrays.
#include "layers/effects/camera_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/layer_command.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"
#include "tests/script/script_test_support.h"

namespace {

// A camera and a layer with every input set to a distinct value.
CameraInputs Scene() {
    // Sets a[1] and a[2] to different values and a[5], a[6] to 640 and 480, which the formula test
    // halves. Each b[3..30] gets 3i - 40 (b[3] = -31, b[30] = 50) so no two terms cancel by
    // accident; b[16] and b[17] are then overwritten with 80 and 120.
    CameraInputs in;
    in.a[1] = 1;
    in.a[2] = 2;
    in.a[5] = 640;
    in.a[6] = 480;
    for (int i = 3; i <= 30; ++i) in.b[i] = 3.0 * i - 40.0;
    in.b[16] = 80;
    in.b[17] = 120;
    return in;
}

TEST(CameraProjectionTest, FlatProjectionGivesThePositionAndScaleAsSet) {
    CameraInputs in = Scene();
    in.a[7] = 1;
    in.b[16] = in.b[17] = 100;
    in.b[18] = in.b[19] = 0;
    in.b[13] = 321.5;
    in.b[14] = -7.25;
    const CameraResult r = ComputeCameraProjection(in);
    EXPECT_EQ(r.x, 321.5);
    EXPECT_EQ(r.y, -7.25);
    EXPECT_EQ(r.scaleX, 100);
    EXPECT_EQ(r.scaleY, 100);
    // The origin moves the flat position by its share of the scale.
    in.b[18] = 10;
    in.b[16] = 50;
    EXPECT_EQ(ComputeCameraProjection(in).x, 321.5 - 5);
}

TEST(CameraProjectionTest, DepthOfOneHundredDoublesOrHalvesTheScale) {
    // Runs the check with a[4] at both 0 and 1. The scale goes as 2^(depth / 100), so +100 doubles
    // it and -100 from the base halves it.
    for (int64_t extended : {0, 1}) {
        CameraInputs in = Scene();
        in.a[4] = extended;
        const CameraResult base = ComputeCameraProjection(in);
        in.b[5] += 100;
        const CameraResult nearer = ComputeCameraProjection(in);
        in.b[5] -= 200;
        const CameraResult farther = ComputeCameraProjection(in);
        EXPECT_DOUBLE_EQ(nearer.scaleX, base.scaleX * 2) << extended;
        EXPECT_DOUBLE_EQ(nearer.scaleY, base.scaleY * 2) << extended;
        EXPECT_DOUBLE_EQ(farther.scaleX, base.scaleX / 2) << extended;
        EXPECT_DOUBLE_EQ(farther.scaleY, base.scaleY / 2) << extended;
    }
}

TEST(CameraProjectionTest, WithoutParallaxTheLayerPositionTermsDoNotEnter) {
    CameraInputs in = Scene();
    // Equal a[1] and a[2] switch off the parallax terms checked below.
    in.a[2] = in.a[1];
    const CameraResult before = ComputeCameraProjection(in);
    for (int i : {13, 14, 22, 23, 24, 25, 26}) in.b[i] += 1000;
    const CameraResult after = ComputeCameraProjection(in);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    // The final scaling term still uses the origin.
    in.b[18] += 10;
    EXPECT_NE(ComputeCameraProjection(in).x, before.x);
}

TEST(CameraProjectionTest, ParallaxTermsFollowTheFormula) {
    for (int64_t extended : {0, 1}) {
        CameraInputs in = Scene();
        in.a[4] = extended;
        const double* B = in.b;
        // px and py are percentages. z adds b[30] to b[5] and feeds both powers of two below.
        const double px = B[20] / 100, py = B[21] / 100, z = B[5] + B[30];
        const double s1 = std::pow(2.0, (z + B[27] - B[8]) / 100);
        // a[4] decides whether the second scale reads b[24] or b[15].
        const double s = std::pow(2.0, (z + B[27] - (extended ? B[24] : B[15])) / 100);
        double x = 640 * 0.5 + B[11] * px + (B[6] - B[9] - px * (B[3] + B[28])) * s1 + B[9] * s1;
        double y = 480 * 0.5 + B[12] * py + (B[7] - B[10] - py * (B[4] + B[29])) * s1 + B[10] * s1;
        if (extended) {
            x += ((B[13] + B[22]) * px - B[18] - B[25]) * s;
            y += ((B[14] + B[23]) * py - B[19] - B[26]) * s;
        } else {
            x += (B[13] * px - B[18]) * s;
            y += (B[14] * py - B[19]) * s;
        }
        x += (100 - B[16]) * B[18] * s / 100;
        y += (100 - B[17]) * B[19] * s / 100;
        const CameraResult r = ComputeCameraProjection(in);
        EXPECT_DOUBLE_EQ(r.x, x) << extended;
        EXPECT_DOUBLE_EQ(r.y, y) << extended;
        EXPECT_DOUBLE_EQ(r.scaleX, B[16] * s) << extended;
        EXPECT_DOUBLE_EQ(r.scaleY, B[17] * s) << extended;
    }
}

TEST(CameraProjectionTest, IntegerResultsTruncateAndOutOfRangeGivesTheLowestValue) {
    constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int64_t out;
    };
    // The largest double below 2^63 converts exactly; -2^63 itself, NaN, infinities and anything
    // of magnitude 2^63 or more give the lowest value.
    const Case cases[] = {{12.9, 12},     {-12.9, -12},    {0.0, 0},
                          {std::nan(""), kLowest}, {inf, kLowest}, {-inf, kLowest},
                          {9.3e18, kLowest},       {-9.3e18, kLowest},
                          {-9223372036854775808.0, kLowest}, {9223372036854774784.0, 9223372036854774784}};
    for (const Case& c : cases) EXPECT_EQ(CameraResultToInt64(c.in), c.out) << c.in;
}

// ---- The command ----

constexpr int kSlotWait = 104;
// Returns -1 on both paths; on success it sets a one-frame wait on the current task.
int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = 1;
    return -1;
}

class CameraCommandTest : public script_test::ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        RegisterLayerCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
    }
    void TearDown() override {
        InitInterpreter();
        ScriptStateTest::TearDown();
    }
    // A flat camera (A[7] = 1) over B = the given real array declaration, with X = 12.9 and
    // Y = -12.9 at scale 100; the body then runs.
    void Run(const std::string& vars, const std::string& body) {
        // ca, cb and the extra declaration get variable numbers 1000, 1001 and 1002, as the reads
        // below use. ca[0] = 99 comes after the body, so it is set only if the body does not stop
        // the script.
        game.Assemble(".error 101140 \"wrong type\"\n.var int ca[8] = 0\n.var real cb[35] = 0\n" + vars +
                      ".script main.txt\n*SYSTEM_START\n"
                      "  ca[7] = 1\n  cb[13] = 12.9\n  cb[14] = -12.9\n  cb[16] = 100\n  cb[17] = 100\n" +
                      body + "  ca[0] = 99\n  wait frames=1\n");
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        RunTaskPasses();
    }
    static bool RanThrough() { return GetIntVarElement(1000, 0) == 99; }
    script_test::TempGame game;
};

TEST_F(CameraCommandTest, RealResultArrayReceivesTheFourResults) {
    Run("", "  camera a=ca, b=cb\n");
    // The four results go to b[31] through b[34].
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 31), 12.9);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 32), -12.9);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 33), 100);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 34), 100);
    EXPECT_TRUE(RanThrough());
}

TEST_F(CameraCommandTest, IntegerArrayTruncatesTowardZero) {
    // B as an integer array: X = 13 - 1 x 10 / 100 = 12.9, Y = -12 - 9 x 10 / 100 = -12.9.
    Run(".var int ib[35] = 0\n",
        "  ib[13] = 13\n  ib[18] = 1\n  ib[16] = 10\n  ib[14] = -12\n  ib[19] = 9\n  ib[17] = 10\n"
        "  camera a=ca, b=ib\n");
    // Truncation toward zero: 12.9 gives 12 and -12.9 gives -12, and the scale of 10 is stored as
    // 10.
    EXPECT_EQ(GetIntVarElement(1002, 31), 12);
    EXPECT_EQ(GetIntVarElement(1002, 32), -12);
    EXPECT_EQ(GetIntVarElement(1002, 33), 10);
    EXPECT_EQ(GetIntVarElement(1002, 34), 10);
    EXPECT_TRUE(RanThrough());
}

TEST_F(CameraCommandTest, ShortResultArrayTakesWhatFits) {
    Run(".var real sb[33] = 0\n", "  sb[13] = 5\n  sb[14] = 3\n  sb[16] = 100\n  camera a=ca, b=sb\n");
    // With 33 elements only b[31] and b[32] receive results; the array is not grown and nothing is
    // reported.
    EXPECT_DOUBLE_EQ(GetRealVarElement(1002, 31), 5);
    EXPECT_DOUBLE_EQ(GetRealVarElement(1002, 32), 3);
    VarShape shape;
    ASSERT_TRUE(VarShapeOf(1002, shape));
    EXPECT_EQ(shape.elementCount, 33u);
    EXPECT_TRUE(RanThrough());
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(CameraCommandTest, StringResultArrayIsReportedForEachElement) {
    Run(".var str rs[35] = \"x\"\n", "  camera a=ca, b=rs\n");
    int reports = 0;
    // One report for each of the four results; the script stops and the quit flag is raised.
    for (const ErrorReport& r : GetErrorReports()) reports += r.code == 101140;
    EXPECT_EQ(reports, 4);
    EXPECT_FALSE(RanThrough());
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(CameraCommandTest, MissingArgumentDoesNothing) {
    // Either argument alone leaves cb[31] at 0, reports nothing and lets the script go on.
    Run("", "  camera a=ca\n  camera b=cb\n");
    EXPECT_DOUBLE_EQ(GetRealVarElement(1001, 31), 0);
    EXPECT_TRUE(RanThrough());
    EXPECT_TRUE(GetErrorReports().empty());
}

}  // namespace
