// The task commands end to end: starting and configuring tasks, priorities and run-again passes,
// ending tasks and reading their properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "script/tasks/task_commands.h"
#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

using V = std::vector<int64_t>;
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Each row gives an operator code, the task's current priority, the operand and the priority that
// ApplyTaskPriorityOp must return. Across the rows, add, subtract, multiply and divide results
// below 1 become 1 (5 - 9 = -4 gives 1, 3 / 4 = 0 gives 1). Overflow clamps to kMax, including
// kMin times -1 and kMin divided by -1. Division by zero keeps the current value (3 / 0 gives 3),
// and so does the unknown code 9. Set is the only row that stores a value below 1 (-7).
TEST(TaskPriority, AppliesTheOperatorsWithTheirFloorOfOne) {
    struct Case {
        uint8_t op;
        int64_t current, operand, expected;
    };
    const Case cases[] = {
        {kAssignSet, 5, -7, -7},
        {kAssignAdd, 5, 9, 14},
        {kAssignAdd, kMax, 1, kMax},  // saturates instead of wrapping to the lowest priority
        {kAssignSub, 5, 9, 1},
        {kAssignSub, 5, 5, 1},
        {kAssignSub, 5, 4, 1},
        {kAssignSub, 5, -3, 8},
        {kAssignMul, 3, -2, 1},
        {kAssignMul, 3, 0, 1},
        {kAssignMul, 3, 4, 12},
        {kAssignMul, kMax / 2, 3, kMax},
        {kAssignMul, kMin, -1, kMax},
        {kAssignDiv, 3, 0, 3},
        {kAssignDiv, 9, 2, 4},
        {kAssignDiv, 3, 4, 1},
        {kAssignDiv, 9, -1, 1},
        {kAssignDiv, kMin, -1, kMax},  // does not trap
        {kAssignDiv, int64_t{1} << 40, 2, int64_t{1} << 39},  // the whole 64 bits take part
        {9, 5, 100, 5},
    };
    // The table has no row names, so the streamed operator, current value and operand identify a
    // failing row.
    for (const Case& c : cases)
        EXPECT_EQ(ApplyTaskPriorityOp(c.op, c.current, c.operand), c.expected)
            << int(c.op) << " " << c.current << " " << c.operand;
}

// Adds lookups into the global task tree to the script run fixture.
class TaskCommandTest : public ScriptRunTest {
protected:
    // Finds a leaf node by its path under g_TaskTree.root; kFindGroup is used instead when a group
    // is wanted. The tests read a null result as the task being gone.
    static ObjectNode* Node(const char* path) { return FindNode(g_TaskTree.root, path, kFindLeaf); }
    static std::vector<std::string> TaskNames() {
        std::vector<std::string> v;
        for (const TraceEntry& e : Trace()) v.push_back(e.task);
        return v;
    }
};

// SYSTEM starts worker with integer and real registers and no priority, then worker2 with priority
// 7 and no registers. Each start is read back into p with taskinfo and traced.
TEST_F(TaskCommandTest, StartCreatesATaskAtItsLabelWithRegisters) {
    Start(".var int p = 0\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  task path=\"worker\", label=\"work\", i1=5, i10=-3, r1=2.75, r10=7\n"
          "  taskinfo path=\"worker\", result=p, priority=1\n"
          "  trace p\n"
          "  task path=\"worker2\", label=\"work\", priority=7\n"
          "  taskinfo path=\"worker2\", result=p, priority=1\n"
          "  trace p\n"
          "  wait frames=1000000\n"
          "*work\n"
          "  trace task_int[1] * 100 + task_int[10]\n"
          "  trace task_real[1] * 10 + task_real[10]\n"
          "  trace task_int[2]\n"
          "  wait frames=1000000\n");
    // The first pass runs SYSTEM, which creates both workers; the second pass lets them reach
    // their work label.
    RunTaskPasses();
    RunTaskPasses();
    // The streamed Codes()[0] is evaluated only when the assertion fails, so it never indexes an
    // empty vector.
    ASSERT_TRUE(Codes().empty()) << Codes()[0];
    ASSERT_TRUE(Node("worker") && Node("worker2"));
    // A task started without priority= gets 1.
    EXPECT_EQ(Node("worker")->priority, 1);
    EXPECT_EQ(Node("worker2")->priority, 7);
    V values = Values();
    // Eight values: SYSTEM's two priorities, then three traces from each worker.
    ASSERT_EQ(values.size(), 8u);
    // SYSTEM traces in the first pass, before either worker runs, so its two values come first.
    EXPECT_EQ((V{values[0], values[1]}), (V{1, 7}));
    // Each worker traces its registers once: 5*100-3, the real register without its fraction, 0.
    for (const TraceEntry& e : Trace()) {
        // The order of the two workers within their pass is not pinned down, so each of their
        // values is checked only against the set allowed. worker2 has no registers and traces 0
        // three times.
        if (e.task == "SYSTEM") continue;
        EXPECT_TRUE(e.value == 497 || e.value == 27 || e.value == 0) << e.value;
    }
}

// Calling task on an existing path without a label changes that task instead of starting it again.
// Each change is read back with taskinfo.
TEST_F(TaskCommandTest, StartConfiguresAnExistingTask) {
    Start(".var int p = 0\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  task path=\"w\", label=\"idle\", priority=5\n"
          "  task path=\"w\", priority-=9\n"
          "  taskinfo path=\"w\", result=p, priority=1\n"
          "  trace p\n"
          "  task path=\"w\", priority=3\n"
          "  task path=\"w\", priority*=-2\n"
          "  taskinfo path=\"w\", result=p, priority=1\n"
          "  trace p\n"
          "  task path=\"w\", priority=3\n"
          "  task path=\"w\", priority/=0\n"
          "  taskinfo path=\"w\", result=p, priority=1\n"
          "  trace p\n"
          "  task path=\"w\", run=0x100, run2=0x102\n"
          "  taskinfo path=\"w\", result=p, run=1\n"
          "  trace p\n"
          "  taskinfo path=\"w\", result=p, run2=1\n"
          "  trace p\n"
          "  task priority+=1\n"  // no path: the current task
          "  taskinfo result=p, priority=1\n"
          "  trace p\n"
          "  wait frames=1000000\n"
          "*idle\n"
          "  trace 1000\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    RunTaskPasses();
    // In order: 5 minus 9 floors to 1, 3 times -2 floors to 1, and 3 divided by 0 keeps 3.
    // run=0x100 and run2=0x102 read back as 0 and 2. SYSTEM's priority of 100 plus 1 gives 101. No
    // 1000 from idle appears.
    EXPECT_EQ(Values(), (V{1, 1, 3, 0, 2, 101}));  // low bytes; run flag 0 keeps "w" from running
    EXPECT_TRUE(Codes().empty());
}

// SYSTEM (priority 100) starts high at 60 and low at 40. A task command with now=1 and priority=50
// then asks for an extra pass in the same frame that starts from priority 50, so only low runs in
// it.
TEST_F(TaskCommandTest, RunNowRunsAnotherPassFromTheGivenPriority) {
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  task path=\"high\", label=\"high\", priority=60\n"
          "  task path=\"low\", label=\"low\", priority=40\n"
          "  wait frames=1\n"
          "  task now=1, priority=50\n"
          "  wait frames=1000000\n"
          "*high\n"
          "  trace 60\n"
          "  wait frames=1\n"
          "  goto high\n"
          "*low\n"
          "  trace 40\n"
          "  wait frames=1\n"
          "  goto low\n");
    RunTaskPasses();  // creates both; they run in later passes
    // Drops anything traced in the first pass so that the entries below belong to one frame.
    Trace().clear();
    RunTaskPasses();  // both run; SYSTEM asks for a pass from priority 50
    std::vector<uint64_t> passes;
    // Each trace entry records the number of the pass it was written in.
    for (const TraceEntry& e : Trace()) passes.push_back(e.pass);
    // high and low each trace once in the normal pass, and low traces again in the extra pass.
    EXPECT_EQ(Values(), (V{60, 40, 40}));
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[2], passes[1] + 1);  // the extra pass of the same frame skipped "high"
    // now=1 with priority=50 changes no task's stored priority, not even SYSTEM's.
    EXPECT_EQ(Node("high")->priority, 60);
    EXPECT_EQ(Node("low")->priority, 40);
    EXPECT_EQ(Node("SYSTEM")->priority, 100);
}

// Task a ends itself after tracing 10, so 11 never appears. SYSTEM ends b and goes on to trace 1.
// Ending SYSTEM itself reports 101420, and trace 2 never runs.
TEST_F(TaskCommandTest, EndRemovesTasksAndRefusesTheSystemTask) {
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  task path=\"a\", label=\"selfend\"\n"
          "  task path=\"b\", label=\"idle\"\n"
          "  wait frames=1\n"
          "  taskend path=\"b\"\n"
          "  trace 1\n"  // ending another task goes on
          "  wait frames=1\n"
          "  taskend path=\"SYSTEM\"\n"
          "  trace 2\n"
          "*selfend\n"
          "  trace 10\n"
          "  taskend\n"
          "  trace 11\n"
          "*idle\n"
          "  wait frames=1000000\n");
    // Enough passes for SYSTEM to get past both of its one-frame waits.
    for (int i = 0; i < 4; ++i) RunTaskPasses();
    EXPECT_EQ(Values(), (V{10, 1}));
    EXPECT_EQ(Node("a"), nullptr);
    EXPECT_EQ(Node("b"), nullptr);
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101420}));
}

// Each statement is the first one SYSTEM runs on a fresh game. Each must end in a fatal report, so
// trace 1 never runs.
TEST_F(TaskCommandTest, EndWithoutPathInSystemAndErrorsOfTheStartCommand) {
    struct Case {
        const char* statement;
        ErrorCode code;
    };
    // A taskend without a path inside SYSTEM gives the same code as ending SYSTEM by path. The
    // other rows cover: a missing task named by path; a group path given a label; a label the
    // script lacks; a space inside a name; and a group that does not exist.
    const Case cases[] = {
        {"taskend", 101420},
        {"taskend path=\"none\"", 101400},
        {"task path=\"none\", run=1", 101400},
        {"task path=\"g/\", label=\"x\"", 101293},
        {"task path=\"new\", label=\"nolabel\"", 108180},
        {"task path=\"g/a b\", label=\"x\"", 100242},
        {"task path=\"nogroup/t\", label=\"x\"", 100230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // The script defines the label x, so in the label=x cases only the path can be at fault.
        Start(std::string(".script main.txt\n*SYSTEM_START\n  ") + c.statement +
              "\n  trace 1\n*x\n  wait frames=1000000\n");
        RunTaskPasses();
        EXPECT_TRUE(Trace().empty());
        EXPECT_EQ(LastErrorCode(), c.code);
        EXPECT_TRUE(LastErrorFatal());
        // The fatal report stops the script, so the game is rebuilt before the next case.
        TearDown();
        SetUp();
    }
}

// A task that ends the group it belongs to stops at once: trace 2 never runs, no report is made
// and the group node is gone.
TEST_F(TaskCommandTest, EndingTheGroupOfTheRunningTaskStopsIt) {
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  task path=\"g/w\", label=\"w\"\n"
          "  wait frames=1000000\n"
          "*w\n"
          "  trace 1\n"
          "  taskend path=\"g/\"\n"
          "  trace 2\n"
          "  wait frames=1000000\n");
    // "g" must exist as a group first.
    ASSERT_NE(CreateChildNode(g_TaskTree.root, "g", true, 1), nullptr);
    // The group node also gets a script task object. Both steps happen after Start and before the
    // first pass, which is the one that creates g/w.
    ASSERT_NE(ScriptTaskCtor(FindNode(g_TaskTree.root, "g", kFindGroup)), nullptr);
    RunTaskPasses();
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{1}));
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(FindNode(g_TaskTree.root, "g", kFindGroup), nullptr);
}

// A missing task reads as zero or an empty text in every result type, and taskinfo without a path
// reads the current task. sub.txt is entered from a loop inside an if and never returns because it
// waits. Its traces therefore come from the first call only.
TEST_F(TaskCommandTest, InfoReportsPropertiesAndZeroesForAMissingTask) {
    Start(".var int i = 9\n"
          ".var real x = 9\n"
          ".var str s = \"old\"\n"
          ".var str f = \"\"\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  taskinfo path=\"missing\", result=i, exists=1\n"
          "  taskinfo path=\"missing\", result=x, priority=1\n"
          "  taskinfo path=\"missing\", result=s, file=1\n"
          "  trace i * 100 + x\n"
          "  tracetext s\n"
          "  taskinfo result=x, exists=1\n"
          "  trace x\n"
          "  if 1\n"
          "    loop 2\n"
          "      call sub\n"
          "    next\n"
          "  end\n"
          "  wait frames=1000000\n"
          ".script sub.txt\n"
          "*sub\n"
          "  endmsg 77 88\n"
          "  taskinfo result=i, blocks=1\n"
          "  trace i\n"
          "  taskinfo result=i, calls=1\n"
          "  trace i\n"
          "  taskinfo result=i, loops=1\n"
          "  trace i\n"
          "  taskinfo result=i, script=1\n"
          "  trace i\n"
          "  taskinfo result=i, script0=1\n"
          "  trace i\n"
          "  taskinfo result=i, line=1\n"
          "  trace i\n"
          "  taskinfo result=i, line0=1\n"
          "  trace i\n"
          "  taskinfo result=i, message1=1\n"
          "  trace i\n"
          "  taskinfo result=i, message2=1\n"
          "  trace i\n"
          "  taskinfo result=f, file=1\n"
          "  tracetext f\n"
          "  taskinfo result=f, file0=1\n"
          "  tracetext f\n"
          "  taskinfo result=i, file=1\n"  // a name into a number: nothing
          "  trace i\n"
          "  taskinfo path=\"SYSTEM\", result=i, line=1\n"
          "  trace i\n"
          "  wait frames=1000000\n");
    RunTaskPasses();  // up to the end-of-message command
    // The second pass carries sub on past endmsg to its remaining traces.
    RunTaskPasses();
    ASSERT_TRUE(Codes().empty()) << Codes()[0];
    const V values = Values();
    // Values() and Texts() have one entry per trace, in order, and share an index. Entries 0 to 2
    // come from main.txt and 3 to 15 from sub.txt.
    ASSERT_GE(values.size(), 16u);
    // i and x both held 9 before this, so 0 * 100 + 0 shows that both were overwritten with zero.
    EXPECT_EQ(values[0], 0);       // 0 and 0.0 for a missing task
    EXPECT_EQ(Texts()[1], "");     // and the empty text
    EXPECT_EQ(values[2], 1);       // exists, into a real
    // In sub: 1 block, call depth 1, 1 loop, script 1, level-0 script 0, its line, the call's line
    // (source line 16), the message words.
    EXPECT_EQ((V(values.begin() + 3, values.begin() + 8)), (V{1, 1, 1, 1, 0}));
    EXPECT_EQ(values[8], 33);      // the taskinfo line=1 command of sub.txt
    EXPECT_EQ(values[9], 16);      // the call in main.txt
    EXPECT_EQ((V{values[10], values[11]}), (V{77, 88}));
    EXPECT_EQ(Texts()[12], "sub.txt");
    EXPECT_EQ(Texts()[13], "main.txt");
    EXPECT_EQ(values[14], 88);     // unchanged
    EXPECT_EQ(values[15], 47);     // by path: the line of the command before the program counter
}

}  // namespace
}  // namespace script_test
