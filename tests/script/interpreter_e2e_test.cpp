// Assembled games run through the whole script machine: the loaders, the task "SYSTEM" at
// SYSTEM_START, the scheduler, the argument fetch against the real command table and the evaluator.
// Commands whose subsystems are elsewhere are stood in for by small handlers that fetch their own
// slot's arguments as the real ones do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"
#include "tests/script/script_test_support.h"

namespace {
using script_test::TempGame;

constexpr int kSlotTextStyle = 26;
constexpr int kSlotWait = 104;

struct StyleCall {
    int64_t slot;
    int64_t color;
    bool colorGiven;
    std::string face;
    uint64_t pass;
};
std::vector<StyleCall> g_Styles;

// Stands in for the text-style command: fetches slot 26's arguments and records them.
int RecordTextStyle() {
    if (FetchCommandArgs(kSlotTextStyle) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    g_Styles.push_back({a.Value(0, -1), a.Value(4), a.Present(4), std::string(a.Text(2)), g_TaskPassCounter});
    return 0;
}

// Stands in for the wait command: frames (id 0) or milliseconds (id 1).
int WaitCommand() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    ScriptTask& t = *g_CurrentTask;
    if (const int64_t frames = g_CommandArgs.Value(0)) {
        t.frameWait = static_cast<uint32_t>(frames);
        return -1;
    }
    if (const int64_t ms = g_CommandArgs.Value(1)) {
        t.wakeTime = TimeMs() + static_cast<uint32_t>(ms);
        t.timeWaiting = true;
        return -1;
    }
    return 0;
}

class InterpreterEndToEndTest : public script_test::ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        UseTestClock(true);
        SetTestClock(5000);
        g_Styles.clear();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        RegisterCommandHandler(kSlotTextStyle, RecordTextStyle);
        RegisterCommandHandler(kSlotWait, WaitCommand);
    }
    void TearDown() override {
        InitInterpreter();
        UseTestClock(false);
        ScriptStateTest::TearDown();
    }

    void Start(TempGame& game, std::string_view source) {
        game.Assemble(source);
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
    }
};

TEST_F(InterpreterEndToEndTest, ArgumentsChecksWaitsAndTheErrorLocation) {
    TempGame game;
    Start(game,
          ".error 101030 \"colour %s %s %d\"\n"
          ".var int base = 41\n"
          ".var str family = \"Gothic\"\n"
          ".script other.txt\n"
          "  nop\n"
          ".script main.txt\n"
          "  nop\n"
          "*SYSTEM_START\n"
          "  textstyle slot=base + 1, color=0xFF00FF, face=family + str(base / 10)\n"
          "  cmdswitch 3=0, 5=7\n"
          "  wait frames=2\n"
          "  textstyle slot=2\n"
          "  wait ms=30\n"
          "  textstyle slot=3, color=-1\n");
    RunTaskPasses();
    ASSERT_EQ(g_Styles.size(), 1u);
    EXPECT_EQ(g_Styles[0].slot, 42);
    EXPECT_EQ(g_Styles[0].color, 0xFF00FF);
    EXPECT_EQ(g_Styles[0].face, "Gothic4");
    // The command switch table took its arguments through the same fetch.
    EXPECT_EQ(g_CommandSwitches[1], 0);
    EXPECT_EQ(g_CommandSwitches[3], 7);
    EXPECT_EQ(g_CommandSwitches[2], 1);

    RunTaskPasses();  // the frame wait of 2 passes
    EXPECT_EQ(g_Styles.size(), 1u);
    RunTaskPasses();
    ASSERT_EQ(g_Styles.size(), 2u);
    EXPECT_EQ(g_Styles[1].slot, 2);
    EXPECT_FALSE(g_Styles[1].colorGiven);
    EXPECT_EQ(g_Styles[1].face, "");
    EXPECT_EQ(g_Styles[1].pass, 3u);

    AdvanceTestClock(29);
    RunTaskPasses();
    EXPECT_EQ(g_Styles.size(), 2u);
    AdvanceTestClock(1);
    RunTaskPasses();
    // The last command's colour -1 is no colour: the fetch reports with the table's names and the
    // running command's file and line, and the command does not run.
    EXPECT_EQ(g_Styles.size(), 2u);
    const std::vector<ErrorReport> reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 101030);
    EXPECT_TRUE(reports[0].fatal);
    EXPECT_NE(reports[0].text.find("colour textstyle color -1"), std::string::npos);
    const auto loc = GetRecordedErrorLocation();
    ASSERT_TRUE(loc.has_value());
    EXPECT_EQ(loc->file, "main.txt");
    EXPECT_EQ(loc->line, 14);
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(InterpreterEndToEndTest, ScriptThatEndsWithoutYieldingStops) {
    TempGame game;
    Start(game,
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  textstyle slot=1\n"
          "  nop\n");
    EXPECT_EQ(RunTaskPasses(), 1);
    EXPECT_EQ(g_Styles.size(), 1u);
    EXPECT_EQ(script_test::LastErrorCode(), 900000);
    const auto loc = GetRecordedErrorLocation();
    ASSERT_TRUE(loc.has_value());
    EXPECT_EQ(loc->line, 4);
}

TEST_F(InterpreterEndToEndTest, UnboundCommandAndBadExpressionStopTheTask) {
    TempGame game;
    Start(game,
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  textstyle slot=1\n"
          "  raw 26 args=1\n"
          "  rec id=0 tokens B:5 ?[ff]\n"
          "  textstyle slot=2\n");
    RunTaskPasses();
    // The second command's expression holds an unknown opcode: its fetch fails and the task yields.
    EXPECT_EQ(g_Styles.size(), 1u);
    EXPECT_EQ(script_test::LastErrorCode(), 900030);
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(InterpreterEndToEndTest, InitialTextsAndVariablesComeFromTheEvaluator) {
    TempGame game;
    Start(game,
          ".var int n[3] = 7\n"
          ".var str greeting = \"a\\\\b\" + str(6 / 4)\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  textstyle slot=n[2] * 2, face=greeting\n"
          "  wait frames=1\n");
    RunTaskPasses();
    ASSERT_EQ(g_Styles.size(), 1u);
    EXPECT_EQ(g_Styles[0].slot, 14);
    EXPECT_EQ(g_Styles[0].face, "a\\b1");
}
}  // namespace
