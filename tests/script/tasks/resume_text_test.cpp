// Resume texts: the layout byte for byte, a round trip through the task commands that the restored
// task then runs on from, and texts that must be refused without touching the task.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "script/tasks/resume_text.h"
#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

using V = std::vector<int64_t>;

// Two scripts of 12 and 3 commands.
constexpr const char kTwoScripts[] =
    ".script main.txt\n"
    "*SYSTEM_START\n"
    "  nop\n  nop\n  nop\n  nop\n  nop\n  nop\n  nop\n  nop\n  nop\n  nop\n  nop\n"
    "  wait frames=1000000\n"
    ".script sub.txt\n"
    "*sub\n"
    "  nop\n  nop\n"
    "  wait frames=1000000\n";

// The eight fixed bytes that start every resume text. The refusal cases change the last of them at
// offset 7, and also try a text made of these bytes alone.
std::string Prefix() { return std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8); }

// Each test writes from, or restores into, the fixture's system task. Start installs the scripts
// before the task is used.
class ResumeTextTest : public ScriptRunTest {
protected:
    // A task inside one block, one call and one loop, in main.txt.
    static void Shape(ScriptTask& t) {
        // Golden spells out exactly these values, so a change here needs a matching change there.
        // Blocks, loops and the frame are all one level deep, and the program counter sits inside
        // main.txt's twelve commands.
        t.blockDepth = 1;
        t.blocks[0] = {0, 3, 9};
        t.callDepth = 1;
        *TaskFrame(t, 0) = CallFrame{};
        TaskFrame(t, 0)->blockDepth = 1;
        TaskFrame(t, 0)->returnPc = 5;
        TaskFrame(t, 0)->scriptNumber = 0;
        t.loopDepth = 1;
        t.loops[0] = {1, 6, 8, 2, -1};
        t.messagePosition = {0x12345678, 99};
        t.programCounter = 7;
    }
    // Prefix comes first, then two-letter depth fields and eight-letter number fields, and the
    // script name is last. The refusal cases patch the text at offsets counted from these widths.
    static const std::string& Golden() {
        static const std::string text = Prefix() +
                                        "ab" "aa" "aaaaaaad" "aaaaaaaj"
                                        "ab" "ab" "aa" "aaaaaaaf" "aaaaaaaa"
                                        "ab" "ab" "aaaaaaag" "aaaaaaai" "aaaaaaac" "pppppppp"
                                        "bcdefghi" "aaaaaaah" "aaaaaaai" "main.txt";
        return text;
    }
};

TEST_F(ResumeTextTest, WritesTheGoldenText) {
    Start(kTwoScripts);
    ScriptTask& t = System();
    Shape(t);
    // ResumeTextLength must equal the written size exactly. A buffer one byte short and a null
    // task both make SaveTaskState return -1. A restore into a null task or from an empty view
    // also returns -1, not the 0 of a refused text.
    EXPECT_EQ(ResumeTextLength(t), Golden().size());
    EXPECT_EQ(TaskResumeText(t), Golden());
    std::vector<char> small(Golden().size() - 1);
    EXPECT_EQ(SaveTaskState(small, &t), -1);
    EXPECT_EQ(SaveTaskState(small, nullptr), -1);
    EXPECT_EQ(RestoreTaskState("x", nullptr), -1);
    EXPECT_EQ(RestoreTaskState(std::string_view(), &t), -1);
}

TEST_F(ResumeTextTest, ReadsTheGoldenTextIntoAnotherTask) {
    Start(kTwoScripts);
    ScriptTask& t = System();
    // Script 1, other depths and another message position are set first, so the checks below show
    // the restore overwrites them. The script number comes back from the name, not from what the
    // task held.
    SwitchTaskScript(t, 1);
    t.blockDepth = 5;
    t.callDepth = 3;
    t.messagePosition = {1, 2};
    // A successful restore returns the number of bytes it consumed, here the whole text.
    ASSERT_EQ(RestoreTaskState(Golden(), &t), static_cast<int>(Golden().size()));
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(t.scriptNumber, 0);
    EXPECT_EQ(t.script, g_ScriptList.scripts[0].get());
    EXPECT_EQ(t.programCounter, 7u);
    EXPECT_EQ((V{t.blockDepth, t.callDepth, t.loopDepth}), (V{1, 1, 1}));
    EXPECT_EQ((V{t.blocks[0].loopDepth, t.blocks[0].beginIndex, t.blocks[0].endIndex}), (V{0, 3, 9}));
    const CallFrame& f = *t.frames[0];
    EXPECT_EQ((V{f.blockDepth, f.loopDepth, f.returnPc, f.scriptNumber, f.callLine}), (V{1, 0, 5, 0, 7}));
    const LoopEntry& l = t.loops[0];
    EXPECT_EQ((V{l.blockDepth, l.bodyStart, l.endIndex, l.counter, l.count}), (V{1, 6, 8, 2, -1}));
    // The first message word comes from the text. The second stays 2, the task's value before the
    // restore, not the 99 that Shape wrote.
    EXPECT_EQ((V{t.messagePosition[0], t.messagePosition[1]}), (V{0x12345678, 2}));
    // The name is matched without regard to case; the script list decides the number.
    std::string upper = Golden();
    // The name is the last eight bytes. Upper case still resolves to script 0.
    upper.replace(upper.size() - 8, 8, "MAIN.TXT");
    SwitchTaskScript(t, 1);
    EXPECT_EQ(RestoreTaskState(upper, &t), static_cast<int>(upper.size()));
    EXPECT_EQ(t.scriptNumber, 0);
}

// A worker inside two blocks, one loop and one call saves its text; a second task restored from it
// carries on from the same place: it returns from the call and finishes the loop.
TEST_F(ResumeTextTest, RoundTripThroughTheTaskCommands) {
    // The worker saves its text into saved from inside sub and then waits three frames. Meanwhile
    // the system task, after its two-frame wait, creates copy from saved while the worker is still
    // inside the call.
    Start(".var str saved = \"\"\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  task path=\"worker\", label=\"work\"\n"
          "  wait frames=2\n"
          "  task path=\"copy\", label=\"idle\", resume=saved\n"
          "  wait frames=1000000\n"
          "*work\n"
          "  if 1\n"
          "    if 1\n"
          "      loop 3\n"
          "        call sub\n"
          "        trace sys_loopcounter\n"
          "      next\n"
          "    end\n"
          "  end\n"
          "  trace 99\n"
          "  wait frames=1000000\n"
          "*idle\n"
          "  trace -1\n"
          "  wait frames=1000000\n"
          ".script sub.txt\n"
          "*sub\n"
          "  taskinfo result=saved, resume=1\n"
          "  wait frames=3\n"
          "  return\n");
    ObjectNode* copy = nullptr;
    // Up to five passes give the system task time to reach the task command that creates copy.
    for (int pass = 0; pass < 5 && !copy; ++pass) {
        RunTaskPasses();
        copy = FindNode(g_TaskTree.root, "copy", kFindLeaf);
    }
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(Codes().empty()) << Codes()[0];
    const ScriptTask& w = *TaskOf(FindNode(g_TaskTree.root, "worker", kFindLeaf));
    const ScriptTask& c = *TaskOf(copy);
    EXPECT_EQ((V{c.blockDepth, c.callDepth, c.loopDepth}), (V{2, 1, 1}));
    EXPECT_EQ((V{c.blockDepth, c.callDepth, c.loopDepth}), (V{w.blockDepth, w.callDepth, w.loopDepth}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(c.blocks[i].beginIndex, w.blocks[i].beginIndex);
        EXPECT_EQ(c.blocks[i].endIndex, w.blocks[i].endIndex);
        EXPECT_EQ(c.blocks[i].loopDepth, w.blocks[i].loopDepth);
    }
    EXPECT_EQ(c.frames[0]->returnPc, w.frames[0]->returnPc);
    EXPECT_EQ(c.frames[0]->scriptNumber, w.frames[0]->scriptNumber);
    EXPECT_EQ(c.frames[0]->blockDepth, w.frames[0]->blockDepth);
    EXPECT_EQ(c.frames[0]->callLine, w.frames[0]->callLine);
    EXPECT_EQ((V{c.loops[0].counter, c.loops[0].count, c.loops[0].bodyStart, c.loops[0].endIndex}),
              (V{w.loops[0].counter, w.loops[0].count, w.loops[0].bodyStart, w.loops[0].endIndex}));
    EXPECT_EQ(c.programCounter, w.programCounter);
    // The text was taken inside sub.txt, so the copy resumes in script 1.
    EXPECT_EQ(c.scriptNumber, 1);

    Trace().clear();
    for (int pass = 0; pass < 20; ++pass) RunTaskPasses();
    V copyValues, workerValues;
    for (const TraceEntry& e : Trace()) (e.task == "copy" ? copyValues : workerValues).push_back(e.value);
    // Both tasks return from the call, trace counters 1 to 3 and then 99. The copy never traces
    // -1, so the resume text, not the idle label, decided where it ran.
    EXPECT_EQ(copyValues, (V{1, 2, 3, 99}));
    EXPECT_EQ(workerValues, (V{1, 2, 3, 99}));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(ResumeTextTest, RefusesMalformedTextsAndLeavesTheTaskAlone) {
    Start(kTwoScripts);
    const std::string good = Golden();
    auto with = [&](size_t pos, std::string_view bytes) {
        std::string t = good;
        t.replace(pos, bytes.size(), bytes);
        return t;
    };
    // Three eight-letter words sit between tail and the name: the first message word, then the
    // program counter at tail + 8. The word just before the name, at size - 16, gives the name's
    // length.
    const size_t tail = good.size() - 8 - 24;  // the first message word
    struct Case {
        const char* what;
        std::string text;
        ErrorCode code;
    };
    const std::vector<Case> cases = {
        {"empty", "", 900000},
        {"prefix only", Prefix(), 900000},
        {"wrong prefix", with(7, "\x09"), 900000},
        {"capital letter", with(8, "aB"), 900000},
        {"letter past p", with(8, "aq"), 900000},
        {"block depth 64", with(8, "ea"), 900000},
        {"block depth 255", with(8, "pp"), 900000},
        {"loop depth 64 inside a block", with(10, "ea"), 900000},
        {"one byte more", good + "x", 900000},
        {"one byte less", good.substr(0, good.size() - 1), 900000},
        {"name length 263", with(good.size() - 16, "aaaabaah") + std::string(255, 'x'), 900000},
        {"program counter past the script", with(tail + 8, "aaaaaaan"), 900000},
        {"return point past its script", with(10 + 18 + 2 + 4, "aaaaaaaf"), 0},
        {"block end past every script", with(10 + 10, "aaaaaaam"), 900000},
        {"frame script number beyond the list", with(10 + 18 + 2 + 12, "aaaaaaac"), 901030},
        {"frame script number beyond 16 bits", with(10 + 18 + 2 + 12, "aaabaaaa"), 900000},
        {"unknown name", with(good.size() - 8, "none.txt"), 102130},
        {"longer than a script string", good + std::string(4096, 'x'), 900000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptTask& t = System();
        t.programCounter = 2;
        t.blockDepth = t.callDepth = t.loopDepth = 0;
        const int result = RestoreTaskState(c.text, &t);
        if (c.code == 0) {  // a return point may be the end of its script
            EXPECT_EQ(result, static_cast<int>(c.text.size()));
        } else {
            // A refused text returns 0 and makes a fatal report with the case's code.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(LastErrorCode(), c.code);
            EXPECT_TRUE(LastErrorFatal());
            // The task keeps the 2, 0, 0, 0 set before the call, so nothing was written before the
            // refusal.
            EXPECT_EQ((V{t.programCounter, t.blockDepth, t.callDepth, t.loopDepth}), (V{2, 0, 0, 0}));
        }
        // A fatal report sets the quit flag and the last error. Both are cleared so the next case
        // starts fresh.
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }
}

// Random damage to a valid text under the sanitizers: every text is either refused or gives depths
// the stacks hold.
TEST_F(ResumeTextTest, SurvivesDamagedTexts) {
    Start(kTwoScripts);
    // The fixed seed 7 makes the 3000 rounds the same damage on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text = Golden();
        // One to four edits per round. Each edit writes a valid letter, writes any byte, or erases
        // one to three bytes.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t pos = random() % text.size();
            switch (random() % 3) {
            case 0: text[pos] = static_cast<char>('a' + random() % 16); break;
            case 1: text[pos] = static_cast<char>(random()); break;
            default: text.erase(pos, 1 + random() % 3); break;
            }
        }
        ScriptTask& t = System();
        // The result is not checked, since some damaged texts still restore. Only the depths are
        // bounded by the stack size.
        RestoreTaskState(text, &t);
        ASSERT_LE(t.blockDepth, kMaxOpenLevels);
        ASSERT_LE(t.callDepth, kMaxOpenLevels);
        ASSERT_LE(t.loopDepth, kMaxOpenLevels);
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }
}

}  // namespace
}  // namespace script_test
