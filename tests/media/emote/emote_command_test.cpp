// Command 12 from assembled scripts against the recording runtime: each id's entry and its
// scaled values and defaults, timelines in UTF-8, the name/value pairs, and what it leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "layers/cg_layer.h"
#include "layers/layer_command.h"
#include "layers/layer_tree.h"
#include "media/emote/emote_characters.h"
#include "platform/dialogs/message_box.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/script_data.h"
#include "script/task_scheduler.h"
#include "tests/media/emote/emote_test_support.h"
#include "tests/script/script_test_support.h"
#include "tools/lib/emote_recording_runtime.h"

namespace {

using emote_standin::GetState;
using Calls = std::vector<std::string>;

// The command slot that holds the test's own wait handler.
constexpr int kSlotWait = 104;

// Takes the frame count from the first argument into the current task's wait. It returns -1
// whether or not the arguments could be fetched.
int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

class EmoteCommandTest : public script_test::ScriptStateTest {
protected:
    // The recording runtime is bound before the layers are added, so "chara" and "chara.2" each
    // get a player. The calls list is cleared so the setup calls are not counted.
    void SetUp() override {
        ScriptStateTest::SetUp();
        ClearHeadlessMessageBoxRequests();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        RegisterLayerCommands();
        RegisterEmoteCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
        emote_test::BindRecordingRuntime();
        chara = emote_test::AddLayer("chara");
        numbered = emote_test::AddLayer("chara.2");
        p = emote_test::H(EmotePlayerOf(chara));
        GetState().calls.clear();
    }
    void TearDown() override {
        emote_test::UnbindRuntime();
        InitInterpreter();
        ScriptStateTest::TearDown();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ClearHeadlessMessageBoxRequests();
    }

    // Variables: str s[8] (1000), real f[8] (1001), str big[400] (1002), real bigf[400] (1003),
    // int n[8] (1004). The body runs once; the task ends its pass on the wait.
    void Run(const std::string& body) {
        // Five arrays with known starting values: "k" and 0.25 are the name and value the clipping
        // cases expect from big and bigf.
        game.Assemble(".var str s[8] = \"\"\n.var real f[8] = 0\n.var str big[400] = \"k\"\n"
                      ".var real bigf[400] = 0.25\n.var int n[8] = 3\n"
                      ".script main.txt\n*SYSTEM_START\n" + body + "  wait frames=1\n");
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        // Cleared again after loading and starting, so only the calls made by the body remain.
        GetState().calls.clear();
        RunTaskPasses();
    }
    // Builds an expected call. For example, C("214", "0.5") gives "214(" + p + ", 0.5)", and an
    // empty args adds nothing after the player.
    std::string C(const std::string& entry, const std::string& args = "") const {
        return entry + "(" + p + (args.empty() ? "" : ", " + args) + ")";
    }

    CgLayer* chara = nullptr;
    CgLayer* numbered = nullptr;
    std::string p;
    script_test::TempGame game;
};

TEST_F(EmoteCommandTest, EachIdSendsItsEntryWithItsValues) {
    struct Case {
        const char* args;
        Calls calls;  // entry and arguments after the player
    };
    // Parameter values are sent divided by 10000 (5000 → 0.5, -10000 → -1). Unwritten motion
    // values default to 1. stop=2 and play without playmode send nothing, and a playmode other
    // than 1 uses entry 247.
    const Case cases[] = {
        {"param1=5000", {"214|0.5"}},
        {"param2=2500", {"218|0.25"}},
        {"param3=-10000", {"216|-1"}},
        {"param3=1, param1=2, param2=3", {"214|0.0002", "218|0.0003", "216|0.0001"}},
        {"motion=1", {"235|0, 1, 1, 1, 1"}},
        {"motion=7, motion1=3, motion3=-2, motion5=9", {"235|3, 1, -2, 1, 9"}},
        {"motion=0, motion1=3", {"236|"}},
        {"stop=1", {"253|"}},
        {"stop=2", {}},
        {"play=\"walk\", playmode=1", {"245|\"walk\", 1"}},
        {"play=\"walk\", playmode=0", {"247|\"walk\""}},
        {"play=\"walk\", playmode=5", {"247|\"walk\""}},
        // "歩く" in Shift-JIS reaches the runtime as UTF-8.
        {"play=\"\x95\xe0\x82\xad\", playmode=1", {"245|\"\xe6\xad\xa9\xe3\x81\x8f\", 1"}},
        {"play=\"walk\"", {}},
        // Timeline, skip, values, motion: the order of the steps, whatever the order written.
        {"motion=0, param1=10000, stop=1, play=\"a\", playmode=1", {"245|\"a\", 1", "253|", "214|1", "236|"}},
    };
    for (const Case& c : cases) {
        Run(std::string("  emote name=\"chara\", ") + c.args + "\n");
        Calls want;
        for (const std::string& call : c.calls) {
            // Each expected call is "entry|args"; the text before the bar is the entry and the
            // rest are the arguments after the player.
            const size_t bar = call.find('|');
            want.push_back(C(call.substr(0, bar), call.substr(bar + 1)));
        }
        EXPECT_EQ(GetState().calls, want) << c.args;
        EXPECT_TRUE(GetErrorReports().empty()) << c.args;
    }
}

TEST_F(EmoteCommandTest, TheNumberNamesTheLayerAndMissingCharactersAreLeftAlone) {
    // num=2 reaches the layer named "chara.2", not "chara".
    Run("  emote name=\"chara\", num=2, param1=5000\n");
    EXPECT_EQ(GetState().calls, (Calls{"214(" + emote_test::H(EmotePlayerOf(numbered)) + ", 0.5)"}));

    // The second argument false makes a layer without a player.
    emote_test::AddLayer("plain", false);
    // An unknown name, a layer without a player and "g/" each send nothing and report nothing. The
    // script still reaches the last line, which sends its stop.
    Run("  emote name=\"ghost\", param1=5000, play=\"a\", playmode=1, names=s[0], values=f[0], count=2\n"
        "  emote name=\"plain\", param1=5000, play=\"a\", playmode=1, names=s[0], values=f[0], count=2\n"
        "  emote name=\"g/\", stop=1\n"
        "  emote name=\"chara\", stop=1\n");
    EXPECT_EQ(GetState().calls, (Calls{C("253")})) << "the script ran on to the last line";
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
}

TEST_F(EmoteCommandTest, PairsSendEveryNameWithItsValue) {
    // time=500 reaches the runtime as 30 in every pair. The empty s[1] is sent like any other
    // name.
    Run("  s[0] = \"smile\"\n  s[2] = \"\x96\xda\"\n  f[0] = 1.5\n  f[1] = -2\n  f[2] = 0.25\n"
        "  emote name=\"chara\", names=s[0], values=f[0], count=3, time=500\n");
    // The empty second name is sent like any other; the names go as stored (Shift-JIS).
    EXPECT_EQ(GetState().calls, (Calls{C("233", "\"smile\", 1.5, 30, 0"), C("233", "\"\", -2, 30, 0"),
                                       C("233", "\"\x96\xda\", 0.25, 30, 0")}));
}

TEST_F(EmoteCommandTest, PairCountsAreClippedToBothArraysAndTheTable) {
    struct Case {
        const char* args;
        size_t pairs;
    };
    // The count is clipped to the shorter array and to 255. For example, s[8] with count 20 gives
    // 8, and big[400]/bigf[400] with count 300 gives 255. Zero, negative or missing counts give 0.
    const Case cases[] = {
        {"names=s[0], values=f[0], count=20", 8},
        {"names=big[0], values=f[0], count=20", 8},
        {"names=big[0], values=bigf[0], count=300", 255},
        {"names=big[0], values=bigf[0], count=255", 255},
        {"names=big[0], values=bigf[0], count=0", 0},
        {"names=big[0], values=bigf[0], count=-4", 0},
        {"names=big[0], values=bigf[0]", 0},
        // A names or values variable of another type sends nothing.
        {"names=f[0], values=f[0], count=3", 0},
        {"names=s[0], values=s[0], count=3", 0},
        {"names=s[0], values=n[0], count=3", 0},
        {"names=s[0], count=3", 0},
    };
    for (const Case& c : cases) {
        Run(std::string("  emote name=\"chara\", ") + c.args + "\n");
        EXPECT_EQ(GetState().calls.size(), c.pairs) << c.args;
        // Every call made must be entry 233 for player p.
        for (const std::string& call : GetState().calls) EXPECT_EQ(call.rfind("233(" + p + ", ", 0), 0u) << call;
    }
    // Without time= the third argument is 0.
    Run("  emote name=\"chara\", names=big[0], values=bigf[0], count=2\n");
    EXPECT_EQ(GetState().calls, (Calls{C("233", "\"k\", 0.25, 0, 0"), C("233", "\"k\", 0.25, 0, 0")}))
        << "no time: 0";
}

TEST_F(EmoteCommandTest, WithoutTheRuntimeTheCommandDoesNothing) {
    // Unbinding after setup leaves the layers in place but gives the command no runtime to call.
    emote_test::UnbindRuntime();
    GetState().calls.clear();
    Run("  emote name=\"chara\", param1=5000, motion=1, stop=1, play=\"a\", playmode=1, names=s[0], "
        "values=f[0], count=2\n  emote name=\"chara\", stop=1\n");
    EXPECT_TRUE(GetState().calls.empty());
    EXPECT_TRUE(GetErrorReports().empty());
}

}  // namespace
