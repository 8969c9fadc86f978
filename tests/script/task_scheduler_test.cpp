#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/system/settings.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "script/expression_evaluator.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"
#include "tests/script/script_builder.h"

namespace {
constexpr uint32_t kLogVar = 1000;  // string: the names of the tasks in the order they ran

std::string Log() { return std::string(VarGetString(kLogVar, 0)); }
void AppendLog(std::string_view text) { VarSetString(kLogVar, 0, Log() + std::string(text)); }

// Handlers. Each loops over its one-command script.
int AppendName() {
    AppendLog(g_CurrentTaskNode->name + ",");
    g_CurrentTask->programCounter = 0;
    return -1;
}

std::vector<std::pair<std::string, uint64_t>> g_Runs;  // (task, pass) of every run
int RecordAndWait() {
    ScriptTask& t = *g_CurrentTask;
    g_Runs.push_back({g_CurrentTaskNode->name, g_TaskPassCounter});
    t.frameWait = static_cast<uint32_t>(t.intRegisters[0]);
    if (t.intRegisters[1] != 0) {
        t.wakeTime = TimeMs() + static_cast<uint32_t>(t.intRegisters[1]);
        t.timeWaiting = true;
    }
    t.programCounter = 0;
    return -1;
}

int RequestRunAgainOnce() {
    AppendLog(g_CurrentTaskNode->name + ",");
    if (g_CurrentTask->intRegisters[0]++ == 0) {
        g_RunAgainRequest = 1;
        g_RunAgainPriority = 50;
    }
    g_CurrentTask->programCounter = 0;
    return -1;
}

int EndTaskP2() {
    AppendLog(g_CurrentTaskNode->name + ",");
    EndTaskNode(FindNode(g_TaskTree.root, "p2", kFindLeaf));
    g_CurrentTask->programCounter = 0;
    return -1;
}

int EndSelf() {
    AppendLog(g_CurrentTaskNode->name + ",");
    EndTaskNode(g_CurrentTaskNode);
    return -1;
}

int EndParentGroup() {
    AppendLog(g_CurrentTaskNode->name + ",");
    EndTaskNode(g_CurrentTaskNode->parent);
    return -1;
}

int Continue() { return 0; }

int ReportAnError() {
    ShowScriptError(101150, 1);
    return -1;
}

uint64_t g_Ticks = 0;
int Tick() {
    g_CurrentTask->programCounter = 0;
    return ++g_Ticks % 1024 == 0 ? -1 : 0;
}

// Host stand-ins.
int g_ActiveAfter = 0;  // calls of mainWindowActive before the window is active again
int g_ActiveCalls = 0;
bool WindowActive() { return ++g_ActiveCalls > g_ActiveAfter; }
int g_Pumps = 0;
bool g_PumpKeepsRunning = true;
bool Pump() {
    ++g_Pumps;
    return g_PumpKeepsRunning;
}
std::vector<std::pair<int32_t, int32_t>> g_Cursor;
size_t g_CursorReads = 0;
bool Cursor(int32_t& x, int32_t& y) {
    if (g_Cursor.empty()) return false;
    std::tie(x, y) = g_Cursor[g_CursorReads++ % g_Cursor.size()];
    return true;
}
std::vector<std::string> g_Questions;
int g_Answer = kIdYes;
int Ask(std::string_view caption, std::string_view text) {
    g_Questions.push_back(std::string(caption) + "|" + std::string(text));
    return g_Answer;
}
int g_MessageClears = 0;
void ClearMessage() { ++g_MessageClears; }

std::vector<uint8_t> QkeFile(const std::vector<std::pair<int32_t, std::string>>& pairs) {
    std::vector<uint8_t> f(16, 0);
    f[8] = static_cast<uint8_t>(pairs.size());
    for (const auto& [code, text] : pairs) {
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i)));
        f.insert(f.end(), text.begin(), text.end());
        f.push_back(0);
    }
    return f;
}

class TaskSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorReporting();
        g_QuitFlag.store(0);
        UseTestClock(true);
        SetTestClock(1000);
        ASSERT_EQ(CreateObjectTrees(), 0);
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ResetVariableTable(1100);
        VarDeclare(kLogVar, kVarString, 0, {});
        g_GameConfig = GameConfig();
        g_Runs.clear();
        g_Ticks = 0;
        g_ActiveAfter = g_ActiveCalls = g_Pumps = g_MessageClears = 0;
        g_PumpKeepsRunning = true;
        g_Cursor.clear();
        g_CursorReads = 0;
        g_Questions.clear();
        g_Answer = kIdYes;
        InterpreterHost host;
        host.mainWindowActive = WindowActive;
        host.pumpWindowMessages = Pump;
        host.cursorPosition = Cursor;
        host.askYesNo = Ask;
        host.clearMessageText = ClearMessage;
        SetInterpreterHost(host);
        InstallScript(0, "main.txt", BuildScript({{AppendName}}));
        // The system task takes part in every pass.
        SwitchTaskScript(*System(), 0);
    }
    void TearDown() override {
        DestroyObjectTrees();
        InitInterpreter();
        SetInterpreterHost({});
        ClearScripts();
        g_CommandTable = CommandTable();
        g_GameConfig = GameConfig();
        ClearErrorTexts();
        ResetVariableTable(-1);
        UseTestClock(false);
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }

    static ScriptTask* System() { return TaskOf(FindNode(g_TaskTree.root, "SYSTEM", kFindLeaf)); }

    static ScriptTask* AddTask(const std::string& path, int64_t priority, int script = 0, bool group = false) {
        ObjectNode* node = CreateChildNode(g_TaskTree.root, path, group, priority);
        EXPECT_NE(node, nullptr);
        ScriptTask* task = ScriptTaskCtor(node);
        if (!group) SwitchTaskScript(*task, script);
        return task;
    }
};

TEST_F(TaskSchedulerTest, TreePayloads) {
    ScriptTask* root = TaskOf(g_TaskTree.root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->runFlag, 0);
    ScriptTask* group = TaskOf(g_TaskTree.root->firstChild);  // the group ""
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->runFlag, 1);
    EXPECT_EQ(group->runFlag2, 1);
    EXPECT_EQ(group->isSystem, 0);
    ASSERT_NE(System(), nullptr);
    EXPECT_EQ(System()->isSystem, 1);
    EXPECT_NE(System()->frames[0], nullptr);
    EXPECT_EQ(ScriptTaskCtor(nullptr), nullptr);
}

TEST_F(TaskSchedulerTest, OrderByPriorityGroupsAndRunFlags) {
    ScriptTask* a = AddTask("a", 5);
    AddTask("b", 50);
    AddTask("c", 50);  // equal priorities: the later sibling runs first
    ScriptTask* g = AddTask("g", 20, 0, true);
    AddTask("g/x", 1);
    AddTask("g/y", 2);
    AddTask("g/h", 5, 0, true);
    AddTask("g/h/z", 1);
    RunTaskPasses();
    EXPECT_EQ(Log(), "SYSTEM,c,b,z,y,x,a,");
    EXPECT_EQ(System()->passNumber, 1u);
    EXPECT_EQ(a->passNumber, 1u);

    VarSetString(kLogVar, 0, "");
    g->runFlag2 = 0;  // hides the whole group
    a->runFlag = 0;
    RunTaskPasses();
    EXPECT_EQ(Log(), "SYSTEM,c,b,");
    EXPECT_EQ(a->passNumber, 1u);
    EXPECT_EQ(g_TaskPassCounter, 2u);
}

TEST_F(TaskSchedulerTest, FrameWaits) {
    InstallScript(1, "wait.txt", BuildScript({{RecordAndWait}}));
    AddTask("w1", 3, 1)->intRegisters[0] = 1;
    AddTask("w3", 2, 1)->intRegisters[0] = 3;
    AddTask("w0", 1, 1)->intRegisters[0] = 0;
    for (int i = 0; i < 7; ++i) RunTaskPasses();
    std::vector<uint64_t> w1, w3, w0;
    for (const auto& [name, pass] : g_Runs) (name == "w1" ? w1 : name == "w3" ? w3 : w0).push_back(pass);
    // A wait of n passes runs again in the n-th pass after; 1 is the very next one.
    EXPECT_EQ(w1, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(w3, (std::vector<uint64_t>{1, 4, 7}));
    EXPECT_EQ(w0, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(TaskSchedulerTest, MillisecondWaits) {
    InstallScript(1, "wait.txt", BuildScript({{RecordAndWait}}));
    struct Case {
        const char* name;
        uint32_t start;
        uint32_t waitMs;
        uint32_t frames;
        std::vector<uint32_t> advances;  // clock steps before each later pass
        size_t runs;                     // runs after all passes (the first pass always runs)
    };
    const Case cases[] = {
        {"wakes at the time", 1000, 30, 0, {29, 1}, 2},
        {"not before", 1000, 30, 0, {10, 10, 9}, 1},
        {"across the wrap", 0xFFFFFFF0u, 32, 0, {15, 16, 1}, 2},
        {"wake time 0 still waits", 0xFFFFFFE2u, 30, 0, {29, 1}, 2},
        {"frames and time: both must run out", 1000, 30, 5, {40, 0, 0, 0, 0}, 2},
        {"time outlasts frames", 1000, 30, 1, {10, 10, 9, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Runs.clear();
        SetTestClock(c.start);
        ScriptTask* t = AddTask("t", 1, 1);
        t->intRegisters[0] = c.frames;
        t->intRegisters[1] = c.waitMs;
        RunTaskPasses();
        ASSERT_EQ(g_Runs.size(), 1u);
        for (size_t i = 0; i < c.advances.size(); ++i) {
            AdvanceTestClock(c.advances[i]);
            RunTaskPasses();
            if (i + 1 < c.advances.size()) {
                EXPECT_EQ(g_Runs.size(), 1u) << "early at step " << i;
            }
        }
        EXPECT_EQ(g_Runs.size(), c.runs);
        EndTaskNode(FindNode(g_TaskTree.root, "t", kFindLeaf));
    }
}

TEST_F(TaskSchedulerTest, RunAgainGate) {
    InstallScript(1, "again.txt", BuildScript({{RequestRunAgainOnce}}));
    System()->runFlag = 0;
    AddTask("p90", 90, 1);
    AddTask("grp", 70, 0, true);
    AddTask("grp/q", 60);
    AddTask("p50", 50);
    AddTask("p10", 10);
    EXPECT_EQ(RunTaskPasses(), 0);
    // The second pass of the frame skips everything above priority 50 before the first task at or
    // below it, group included; later passes start at the top again.
    EXPECT_EQ(Log(), "p90,q,p50,p10,p50,p10,");
    EXPECT_EQ(g_TaskPassCounter, 2u);
    EXPECT_EQ(g_RunAgainPriority, 0);
    VarSetString(kLogVar, 0, "");
    RunTaskPasses();
    EXPECT_EQ(Log(), "p90,q,p50,p10,");
}

TEST_F(TaskSchedulerTest, InactivityGateHoldsCommandsAndPlayTimers) {
    g_RunWhenInactive = 0;
    g_PlayTimers[0] = {1000, 0, 1};     // running since 1000
    g_PlayTimers[1] = {900, 950, 0};    // stopped
    g_ActiveAfter = 6;
    UpdateInactivityPause();  // the frame's input update: the window is inactive
    EXPECT_EQ(g_InactivityPaused.load(), 1);
    RunTaskPasses();
    // The gate pumped and slept 10 ms per turn until the window was active again (its sixth turn
    // ended the pause and still pumped and slept once), then ran the command.
    EXPECT_EQ(Log(), "SYSTEM,");
    EXPECT_EQ(g_InactivityPaused.load(), 0);
    EXPECT_EQ(g_Pumps, 6);
    EXPECT_EQ(TimeMs(), 1060u);
    EXPECT_EQ(PlayTimerValue(0), 10u);  // the 50 paused milliseconds are left out
    EXPECT_EQ(PlayTimerValue(1), 50u);  // a stopped timer keeps its value
    AdvanceTestClock(20);
    EXPECT_EQ(PlayTimerValue(0), 30u);

    // A quit message while held: the command does not run.
    g_ActiveAfter = g_ActiveCalls + 100;
    UpdateInactivityPause();
    g_PumpKeepsRunning = false;
    VarSetString(kLogVar, 0, "");
    RunTaskPasses();
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(System()->programCounter, 1u);  // the held command was taken and dropped

    // Running when inactive: the pause flag is simply cleared and commands run without the gate.
    g_RunWhenInactive = 1;
    System()->programCounter = 0;
    const int pumps = g_Pumps;
    UpdateInactivityPause();
    EXPECT_EQ(g_InactivityPaused.load(), 0);
    RunTaskPasses();
    EXPECT_EQ(Log(), "SYSTEM,");
    EXPECT_EQ(g_Pumps, pumps);
}

TEST_F(TaskSchedulerTest, ScriptPause) {
    g_PlayTimers[2] = {1000, 0, 1};
    BeginScriptPause();
    AdvanceTestClock(100);
    BeginScriptPause();  // a second begin keeps the first stamp
    AdvanceTestClock(100);
    EXPECT_EQ(PlayTimerValue(2), 200u);
    EndScriptPause();
    EXPECT_EQ(PlayTimerValue(2), 0u);
    EndScriptPause();  // not paused: nothing changes
    AdvanceTestClock(5);
    EXPECT_EQ(PlayTimerValue(2), 5u);
    // Drags of the main window pause through the same accounting.
    BeginInactivityPause();
    AdvanceTestClock(0xFFFFFFF0u);  // the stamp arithmetic wraps with the clock
    EndInactivityPause();
    EXPECT_EQ(PlayTimerValue(2), 5u);
}

TEST_F(TaskSchedulerTest, StackLimits) {
    SetErrorTextFile(QkeFile({{101600, "deep %s %s %d"}}));
    g_CommandTable.rows.resize(kCommandSlotCount);
    g_CommandTable.rows[43].name = "call";
    g_CommandTable.rows[44].name = "if";
    g_CommandTable.rows[55].name = "loop";
    ScriptTask& t = *AddTask("t", 1);
    for (int i = 0; i < kMaxOpenLevels; ++i) {
        ASSERT_NE(OpenBlockLevel(t), nullptr);
        ASSERT_NE(OpenLoopLevel(t), nullptr);
        ASSERT_NE(PrepareCallFrame(t), nullptr);
        ++t.callDepth;
    }
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_EQ(t.blockDepth, 63);
    EXPECT_NE(TaskFrame(t, 63), nullptr);
    EXPECT_EQ(TaskFrame(t, 64), nullptr);
    EXPECT_EQ(OpenBlockLevel(t), nullptr);
    EXPECT_EQ(OpenLoopLevel(t), nullptr);
    EXPECT_EQ(PrepareCallFrame(t), nullptr);
    const auto reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].text, "deep if if 64");
    EXPECT_EQ(reports[1].text, "deep loop loop 64");
    EXPECT_EQ(reports[2].text, "deep call call 64");
    EXPECT_TRUE(reports[2].fatal);
    EXPECT_EQ(t.blockDepth, 63);
    EXPECT_EQ(t.loopDepth, 63);
}

TEST_F(TaskSchedulerTest, RunningOffTheEndStops) {
    InstallScript(1, "short.txt", BuildScript({{Continue, {}, 0, 7}, {Continue, {}, 0, 8}}));
    ScriptTask* t = AddTask("t", 1, 1);
    RunTaskPasses();
    const auto reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 900000);
    EXPECT_EQ(g_QuitFlag.load(), 1);
    EXPECT_EQ(t->programCounter, 2u);
    const auto loc = GetRecordedErrorLocation();
    ASSERT_TRUE(loc.has_value());
    EXPECT_EQ(loc->file, "short.txt");
    EXPECT_EQ(loc->line, 8);

    // A task whose script could not be loaded: the load reports, and running it stops the same way.
    ResetErrorReporting();
    g_QuitFlag.store(0);
    EndTaskNode(FindNode(g_TaskTree.root, "t", kFindLeaf));
    ScriptTask* lost = AddTask("lost", 1, 7);
    EXPECT_EQ(lost->script, nullptr);
    EXPECT_EQ(GetErrorReports().at(0).code, 901030);
    ResetErrorReporting();
    g_QuitFlag.store(0);
    RunTaskPasses();
    EXPECT_EQ(GetErrorReports().at(0).code, 900000);
}

TEST_F(TaskSchedulerTest, ErrorLocationIsTheRunningCommand) {
    InstallScript(1, "scene\\a.txt", BuildScript({{Continue, {}, 0, 3}, {ReportAnError, {}, 0, 42}}));
    System()->runFlag = 0;
    AddTask("t", 1, 1);
    RunTaskPasses();
    const auto loc = GetRecordedErrorLocation();
    ASSERT_TRUE(loc.has_value());
    EXPECT_EQ(loc->file, "scene\\a.txt");
    EXPECT_EQ(loc->line, 42);
    EXPECT_EQ(g_CurrentCommand, 1u);
    // Between passes no command runs, so a report then names no script line.
    EXPECT_FALSE(CurrentScriptLocation().has_value());
}

TEST_F(TaskSchedulerTest, EndedTasksAreFreedAfterThePass) {
    InstallScript(1, "end.txt", BuildScript({{EndTaskP2}}));
    InstallScript(2, "self.txt", BuildScript({{EndSelf}}));
    InstallScript(3, "parent.txt", BuildScript({{EndParentGroup}}));
    System()->runFlag = 0;
    AddTask("p3", 3, 1);
    AddTask("p2", 2);
    AddTask("p1", 1);
    RunTaskPasses();
    // p3 ended p2 during the pass: the positions shifted, so p3 came round again and p1 still ran.
    EXPECT_EQ(Log(), "p3,p3,p1,");
    EXPECT_EQ(FindNode(g_TaskTree.root, "p2", kFindLeaf), nullptr);

    VarSetString(kLogVar, 0, "");
    AddTask("self", 4, 2);
    AddTask("grp", 5, 0, true);
    AddTask("grp/inner", 1, 3);
    AddTask("grp/after", 0);
    RunTaskPasses();
    // A task that ends itself or its own group yields at once (the group's visit goes on over the
    // children it had); both are gone after the pass, and no pointer to freed memory remains.
    EXPECT_EQ(Log(), "inner,after,self,p3,p1,");
    EXPECT_EQ(FindNode(g_TaskTree.root, "self", kFindLeaf), nullptr);
    EXPECT_EQ(FindNode(g_TaskTree.root, "grp", kFindGroup), nullptr);
    EXPECT_EQ(g_CurrentTask, nullptr);  // no command runs between passes
    EXPECT_EQ(g_CurrentTaskNode, nullptr);

    // Outside a pass a node is freed at once; ending the root or an unlinked node does nothing.
    EndTaskNode(FindNode(g_TaskTree.root, "p1", kFindLeaf));
    EXPECT_EQ(FindNode(g_TaskTree.root, "p1", kFindLeaf), nullptr);
    EndTaskNode(g_TaskTree.root);
    EndTaskNode(nullptr);
    EXPECT_NE(g_TaskTree.root, nullptr);
}

TEST_F(TaskSchedulerTest, MessageFlagClearsTheMessageOnTheNextRun) {
    System()->messageFlag = 1;
    RunTaskPasses();
    EXPECT_EQ(g_MessageClears, 1);
    EXPECT_EQ(System()->messageFlag, 0);
    RunTaskPasses();
    EXPECT_EQ(g_MessageClears, 1);
}

TEST_F(TaskSchedulerTest, DebugCornerExit) {
    InstallScript(1, "tick.txt", BuildScript({{Tick}}));
    System()->runFlag = 0;
    AddTask("t", 1, 1);
    g_GameConfig.debugMode = 1;
    g_SystemInfo.desktopWidth = 800;
    g_SystemInfo.desktopHeight = 600;
    // One corner per check (every 1024 commands, here one check per pass); the middle adds nothing.
    g_Cursor = {{0, 0}, {400, 300}, {8, 591}, {791, 8}, {790, 591}, {791, 591}};
    for (int pass = 0; pass < 5; ++pass) RunTaskPasses();
    EXPECT_EQ(DebugCommandCount(), 5u * 1024);
    EXPECT_EQ(DebugCornerBits(), 7);
    EXPECT_TRUE(g_Questions.empty());
    g_Answer = kIdNo;
    RunTaskPasses();
    ASSERT_EQ(g_Questions.size(), 1u);
    EXPECT_EQ(g_Questions[0],
              "[\x83""f\x83o\x83""b\x83O\x8b@\x94\\]|\x83}\x83""E\x83X\x82\xc9\x82\xe6\x82\xe9\x89\xe6\x96\xca\x8el"
              "\x8b\xf7\x82\xd6\x82\xcc\x88\xda\x93\xae\x82\xf0\x8c\x9f\x8fo\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81""B\n\n"
              "\x8b\xad\x90\xa7\x93I\x82\xc9\x8fI\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81""B\x82\xe6\x82\xeb\x82\xb5\x82\xa2"
              "\x82\xc5\x82\xb7\x82\xa9\x81H");
    EXPECT_EQ(DebugCornerBits(), 0);
    EXPECT_EQ(g_QuitFlag.load(), 0);
    // Four more corners and Yes: the program quits.
    g_Answer = kIdYes;
    g_Cursor = {{0, 0}, {0, 599}, {799, 0}, {799, 599}};
    g_CursorReads = 0;
    for (int pass = 0; pass < 4 && g_QuitFlag.load() == 0; ++pass) RunTaskPasses();
    EXPECT_EQ(g_Questions.size(), 2u);
    EXPECT_EQ(g_QuitFlag.load(), 1);

    // Without debug mode nothing is counted.
    g_QuitFlag.store(0);
    g_GameConfig.debugMode = 0;
    const uint64_t counted = DebugCommandCount();
    RunTaskPasses();
    EXPECT_EQ(DebugCommandCount(), counted);
}
}  // namespace

namespace {
TEST(InterpreterPlugIns, TextEvaluatorForTheLoaders) {
    InitInterpreter();
    ResetVariableTable(1100);
    VarDeclare(1000, kVarString, 0, {});
    VarSetString(1000, 0, "var");
    const ExprTextEvaluator eval = GetExprTextEvaluator();
    ASSERT_NE(eval, nullptr);
    std::string out = "before";
    EXPECT_EQ(eval(Expr().M("LABEL_").B(7).B(2).Op('/').Op('s').Op('+'), 3, true, out), ExprTextResult::kText);
    EXPECT_EQ(out, "LABEL_3");
    EXPECT_EQ(eval(Expr().B(7).B(2).Op('/').Op('s'), 4, true, out), ExprTextResult::kText);
    EXPECT_EQ(out, "3.500000");
    out = "kept";
    EXPECT_EQ(eval(Expr().M("L").H(1000).Op('+'), 3, true, out), ExprTextResult::kAborted);
    EXPECT_EQ(eval(Expr().B(1), 3, true, out), ExprTextResult::kNumber);
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(ExprFullMode());  // constant-only mode was only for the call
    EXPECT_EQ(eval(Expr().M("L").H(1000).Op('+'), 3, false, out), ExprTextResult::kText);
    EXPECT_EQ(out, "Lvar");
    ResetErrorReporting();
    EXPECT_EQ(eval(Expr().Op('X'), 3, false, out), ExprTextResult::kFailed);
    EXPECT_EQ(GetErrorReports().size(), 1u);
    ResetErrorReporting();
    ResetVariableTable(-1);
    g_QuitFlag.store(0);
}
}  // namespace
