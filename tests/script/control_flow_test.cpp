// Control flow in assembled scripts: blocks, loops, jumps, calls and returns with their values, the
// stack limits, the wait, the message end and the label test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "script/reserved_variables.h"
#include "script/script_data.h"
#include "script/task_scheduler.h"
#include "tests/script/script_run_fixture.h"

namespace {
using script_test::ScriptRunTest;
using script_test::Trace;
using script_test::TraceEntry;
using V = std::vector<int64_t>;

// Holds the block, loop and call depth recorded with one trace entry; the defaulted == lets whole
// rows be compared at once.
struct Depths {
    int block, loop, call;
    bool operator==(const Depths&) const = default;
};
// Keeps the order of the trace, so index i matches the i-th trace or tracetext that ran.
std::vector<Depths> DepthsOf(const std::vector<TraceEntry>& trace) {
    std::vector<Depths> d;
    for (const TraceEntry& e : trace) d.push_back({e.blockDepth, e.loopDepth, e.callDepth});
    return d;
}

class ControlFlowTest : public ScriptRunTest {};

TEST_F(ControlFlowTest, ConditionalBlocksTakeOneBranch) {
    Start(".var int x\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  loop 4\n"
          "    x = sys_loopcounter\n"
          "    if x == 1\n"
          "      trace 10\n"
          "    elif x == 2\n"
          "      trace 20\n"
          "    elif x == 3\n"
          "      trace 30\n"
          "    else\n"
          "      trace 40\n"
          "    end\n"
          "    if x == 2\n"
          "      trace 200\n"
          "    end\n"
          "    trace 0\n"
          "  next\n"
          "  trace 99\n"
          "  wait frames=1000000\n");
    // One pass runs the system task until the long wait yields, because frames=1000000 keeps it
    // parked for the rest of the test.
    RunTaskPasses();
    // The loop counter runs 1 to 4. Each pass gives one branch value, plus 200 on the second pass,
    // then the 0 after the blocks; 99 follows the loop.
    EXPECT_EQ(Values(), (V{10, 0, 20, 200, 0, 30, 0, 40, 0, 99}));
    const std::vector<Depths> d = DepthsOf(Trace());
    // The first trace sits inside both the if and the loop, and the trace 0 after end is back to
    // block depth 0 but still inside the loop.
    EXPECT_EQ(d[0], (Depths{1, 1, 0}));
    EXPECT_EQ(d[1], (Depths{0, 1, 0}));
    EXPECT_EQ(d.back(), (Depths{0, 0, 0}));
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(ControlFlowTest, BreakAndRepeatBlocks) {
    Start(".var int x\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  if 1\n"
          "    if 1\n"
          "      trace 1\n"
          "      breakblock n=2\n"
          "      trace 2\n"
          "    end\n"
          "    trace 3\n"
          "  end\n"
          "  trace 4\n"
          "  x = 0\n"
          "  if x < 3\n"
          "    x += 1\n"
          "    trace x\n"
          "    repeatblock\n"
          "  end\n"
          "  trace 100\n"
          "  if 1\n"
          "    loop\n"
          "      breakblock\n"
          "    next\n"
          "    trace 5\n"
          "  end\n"
          "  trace 6\n"
          "  if 1\n"
          "    breakblock n=0\n"
          "    trace 7\n"
          "  end\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // The two-level breakblock skips traces 2 and 3. repeatblock re-tests x < 3 and traces 1, 2, 3
    // before 100. The loop's breakblock skips 5, and breakblock n=0 does nothing, so 7 still runs.
    EXPECT_EQ(Values(), (V{1, 4, 1, 2, 3, 100, 6, 7}));
    const std::vector<Depths> d = DepthsOf(Trace());
    EXPECT_EQ(d[1], (Depths{0, 0, 0})) << "both blocks are closed after the break";
    EXPECT_EQ(d[4], (Depths{1, 0, 0})) << "the repeated block is open once, not three times";
    EXPECT_EQ(d[6], (Depths{0, 0, 0})) << "breaking a block inside a loop leaves the loop too";
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_EQ(System().blockDepth, 0);
}

// Zero and negative counts differ: loop 0 skips its body, while loop -3 runs it once (a single
// 300).
TEST_F(ControlFlowTest, CountedLoops) {
    Start(".var int x\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  loop 0\n"
          "    trace 1\n"
          "  next\n"
          "  trace 2\n"
          "  loop 5\n"
          "    trace sys_loopcounter\n"
          "  next\n"
          "  x = 0\n"
          "  loop\n"
          "    x += 1\n"
          "    if x == 4\n"
          "      break\n"
          "    end\n"
          "  next\n"
          "  trace x + 100\n"
          "  loop -3\n"
          "    trace 300\n"
          "  next\n"
          "  loop 3\n"
          "    loop 3\n"
          "      trace sys_loopcounter * 10\n"
          "      break 2\n"
          "    next\n"
          "  next\n"
          "  trace 500\n"
          "  loop 5\n"
          "    if sys_loopcounter % 2 == 0\n"
          "      continue\n"
          "    end\n"
          "    trace sys_loopcounter + 1000\n"
          "  next\n"
          "  loop 2\n"
          "    loop 2\n"
          "      trace sys_loopcounter + 2000\n"
          "    next\n"
          "    trace sys_loopcounter + 3000\n"
          "  next\n"
          "  trace sys_loopcounter\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // break 2 leaves both loops after the first inner pass (10), and continue skips even counters
    // (1001, 1003, 1005). In the nested pair, sys_loopcounter reads the innermost loop, and the
    // final trace outside all loops reads 0.
    EXPECT_EQ(Values(), (V{2, 1, 2, 3, 4, 5, 104, 300, 10, 500, 1001, 1003, 1005, 2001, 2002, 3001, 2001, 2002,
                           3002, 0}));
    for (const TraceEntry& e : Trace())
        if (e.value == 104 || e.value == 500 || e.value == 0) {
            EXPECT_EQ(e.loopDepth, 0) << e.value;
            EXPECT_EQ(e.blockDepth, 0) << e.value;
        }
    EXPECT_TRUE(GetErrorReports().empty());
}

// Jumps and calls are mixed with open blocks. A goto from inside an if/loop/if nest leaves it
// fully, and the callee's goto and return inside an if do not disturb the caller's block and loop
// depths.
TEST_F(ControlFlowTest, JumpsLeaveNestedBlocksAndKeepTheCallLevelsBase) {
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  if 1\n"
          "    loop 3\n"
          "      if 1\n"
          "        goto out\n"
          "      end\n"
          "    next\n"
          "  end\n"
          "*out\n"
          "  trace 1\n"
          "  if 1\n"
          "    loop 2\n"
          "      call sub\n"
          "      trace 3\n"
          "    next\n"
          "  end\n"
          "  trace 4\n"
          "  goto (\"fin\" + \"ish\")\n"
          "*sub\n"
          "  if 1\n"
          "    goto inner\n"
          "  end\n"
          "*inner\n"
          "  trace 2\n"
          "  if 1\n"
          "    return\n"
          "  end\n"
          "*finish\n"
          "  trace 5\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // Both loop passes call sub, which traces 2, and the caller then traces 3. The computed target
    // "fin" + "ish" reaches *finish.
    EXPECT_EQ(Values(), (V{1, 2, 3, 2, 3, 4, 5}));
    EXPECT_EQ(DepthsOf(Trace()), (std::vector<Depths>{{0, 0, 0},
                                                      {1, 1, 1},  // label depth 0 of the callee + the caller's base
                                                      {1, 1, 0},  // the return gives back the caller's depths
                                                      {1, 1, 1},
                                                      {1, 1, 0},
                                                      {0, 0, 0},
                                                      {0, 0, 0}}));
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(ControlFlowTest, CallAndReturnPassAllThreeKindsOfValues) {
    Start(".var real rv\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  trace arg_int[1]\n"
          "  call sub 4, 2.5, \"in\", 7\n"
          "  trace res_int[1]\n"
          "  trace res_int[2]\n"
          "  trace res_int[3]\n"
          "  trace res_real[1] * 10\n"
          "  tracetext res_str[1]\n"
          "  trace res_given[1] * 1000 + res_given_int[2] * 100 + res_given_real[2] * 10 + res_given_str[1]\n"
          "  trace res_given[3]\n"
          "  call noargs\n"
          "  trace res_given[1] + res_int[1]\n"
          "  wait frames=1000000\n"
          "*sub\n"
          "  trace arg_int[1]\n"
          "  trace arg_int[2]\n"
          "  trace arg_int[3]\n"
          "  trace arg_real[1] * 10\n"
          "  tracetext arg_str[1]\n"
          "  trace arg_given[1] * 1000 + arg_given_real[1] * 100 + arg_given_real[2] * 10 + arg_given_str[2]\n"
          "  arg_int[1] += 5\n"
          "  arg_int[3] = 99\n"
          "  arg_real[1] *= 2\n"
          "  trace arg_int[1] * 1000 + arg_int[3]\n"
          "  trace arg_real[1] * 10\n"
          "  return 9, 3.5, \"out\", 8\n"
          "*noargs\n"
          "  trace arg_given[1] + arg_given_int[1] + arg_int[1]\n"
          "  return\n");
    RunTaskPasses();
    // Arguments fill each kind by position: ints 4 and 7 go to arg_int[1] and arg_int[2], 2.5 goes
    // to arg_real[1] and "in" to arg_str[1]. So arg_given[1]*1000 + arg_given_real[1]*100 = 1100.
    // After arg_int[1] += 5 and arg_int[3] = 99, the trace gives 9*1000 + 0, so arg_int[3] still
    // reads 0. The results give 1101 because res_given_int[2] and res_given_str[1] are both set.
    EXPECT_EQ(Values(), (V{0,                         // level 0 received nothing
                           4, 7, 0, 25, 0, 1100, 9000, 50,  // in the callee (text traces read 0)
                           9, 8, 0, 35, 0, 1101, 0,   // the results
                           0, 0}));                   // a call and return without values clear the flags
    // Trace()[5] is the tracetext of arg_str[1] and Trace()[13] is the tracetext of res_str[1],
    // counting the traces in the order above.
    EXPECT_EQ(Trace()[5].text, "in");
    EXPECT_EQ(Trace()[13].text, "out");
    EXPECT_EQ(Trace()[1].callDepth, 1);
    EXPECT_EQ(Trace()[10].callDepth, 0);
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(ControlFlowTest, CallsAndJumpsCrossScripts) {
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  call other\n"
          "  trace 2\n"
          "  call (\"oth\" + \"er\")\n"
          "  goto elsewhere\n"
          ".script second.txt\n"
          "*other\n"
          "  trace 1\n"
          "  return\n"
          "*elsewhere\n"
          "  trace 3\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // A call by a computed name reaches the same label in second.txt, and goto then leaves the
    // system task running in that script, which is number 1.
    EXPECT_EQ(Values(), (V{1, 2, 1, 3}));
    EXPECT_EQ(System().scriptNumber, 1);
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(ControlFlowTest, ReturnAtTheOutermostLevelEndsATaskButNotSystem) {
    Start(".error 101300 \"%s %s %s\"\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  wait frames=2\n"
          "  trace 1\n"
          "  return\n"
          "  trace 2\n"
          "*work\n"
          "  trace 7\n"
          "  call helper\n"
          "  trace 8\n"
          "  return\n"
          "*helper\n"
          "  return 1\n");
    // The worker gets its own task, is set to the start of *work and runs alongside the system
    // task, which is parked by wait frames=2 during the first pass.
    ObjectNode* node = CreateChildNode(g_TaskTree.root, "worker", false, 50);
    ASSERT_NE(node, nullptr);
    ScriptTask* worker = ScriptTaskCtor(node);
    ASSERT_NE(worker, nullptr);
    const LabelRecord& work = g_LabelTable.labels[FindLabel("work")];
    ASSERT_EQ(SwitchTaskScript(*worker, work.scriptNumber), 1);
    worker->programCounter = work.programCounter;

    RunTaskPasses();
    // On the first pass only the worker traces: 7, then the helper call returns, then 8. Its
    // outermost return ends the task and removes its node.
    EXPECT_EQ(Values(), (V{7, 8}));
    EXPECT_EQ(Trace()[0].task, "worker");
    EXPECT_EQ(FindNode(g_TaskTree.root, "worker", kFindLeaf), nullptr) << "the worker's task ended";
    EXPECT_TRUE(GetErrorReports().empty());

    // The system task's two-frame wait ends over these two passes, so it traces 1. Its outermost
    // return is then a fatal 101300, and the quit flag is set.
    RunTaskPasses();
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{7, 8, 1}));
    const std::vector<ErrorReport> reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 101300);
    EXPECT_TRUE(reports[0].fatal);
    EXPECT_NE(reports[0].text.find("return return call"), std::string::npos) << reports[0].text;
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(ControlFlowTest, SixtyThreeNestedCallsAreAllowedAndTheNextIsRefused) {
    Start(".error 101600 \"%s %s %d\"\n"
          ".var int d\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  call deep\n"
          "  wait frames=1000000\n"
          "*deep\n"
          "  d += 1\n"
          "  call deep\n");
    RunTaskPasses();
    // The first call from SYSTEM_START is depth 1, so d counts 63 entries into deep. The 64th
    // nested call is refused with code 101600, and "call call 64" shows the depth it asked for.
    EXPECT_EQ(GetIntVarElement(1000, 0), 63);
    EXPECT_EQ(System().callDepth, 63);
    const std::vector<ErrorReport> reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 101600);
    EXPECT_NE(reports[0].text.find("call call 64"), std::string::npos) << reports[0].text;
}

TEST_F(ControlFlowTest, TheSixtyFourthBlockIsRefusedBeforeAnythingIsWritten) {
    Start(".error 101600 \"%s %s %d\"\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  goto at62\n"
          ".label at62 block=62\n"
          "  if 1\n"
          "    trace 1\n"
          "    goto at63\n"
          "  end\n"
          ".label at63 block=63\n"
          "  if 1\n"
          "    trace 2\n"
          "  end\n"
          "  wait frames=1000000\n");
    // blocks[63] would be the 64th block entry. It is filled with marker values so the test can
    // show the refused if never wrote to it.
    ScriptTask& task = System();
    task.blocks[63] = {7, 1234, 5678};
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1}));
    // The label's block=62 plus the if gives depth 63 for trace 1. The jump to at63 keeps 63, so
    // the next if would make 64 and is refused.
    EXPECT_EQ(Trace()[0].blockDepth, 63);
    EXPECT_EQ(task.blockDepth, 63);
    EXPECT_EQ(task.blocks[63].beginIndex, 1234u);
    EXPECT_EQ(task.blocks[63].endIndex, 5678u);
    const std::vector<ErrorReport> reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 101600);
    EXPECT_NE(reports[0].text.find("if if 64"), std::string::npos) << reports[0].text;
}

TEST_F(ControlFlowTest, TheSixtyFourthLoopIsRefusedAndSoIsAJumpToDepthSixtyFour) {
    Start(".error 101600 \"%s %s %d\"\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  goto at63\n"
          ".label at63 loop=63\n"
          "  trace 1\n"
          "  goto at64\n"
          ".label at64 block=64\n"
          "  nop\n"
          "  loop 2\n"
          "    trace 2\n"
          "  next\n"
          "  wait frames=1000000\n");
    // The label sets loop depth 63 for trace 1. The jump to a block=64 label is refused first, so
    // nop and the loop after it never run.
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1}));
    EXPECT_EQ(Trace()[0].loopDepth, 63);
    ASSERT_EQ(Codes(), (std::vector<ErrorCode>{101600}));
    EXPECT_NE(GetErrorReports()[0].text.find("if if 64"), std::string::npos) << "the jump names the block command";
    EXPECT_EQ(System().blockDepth, 0) << "the refused jump changed nothing";
    EXPECT_EQ(System().loopDepth, 63);
}

TEST_F(ControlFlowTest, WaitsYieldOnlyWhenTheyWait) {
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  wait frames=0\n"
          "  wait ms=0\n"
          "  wait\n"
          "  trace 1\n"
          "  wait frames=2, ms=50\n"
          "  trace 2\n"
          "  wait ms=30\n"
          "  trace 3\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // Zero frames, zero milliseconds and a bare wait do not yield, so trace 1 runs in the first
    // pass. The frames=2, ms=50 wait then holds trace 2 until the third pass.
    EXPECT_EQ(Values(), (V{1}));
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1}));
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1, 2})) << "frames win over milliseconds";
    // The ms=30 wait is measured on the test clock: after 29 ms it still holds, and one more
    // millisecond releases trace 3.
    AdvanceTestClock(29);
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1, 2}));
    AdvanceTestClock(1);
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1, 2, 3}));
}

// Counts the calls made through the host's endMessage hook installed below.
int g_MessagesEnded = 0;
void CountMessageEnd() { ++g_MessagesEnded; }

TEST_F(ControlFlowTest, MessageEndKeepsThePositionWordsAndYields) {
    g_MessagesEnded = 0;
    ReservedValueHost host;
    host.endMessage = CountMessageEnd;
    SetReservedValueHost(host);
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  endmsg 3 70000\n"
          "  trace 1\n"
          "  endmsg\n"
          "  trace 2\n"
          "  wait frames=1000000\n");
    ScriptTask& task = System();
    // endmsg stores its two words in messagePosition, sets messageFlag, calls the hook once and
    // yields before trace 1.
    RunTaskPasses();
    EXPECT_TRUE(Values().empty());
    EXPECT_EQ(task.messagePosition, (std::array<uint32_t, 2>{3, 70000}));
    EXPECT_EQ(task.messageFlag, 1);
    EXPECT_EQ(g_MessagesEnded, 1);
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1}));
    EXPECT_EQ(task.messagePosition, (std::array<uint32_t, 2>{0, 0})) << "no words given: 0 and 0";
    EXPECT_EQ(g_MessagesEnded, 2);
    // By the third pass trace 2 has run and messageFlag reads 0 again.
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1, 2}));
    EXPECT_EQ(task.messageFlag, 0);
}

TEST_F(ControlFlowTest, LabelExistsStoresIntoTheResultElement) {
    Start(".var int found[2]\n"
          ".var real rf\n"
          ".var str sf\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  found[1] = 7\n"
          "  labelexists label=\"sub\", result=found[1], go=1\n"
          "  labelexists label=\"none\", result=found[0], go=1\n"
          "  labelexists label=\"sub\", result=rf, go=1\n"
          "  found[0] = 5\n"
          "  labelexists label=\"none\", result=found[0]\n"
          "  trace found[0] * 100 + found[1] * 10 + rf\n"
          "  labelexists label=\"sub\", result=sf, go=1\n"
          "  trace 9\n"
          "*sub\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // Found labels store 1 and missing ones 0, into either int element or the real rf. The call
    // without go=1 leaves found[0] at 5, so the sum is 5*100 + 1*10 + 1 = 511. A string result
    // gives 101140 and stops the task before trace 9.
    EXPECT_EQ(Values(), (V{511}));
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101140}));
}

// One misuse case: a name used as the test name, a script body put between trace 1 and trace 2,
// and the error code expected.
struct MisuseCase {
    const char* name;
    const char* body;
    ErrorCode code;
};

class ControlFlowMisuseTest : public ScriptRunTest, public ::testing::WithParamInterface<MisuseCase> {};

// Each case must report exactly its one code, stop the task before trace 2 and set the quit flag.
TEST_P(ControlFlowMisuseTest, IsReportedAndStopsTheTask) {
    Start(std::string(".script main.txt\n*SYSTEM_START\n  trace 1\n") + GetParam().body + "\n  trace 2\n  wait frames=1000000\n");
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1}));
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{GetParam().code}));
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

// The last argument names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlFlowMisuseTest,
    ::testing::Values(MisuseCase{"CloseWithoutBlock", "  raw 48", 101300},
                      MisuseCase{"BranchEndWithoutBlock", "  raw 45", 101300},
                      MisuseCase{"ElseWithoutBlock", "  raw 11", 101300},
                      MisuseCase{"LoopEndWithoutLoop", "  raw 58", 108120},
                      MisuseCase{"BreakTwoOfOneLoop", "  loop 2\n    break 2\n  next", 101300},
                      MisuseCase{"ContinueThreeOfOneLoop", "  loop 2\n    continue 3\n  next", 101300},
                      MisuseCase{"BreakTwoOfOneBlock", "  if 1\n    breakblock n=2\n  end", 101300},
                      MisuseCase{"RepeatTwoOfOneBlock", "  if 1\n    repeatblock n=2\n  end", 101300},
                      MisuseCase{"JumpToNoLabel", "  goto (\"no\" + \"where\")", 108180},
                      MisuseCase{"CallToNoLabel", "  call (\"no\" + \"where\") 1", 108180}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });
}  // namespace
