// Reserved variables as scripts see them: the read table, the write rules, the reference-based
// numbers with good and bad references, the frame data, dropped files and the values that later
// subsystems supply.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "core/base/object_tree.h"
#include "core/system/engine_state.h"
#include "core/windows/dropped_files.h"
#include "core/windows/input.h"
#include "core/windows/screen_window.h"
#include "platform/clock/clock.h"
#include "script/reserved_variables.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "tests/script/script_run_fixture.h"

namespace {
using script_test::ScriptRunTest;
using script_test::Trace;
using V = std::vector<int64_t>;

std::string Text(uint32_t var, int64_t element) {
    const std::string* s = GetStringVarElement(var, element);
    return s ? *s : "<none>";
}

class ReservedVariablesTest : public ScriptRunTest {
protected:
    // Input, dropped files and window events are global, so they are reset on both sides of each
    // test. TearDown also resets the command line, which ReadTable fills.
    void SetUp() override {
        ScriptRunTest::SetUp();
        ResetInputState();
        ClearDroppedFiles();
        g_WindowEvents = WindowEvents{};
    }
    void TearDown() override {
        ResetInputState();
        ClearDroppedFiles();
        g_WindowEvents = WindowEvents{};
        g_CommandLine = CommandLineTable{};
        ScriptRunTest::TearDown();
    }
};

TEST_F(ReservedVariablesTest, ReadTable) {
    Start(".header value=77\n"
          ".keycode 65 200\n"
          ".var real pi\n"
          ".var str t[8]\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  trace sys_999\n"
          "  trace sys_version\n"
          "  trace sys_datavalue\n"
          "  trace sys_debug\n"
          "  trace sys_date[0]\n"
          "  trace sys_date[3]\n"
          "  trace sys_date[7]\n"
          "  trace sys_date[8]\n"
          "  trace sys_date[15]\n"
          "  trace sys_timer[0]\n"
          "  trace sys_timer[2]\n"
          "  trace sys_pass\n"
          "  trace task_count\n"
          "  trace task_int[3]\n"
          "  trace key_hold65\n"
          "  trace key_slot65\n"
          "  trace joy_slot_left[2]\n"
          "  trace joy_hold_button[35]\n"
          "  trace key_press128\n"
          "  trace sys_argcount\n"
          "  trace (sys_memory > 0) + (sys_memoryload <= 100) + (sys_memoryfree <= sys_memory)\n"
          "  pi = sys_pi\n"
          "  t[0] = sys_char[65]\n"
          "  t[1] = sys_char[0]\n"
          "  t[2] = task_name\n"
          "  t[3] = path_layer\n"
          "  t[4] = path_sound\n"
          "  t[5] = task_str[16]\n"
          "  t[6] = sys_args[1]\n"
          "  wait frames=1\n"
          "  trace sys_timer[2]\n"
          "  trace sys_pass\n"
          "  wait frames=1000000\n");
    // These are set after Start but before the first pass, so the script reads them when it runs.
    SetTestLocalTime({2024, 5, 17, 13, 45, 30, 250, 5});
    g_StartLocalTime = {2023, 1, 2, 3, 4, 5, 6, 1};
    // After the clock moves 500 ms, sys_timer[2] still reads 3000, and sys_pass counts 2 passes.
    g_PlayTimers[1] = {1000, 4000, 0};  // stopped
    // task_int[3] reads intRegisters[2] and task_str[16] reads stringRegisters[15], so both are
    // indexed from 1.
    System().intRegisters[2] = 42;
    System().stringRegisters[15] = "reg16";
    // .keycode 65 200 makes key_hold65 read hold[200] and key_slot65 report 200.
    g_InputKeys.hold[200] = 12;
    g_InputKeys.hold[JoystickKey(1, 7)] = -3;
    // sys_argcount is 1 for the single argument, and sys_args[1] returns it.
    CopyCommandLineArgs("prog", {"/x"});
    g_GameConfig.debugMode = 1;

    RunTaskPasses();
    AdvanceTestClock(500);
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{999, 555, 77, 1, 2024, 5, 250, 2023, 6, 5000, 3000, 1, 2, 42, 12, 200,
                           JoystickKey(2, 0), -3, 0, 1, 3, 3000, 2}));
    EXPECT_DOUBLE_EQ(GetRealVarElement(1000, 0), 3.141592653589793);
    EXPECT_EQ(Text(1001, 0), "A");
    EXPECT_EQ(Text(1001, 1), "");
    EXPECT_EQ(Text(1001, 2), "SYSTEM");
    EXPECT_EQ(Text(1001, 3), "W0");
    EXPECT_EQ(Text(1001, 4), "S0");
    EXPECT_EQ(Text(1001, 5), "reg16");
    EXPECT_EQ(Text(1001, 6), "/x");
    EXPECT_TRUE(GetErrorReports().empty());

    // An index the record does not have reads 0 through the element functions.
    EXPECT_EQ(GetIntVarElement(0, 16), 0);
    EXPECT_EQ(GetIntVarElement(0, -1), 0);
    EXPECT_EQ(GetStringVarElement(127, 256), nullptr);
}

TEST_F(ReservedVariablesTest, WriteRules) {
    Start(".keycode 128 77\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  key_hold65 = 5\n"
          "  key_hold66 = 5\n"
          "  key_hold67 = -5\n"
          "  key_hold68 = -5\n"
          "  input_hold[0] = -9\n"
          "  input_hold[300] = -9\n"
          "  key_press128 = 7\n"
          "  trace key_press128\n"
          "  key_press3 = 4\n"
          "  win_maximize = 258\n"
          "  win_close += 1\n"
          "  menu_command = -1\n"
          "  key_last = 33\n"
          "  path_layer = \"W0/sub\"\n"
          "  path_menu = \"" + std::string(256, 'm') + "\"\n"
          "  sys_pi = 1.0\n"
          "  trace input_hold[0]\n"
          "  path_task = \"x\"\n"
          "  trace 1\n"
          "  wait frames=1000000\n");
    // Keys 65 and 68 are down, while 66 and 67 are up. A hold write keeps its sign only when it
    // matches the key state.
    g_InputKeys.edge[65] = kEdgeDown;
    g_InputKeys.edge[68] = kEdgeDown;
    // closeRequest starts at 5, so a honoured += would give 6. The stored 1 shows the operator was
    // ignored.
    g_WindowEvents.closeRequest = 5;
    RunTaskPasses();
    EXPECT_EQ(g_InputKeys.hold[65], 5);
    EXPECT_EQ(g_InputKeys.hold[66], 0) << "a key that is up keeps only negative values";
    EXPECT_EQ(g_InputKeys.hold[67], -5);
    EXPECT_EQ(g_InputKeys.hold[68], 0) << "a key that is down keeps only positive values";
    EXPECT_EQ(g_InputKeys.hold[0], 0) << "144[0] names no input";
    EXPECT_EQ(g_InputKeys.hold[300], -9);
    EXPECT_EQ(g_InputKeys.presses[77], 7u) << "409 writes the press counter of key table[128]";
    EXPECT_EQ(g_InputKeys.presses[3], 4u);
    EXPECT_EQ(g_WindowEvents.maximizeRequest, 2) << "the low byte";
    EXPECT_EQ(g_WindowEvents.closeRequest, 1) << "the operator is ignored: += 1 stores 1";
    EXPECT_EQ(g_WindowEvents.lastMenuCommand, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(g_WindowEvents.lastKeyCode, 33);
    EXPECT_EQ(g_LayerTree.currentPath, "W0/sub");
    EXPECT_EQ(g_MenuTree.currentPath, "M0") << "a path of 256 bytes does not fit";
    // The two zeros are key_press128 and input_hold[0]. The error comes from the path_task write,
    // which stops the task before "trace 1"; the sys_pi write raised nothing.
    EXPECT_EQ(Values(), (V{0, 0}));
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101150}));
}

TEST_F(ReservedVariablesTest, ReferenceBasedNumbersValidateTheirReference) {
    // varcount=1100 makes variable 1050 a valid number with nothing declared there. A reference
    // built as number * 4294967296 names element 0 of that variable.
    Start(".header varcount=1100\n"
          ".var int a[3]\n"
          ".var real r[2]\n"
          ".var str s[2] = \"q\"\n"
          ".var int ref\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  a[1] = 11\n"
          "  ref = `a[1]\n"
          "  trace ref_int[ref]\n"
          "  trace ref_type[ref]\n"
          "  ref_int[ref] += 4\n"
          "  trace a[1]\n"
          "  ref = `r[1]\n"
          "  ref_real[ref] = 2.5\n"
          "  trace r[1] * 10\n"
          "  trace ref_int[ref]\n"
          "  trace ref_real[ref] * 10\n"
          "  trace ref_type[ref]\n"
          "  ref = `s[1]\n"
          "  ref_str[ref] = \"new\"\n"
          "  tracetext ref_str[ref]\n"
          "  trace ref_type[ref]\n"
          "  ref = `a[2] + 1\n"
          "  trace ref_int[ref] + ref_type[ref]\n"
          "  ref_int[ref] = 9\n"
          "  ref = 1050 * 4294967296\n"
          "  trace ref_int[ref] + ref_type[ref]\n"
          "  ref = 60000 * 4294967296\n"
          "  trace ref_int[ref] + ref_type[ref]\n"
          "  tracetext ref_str[ref]\n"
          "  ref = `a[0]\n"
          "  labelexists label=\"SYSTEM_START\", result=ref_int[ref], go=1\n"
          "  trace a[0]\n"
          "  ref = 49 * 4294967296\n"
          "  trace ref_int[ref]\n"
          "  ref = `s[0]\n"
          "  ref_int[ref] = 1\n"
          "  trace 99\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // Tracing: the integer reads 11 and then 15 after += 4. The real reads 2.5 (25 scaled), and 2
    // through ref_int, cut toward zero. ref_type gives 1, 2 and 3 for integer, real and text. The
    // text traces record value 0. `a[2] + 1 points one past the array, so it reads 0 and writes
    // nothing. labelexists stores 1 through ref_int into a[0].
    EXPECT_EQ(Values(), (V{11, 1, 15, 25, 2, 25, 2, 0, 3, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(Trace()[7].text, "new");
    EXPECT_EQ(Trace()[12].text, "");
    EXPECT_EQ(Text(1002, 1), "new");
    EXPECT_EQ(GetIntVarElement(1000, 2), 0) << "the bad reference wrote nothing";
    // Writing an integer through a reference to s[0] raises the only error and stops the task
    // before "trace 99".
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{108230})) << "a text element is no integer element";
}

TEST_F(ReservedVariablesTest, FrameDataIndexesStayInsideTheCountAndSixteen) {
    Start(".script main.txt\n*SYSTEM_START\n  wait frames=1000000\n");
    ScriptTask& task = System();
    FrameValues& received = task.frames[0]->received;
    // ints[15] is read back as index 16. Index 17 reads 0 even though intCount is 31, so indexes
    // run from 1 to the lesser of the count and 16.
    received.intCount = 31;  // a count the signature could hold but a frame cannot
    received.ints[15] = 5;
    received.realCount = 2;
    received.reals[1] = 0.5;
    received.reals[2] = 9.0;
    // The reserved reads go through the current task, so the task is set by hand here and unset
    // below.
    g_CurrentTask = &task;
    EXPECT_EQ(ReadReservedInt(53, 16), 5);
    EXPECT_EQ(ReadReservedInt(53, 17), 0);
    EXPECT_EQ(ReadReservedInt(53, 0), 0);
    EXPECT_EQ(ReadReservedInt(53, -1), 0);
    EXPECT_DOUBLE_EQ(ReadReservedReal(54, 2), 0.5);
    EXPECT_DOUBLE_EQ(ReadReservedReal(54, 3), 0.0) << "above the count";
    // Index 3 is past realCount 2, so the write returns 0 but changes nothing.
    EXPECT_EQ(WriteReservedReal(54, 3, 0, 4.0), 0);
    EXPECT_DOUBLE_EQ(received.reals[2], 9.0) << "a write above the count does nothing";
    EXPECT_EQ(WriteReservedReal(54, 2, 5, 4.0), 0);
    EXPECT_DOUBLE_EQ(received.reals[1], 0.5) << "%= is not one of the operators 54 takes";
    EXPECT_EQ(WriteReservedInt(53, 17, 0, 1), 0);
    EXPECT_EQ(ReadReservedInt(67, 0), 0);
    EXPECT_EQ(ReadReservedInt(67, 17), 0);
    EXPECT_EQ(ReadReservedString(69, 17), "");
    g_CurrentTask = nullptr;
    EXPECT_EQ(ReadReservedInt(53, 1), 0) << "no running task";
    EXPECT_EQ(ReadReservedInt(48, 0), 0);
}

TEST_F(ReservedVariablesTest, DroppedFilesCountCanOnlyGoDown) {
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  trace sys_dropcount\n"
          "  sys_dropcount = 5\n"
          "  trace sys_dropcount\n"
          "  sys_dropcount = 1\n"
          "  trace sys_dropcount\n"
          "  tracetext sys_drop[0]\n"
          "  tracetext sys_drop[1]\n"
          "  trace 9\n"
          "  wait frames=1000000\n");
    const DroppedPath paths[] = {{"/tmp/a.txt", false}, {"/tmp/b", true}};
    // Two paths are stored. `first` is read back from the store so the check follows whatever form
    // the store keeps the name in.
    ASSERT_EQ(ReplaceDroppedFiles(paths), 2u);
    const std::string first = *DroppedFileName(0);
    RunTaskPasses();
    // Writing 5 leaves the count at 2 because it can only fall; writing 1 lowers it. The 0 is the
    // value of the text trace of sys_drop[0]. sys_drop[1] then fails and stops the task before
    // "trace 9".
    EXPECT_EQ(Values(), (V{2, 2, 1, 0}));
    EXPECT_EQ(Trace().back().text, first);
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{107010})) << "the name above the count fails its evaluation";
    EXPECT_FALSE(DroppedFileName(1).has_value());
}

// These collect what the host's write callbacks receive, so the test can check the script's
// writes.
std::string g_MessageText;
std::string g_MessageCodes;
TEST_F(ReservedVariablesTest, LaterSubsystemsSupplyTheirValues) {
    ReservedValueHost host;
    host.gpuEnabled = [] { return true; };
    host.soundMode = []() -> uint8_t { return 0; };
    host.messageText = [] { return std::string("hello"); };
    host.messageCodes = [] { return std::string("11"); };
    host.replaceMessageText = [](std::string_view t) { g_MessageText = std::string(t); };
    host.replaceMessageCodes = [](std::string_view t) { g_MessageCodes = std::string(t); };
    SetReservedValueHost(host);
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  trace sys_gpu * 10 + sys_sound\n"
          "  tracetext msg_text + msg_codes\n"
          "  msg_text = \"new\"\n"
          "  msg_codes = \"EE\"\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // sys_gpu reads 1 from true, and sys_sound reads 0, giving 1 * 10 + 0.
    EXPECT_EQ(Values(), (V{10, 0}));
    EXPECT_EQ(Trace()[1].text, "hello11");
    EXPECT_EQ(g_MessageText, "new");
    EXPECT_EQ(g_MessageCodes, "EE");
    // With the host cleared, the reads fall back to 0 and the empty text.
    SetReservedValueHost({});
    EXPECT_EQ(ReadReservedInt(113, 0), 0);
    EXPECT_EQ(ReadReservedString(122, 0), "");
}

TEST(ReservedValues, MemoryStatusFromMeminfoText) {
    MemoryStatus m;
    ASSERT_TRUE(ParseMemInfo("MemTotal:       1000 kB\nMemFree:         100 kB\nMemAvailable:    250 kB\n", m));
    // kB values are multiplied by 1024: 1000 kB is 1024000 bytes. The load is (1000 - 250) / 1000
    // = 75 percent.
    EXPECT_EQ(m.totalBytes, 1024000u);
    EXPECT_EQ(m.availableBytes, 256000u);
    EXPECT_EQ(m.loadPercent, 75u);
    ASSERT_TRUE(ParseMemInfo("MemTotal: 1000 kB\nMemFree: 400 kB\n", m));
    EXPECT_EQ(m.availableBytes, 409600u) << "without MemAvailable the free memory stands in";
    // With 400 kB free out of 1000 kB, the load is 60 percent.
    EXPECT_EQ(m.loadPercent, 60u);
    EXPECT_FALSE(ParseMemInfo("Buffers: 4 kB\n", m));
    // Read from the running system, so only its bounds are checked.
    const MemoryStatus live = ReadMemoryStatus();
    EXPECT_GT(live.totalBytes, 0u);
    EXPECT_LE(live.availableBytes, live.totalBytes);
}

TEST(ReservedValues, FoldersInTheEnginesForm) {
    // Slashes become backslashes, and the flag adds a trailing separator or strips one. UTF-8
    // names are converted to Shift-JIS.
    EXPECT_EQ(ScriptFolderText("/home/u/Docs", true), "\\home\\u\\Docs\\");
    EXPECT_EQ(ScriptFolderText("/home/u/save/", false), "\\home\\u\\save");
    EXPECT_EQ(ScriptFolderText("/home/u/save/", true), "\\home\\u\\save\\");
    // "表" is 0x95 0x5C in Shift-JIS: its second byte is no separator to strip.
    EXPECT_EQ(ScriptFolderText("/x/\xe8\xa1\xa8", false), "\\x\\\x95\x5c");
    // The program folder is global, so it is saved and put back after the check. Reserved 104
    // reads it in script form without a trailing separator.
    const std::string saved = g_ProgramFolder;
    g_ProgramFolder = "/tmp/game";
    EXPECT_EQ(ReadReservedString(104, 0), "\\tmp\\game");
    g_ProgramFolder = saved;
}
}  // namespace
