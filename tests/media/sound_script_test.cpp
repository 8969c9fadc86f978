// The sound commands from an assembled script: the real command table and argument fetch, the
// variables the property read stores into, the locator over the game folder.
#include <filesystem>
#include <fstream>

#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"
#include "tests/media/sound_test_support.h"
#include "tests/script/script_test_support.h"

using namespace soundtest;

namespace {

constexpr int kSlotWait = 104;

// Stands in for the wait command: ends the task's pass.
int YieldCommand() {
    // The wait's arguments are fetched before yielding, so each pass of the idle loop's wait
    // frames=1 ends here.
    FetchCommandArgs(kSlotWait);
    return -1;
}

class SoundScriptTest : public script_test::ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        ForceHeadless(true);
        InitLocks();
        ClearHeadlessMessageBoxRequests();
        ResetThreadStates();
        UseTestClock(true);
        SetTestClock(1000);
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        RegisterSoundCommands();
        RegisterCommandHandler(kSlotWait, YieldCommand);
    }
    void TearDown() override {
        // Sound is stopped and its wait hook cleared before the interpreter is reset, roughly
        // undoing SetUp in reverse.
        StopSoundSystem();
        SetSoundWaitHook(nullptr);
        InitInterpreter();
        UseTestClock(false);
        ResetThreadStates();
        ForceHeadless(false);
        ScriptStateTest::TearDown();
    }

    // Writes bytes under the temporary game root, creating folders first; the script names
    // "se\\click" without an extension and the locator resolves it to this file.
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
        std::filesystem::path p = game_.root() / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }

    void Start(std::string_view source) {
        game_.Assemble(source);
        ASSERT_EQ(LoadGameConfig(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        SoundSystemOptions o;
        SoundDeviceConfig device;
        device.backend = SoundBackendKind::Null;
        o.device = device;
        o.turns = SoundTurnMode::Manual;
        ASSERT_EQ(StartSoundSystem(o), 0);  // the mode from the assembled configuration
        SetSoundWaitHook(RunTurnHook);
    }

    script_test::TempGame game_;
};

TEST_F(SoundScriptTest, CommandsFromAScript) {
    Write("se/click.wav", Pcm16Wav(DistinctStereo(kRate / 2), 2, kRate));
    Start(R"(
.config sound=1
.var int kind = -1
.var str file
.var int volume = -1
.var int missing = 7
.var real position = 1.5
.var str never = "x"
.var int playing = -1
.script main.txt
*SYSTEM_START
  sound path="bgm", file="se\\click", volume=100, play=1, fade=200, loops=2
  soundinfo path="bgm", kind=1, result=kind
  soundinfo path="bgm", file=1, result=file
  soundinfo path="bgm", volume=1, result=volume
  soundinfo path="nothing", volume=1, result=missing
  soundinfo path="nothing", position=1, result=position
  soundinfo path="nothing", file=1, result=never
  sounddel path="bgm"
  soundinfo path="bgm", playing=1, result=playing
*idle
  wait frames=1
  goto idle
)");
    // The assembled ".config sound=1" sets the sound mode before any pass runs.
    EXPECT_EQ(g_SoundMode.load(), 1);
    // Runs the task's passes, which executes the whole SYSTEM_START block before the idle loop.
    RunTaskPasses();
    EXPECT_EQ(g_QuitFlag.load(), 0) << script_test::LastErrorCode();
    EXPECT_EQ(VarGetInt(1000, 0), kSoundSourceWav);
    EXPECT_EQ(VarGetString(1001, 0), "se\\click.wav");
    EXPECT_EQ(VarGetInt(1002, 0), 0);  // fading in from 0: the target is 100
    // A read from a path with no channel clears the target: 7 becomes 0.
    EXPECT_EQ(VarGetInt(1003, 0), 0);
    // The real 1.5 becomes 0.0.
    EXPECT_EQ(VarGetReal(1004, 0), 0.0);
    // The string "x" becomes empty.
    EXPECT_EQ(VarGetString(1005, 0), "");
    EXPECT_EQ(VarGetInt(1006, 0), 0);  // the channel was deleted
    EXPECT_EQ(FindNode(g_SoundTree.root, "S0/bgm", kFindLeaf), nullptr);
}

TEST_F(SoundScriptTest, SoundOffInTheConfigurationIgnoresTheCommand) {
    Write("se/click.wav", Pcm16Wav(DistinctStereo(kRate / 2), 2, kRate));
    Start(R"(
.config sound=0
.var int kind = -1
.script main.txt
*SYSTEM_START
  sound path="bgm", file="se\\click", play=1
  soundinfo path="bgm", kind=1, result=kind
*idle
  wait frames=1
  goto idle
)");
    // With sound=0 the mode stays 0, so the sound command makes no channel.
    EXPECT_EQ(g_SoundMode.load(), 0);
    RunTaskPasses();
    EXPECT_EQ(VarGetInt(1000, 0), 0);  // no channel: the read clears the target
    EXPECT_EQ(FindNode(g_SoundTree.root, "S0/bgm", kFindLeaf), nullptr);
}

}  // namespace
