// The sound commands: the requests each posts, in order, and what the channels do with them; delete
// and the property reads.
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/files/file_loader.h"
#include "script/script_data.h"
#include "tests/media/sound_test_support.h"

using namespace soundtest;

namespace {

// A trace record reduced to the fields the tests compare; the defaulted == lets EXPECT_EQ compare
// whole vectors.
struct Req {
    uint8_t code;
    int32_t value;
    std::string name;
    bool operator==(const Req&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Req& r) {
    // Prints the name only when there is one, which keeps failure messages short.
    return os << "{" << int(r.code) << ", " << r.value << (r.name.empty() ? "" : ", " + r.name) << "}";
}

// Counts the error reports with the given code and fatality.
size_t ReportsOf(ErrorCode code, bool fatal) {
    size_t n = 0;
    for (const ErrorReport& r : GetErrorReports())
        if (r.code == code && r.fatal == fatal) ++n;
    return n;
}

class SoundCommandTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        StartManual();
        // A one-second WAV of distinct frames, a half-second Ogg tone, and three bytes under a
        // MIDI name.
        PutFile("a.wav", Pcm16Wav(DistinctStereo(kRate), 2, kRate));
        PutFile("b.ogg", EncodeOggVorbis(ToneStereo(kRate / 2, kRate), 2, kRate, 0.2f));
        PutFile("c.mid", {1, 2, 3});
        EnableSoundRequestTrace(true);
    }

    // The requests the sound thread has run since the last call, for the node.
    std::vector<Req> Ran(const ObjectNode* node) {
        std::vector<Req> out;
        // Records of other nodes in the taken batch are dropped, so each call checks one node per
        // batch.
        for (const SoundRequestRecord& r : TakeSoundRequestTrace())
            if (r.node == node) out.push_back({r.code, r.value, r.name});
        return out;
    }

    ObjectNode* Leaf(const char* path) { return FindNode(g_SoundTree.root, path, kFindLeaf); }

    static SoundCommandArgs Args(const char* path) {
        SoundCommandArgs a;
        a.path = path;
        return a;
    }
};

TEST_F(SoundCommandTest, FileVolumeAndPlayPostLoadTargetPlay) {
    SoundCommandArgs a = Args("bgm");
    a.file = "a";
    a.volume = 128;
    a.play = 1;
    a.fadeMs = 500;
    ASSERT_EQ(SoundCommand(a), 0);
    ObjectNode* node = Leaf("S0/bgm");
    ASSERT_NE(node, nullptr);
    // A leaf made by the command gets priority 1 and its source kind from the file found.
    EXPECT_EQ(node->priority, 1);
    EXPECT_EQ(Ch(node).sourceKind, kSoundSourceWav);
    // "a" resolves to a.wav. The volume becomes the fade's target and the fade time rides on the
    // play request.
    EXPECT_EQ(Ran(node), (std::vector<Req>{{kSoundReqLoad, 0, "a.wav"}, {kSoundReqSetTarget, 128, ""},
                                           {kSoundReqPlay, 500, ""}}));
    // The play switch makes the command return only after its requests have run, so the state is
    // already fading.
    EXPECT_EQ(Ch(node).state, kSoundFadingIn);
    Turn(250);
    // The rate is 128 x 1024 / 500 = 262, so 250 ms gives 65500 / 1024 = 63.
    EXPECT_EQ(Ch(node).volume, 250 * (128 * 1024 / 500) / 1024);
    // 550 ms in total is past the 500 ms fade.
    Turn(300);
    EXPECT_EQ(Ch(node).state, kSoundAtTarget);
    EXPECT_EQ(Ch(node).volume, 128);

    // A new file stops the playing channel first.
    SoundCommandArgs b = Args("bgm");
    b.file = "b";
    ASSERT_EQ(SoundCommand(b), 0);
    EXPECT_EQ(Ran(node), (std::vector<Req>{{kSoundReqStop, 0, ""}, {kSoundReqLoad, 0, "b.ogg"}}));
    EXPECT_EQ(Ch(node).sourceKind, kSoundSourceOgg);
    EXPECT_EQ(Ch(node).state, kSoundLoaded);

    // A volume alone is set at once; with the play switch it becomes the fade's target.
    SoundCommandArgs v = Args("bgm");
    v.volume = 100;
    ASSERT_EQ(SoundCommand(v), 0);
    // A volume alone does not wait, so a turn is needed to run it.
    Turn();
    EXPECT_EQ(Ran(node), (std::vector<Req>{{kSoundReqSetVolume, 100, ""}}));
    v.volume = 200;
    v.play = 1;
    ASSERT_EQ(SoundCommand(v), 0);
    EXPECT_EQ(Ran(node), (std::vector<Req>{{kSoundReqSetTarget, 200, ""}, {kSoundReqPlay, 0, ""}}));
}

TEST_F(SoundCommandTest, EveryArgumentPostsInItsOrder) {
    SoundCommandArgs a = Args("se");
    a.file = "a";
    ASSERT_EQ(SoundCommand(a), 0);
    ObjectNode* node = Leaf("S0/se");
    // Discards the load records.
    Ran(node);
    SoundCommandArgs all = Args("se");
    all.enabled = 1;
    all.startMs = 100;
    all.loopStartMs = 200;
    all.endMs = 900;
    all.loops = 2;
    all.pan = 300;
    all.pitch = 280;
    all.request13 = 5;
    all.volume = 90;
    all.play = 1;
    all.fadeMs = 40;
    all.pause = 1;
    ASSERT_EQ(SoundCommand(all), 0);
    // The enabled argument comes first, as a volume request that reapplies 256. The rest follow in
    // argument order, with the request13 argument going out as a no-op request carrying its value.
    EXPECT_EQ(Ran(node), (std::vector<Req>{{kSoundReqSetVolume, 256, ""},
                                           {kSoundReqSetStart, 100, ""},
                                           {kSoundReqSetLoopStart, 200, ""},
                                           {kSoundReqSetEnd, 900, ""},
                                           {kSoundReqSetLoops, 2, ""},
                                           {kSoundReqSetPan, 300, ""},
                                           {kSoundReqSetPitch, 280, ""},
                                           {kSoundReqNop, 5, ""},
                                           {kSoundReqSetTarget, 90, ""},
                                           {kSoundReqPlay, 40, ""},
                                           {kSoundReqPause, 1, ""}}));
    EXPECT_EQ(Ch(node).loopLimit, 2);
    EXPECT_EQ(Ch(node).loopsLeft, 1);  // the first second of buffer already wrapped once
    EXPECT_EQ(Ch(node).startMs, 100);
    EXPECT_EQ(Ch(node).endMs, 900);
    EXPECT_EQ(Ch(node).paused, 1);
    EXPECT_TRUE(Ch(node).held);
    uint32_t frequency = 0;
    // Held: no buffer; the pitch shows once it resumes.
    SoundCommandArgs resume = Args("se");
    resume.pause = 0;
    ASSERT_EQ(SoundCommand(resume), 0);
    EXPECT_EQ(Ran(node), (std::vector<Req>{{kSoundReqPause, 0, ""}}));
    ASSERT_TRUE(Ch(node).buffer);
    Ch(node).buffer->GetFrequency(frequency);
    // Pitch 280 is 24 above the centre: 48000 + 24 x 24000 / 256 = 50250 Hz.
    EXPECT_EQ(frequency, 48000u + (24u * 24000u) / 256u);
}

TEST_F(SoundCommandTest, EnabledWritesTheByteAndReappliesTheVolume) {
    SoundCommandArgs a = Args("bgm");
    a.file = "a";
    a.play = 1;
    ASSERT_EQ(SoundCommand(a), 0);
    ObjectNode* node = Leaf("S0/bgm");
    Turn(1);
    Ran(node);
    SoundCommandArgs off = Args("bgm");
    // Only the low byte is kept, so 0x100 disables the channel.
    off.enabled = 0x100;  // the low byte: 0
    ASSERT_EQ(SoundCommand(off), 0);
    Turn();
    EXPECT_EQ(Ch(node).enabled, 0);
    EXPECT_EQ(Ran(node), (std::vector<Req>{{kSoundReqSetVolume, 256, ""}}));
    int32_t v = 0;
    Ch(node).buffer->GetVolume(v);
    // The reapplied 256 reaches the device as -10000 because the channel is disabled.
    EXPECT_EQ(v, -10000);
}

TEST_F(SoundCommandTest, PlaySwitchZeroFadesOutWithoutWaiting) {
    SoundCommandArgs a = Args("bgm");
    a.file = "a";
    a.play = 1;
    ASSERT_EQ(SoundCommand(a), 0);
    ObjectNode* node = Leaf("S0/bgm");
    Turn(1);
    Ran(node);
    SoundCommandArgs out = Args("bgm");
    out.play = 0;
    out.fadeMs = 300;
    ASSERT_EQ(SoundCommand(out), 0);
    // Play switch 0 returns without waiting for its requests to run.
    EXPECT_TRUE(Ran(node).empty());  // still in the ring
    Turn();
    EXPECT_EQ(Ch(node).state, kSoundFadingOut);
    // 301 ms is past the 300 ms fade-out.
    Turn(301);
    EXPECT_EQ(Ch(node).state, kSoundIdle);

    // Play switch 1 on a channel that is fading out stops it at once.
    ASSERT_EQ(SoundCommand(a), 0);
    Turn(1);
    out.fadeMs = 5000;
    ASSERT_EQ(SoundCommand(out), 0);
    Turn();
    ASSERT_EQ(Ch(node).state, kSoundFadingOut);
    SoundCommandArgs play = Args("bgm");
    play.play = 1;
    // Play switch 1 during a fade-out stops the channel at once instead of restarting it.
    ASSERT_EQ(SoundCommand(play), 0);
    EXPECT_EQ(Ch(node).state, kSoundIdle);
    EXPECT_FALSE(Ch(node).buffer);
}

TEST_F(SoundCommandTest, PathsAndFilesThatDoNothingOrFail) {
    // A leaf that does not exist, without a file: nothing.
    SoundCommandArgs v = Args("nothing");
    v.volume = 10;
    // Without a file, a missing leaf is not created and the command still succeeds.
    EXPECT_EQ(SoundCommand(v), 0);
    EXPECT_EQ(Leaf("S0/nothing"), nullptr);

    // A file that is not found: nothing after the node is made.
    SoundCommandArgs missing = Args("m");
    missing.file = "absent";
    missing.play = 1;
    // A missing file leaves the node created but posts no requests at all.
    EXPECT_EQ(SoundCommand(missing), 0);
    ASSERT_NE(Leaf("S0/m"), nullptr);
    EXPECT_TRUE(Ran(Leaf("S0/m")).empty());

    // A group with a file is the author's mistake.
    SoundCommandArgs g = Args("grp/");
    g.file = "a";
    EXPECT_EQ(SoundCommand(g), -1);
    EXPECT_EQ(ReportsOf(101292, true), 1u);
    // Each fatal case is followed by clearing the quit flag before the next step.
    g_QuitFlag.store(0);

    // A group without a file is made with its channel.
    SoundCommandArgs gv = Args("grp/");
    gv.volume = 50;
    EXPECT_EQ(SoundCommand(gv), 0);
    // The trailing slash makes the path a group, which is found with kFindGroup.
    ObjectNode* group = FindNode(g_SoundTree.root, "S0/grp", kFindGroup);
    ASSERT_NE(group, nullptr);
    Turn();
    EXPECT_EQ(Ran(group), (std::vector<Req>{{kSoundReqSetVolume, 50, ""}}));

    // A located file of another kind.
    SoundCommandArgs mid = Args("x");
    mid.file = "c.mid";
    EXPECT_EQ(SoundCommand(mid), -1);
    // The file exists, but its kind is not a sound, so the failure is reported as fatal.
    EXPECT_EQ(ReportsOf(100030, true), 1u);
    g_QuitFlag.store(0);

    // A blank in a name.
    SoundCommandArgs blank = Args("x/a b");
    blank.file = "a";
    EXPECT_EQ(SoundCommand(blank), -1);
    g_QuitFlag.store(0);
}

TEST_F(SoundCommandTest, DeleteRemovesAGroupAndEveryChannelBelowIt) {
    for (const char* path : {"grp/a", "grp/b", "grp/sub/c"}) {
        // Creates both groups before the first leaf, so grp/sub/c has a parent.
        if (std::string(path) == "grp/a") {
            SoundCommandArgs g = Args("grp/");
            g.volume = 256;
            ASSERT_EQ(SoundCommand(g), 0);
            SoundCommandArgs s = Args("grp/sub/");
            s.volume = 256;
            ASSERT_EQ(SoundCommand(s), 0);
        }
        SoundCommandArgs a = Args(path);
        a.file = "a";
        a.play = 1;
        a.loops = 0;
        ASSERT_EQ(SoundCommand(a), 0);
    }
    Turn(1);
    ASSERT_EQ(SoundDeleteCommand("grp/"), 0);
    EXPECT_EQ(FindNode(g_SoundTree.root, "S0/grp", kFindGroup), nullptr);
    Play(kRate);
    // Only the ROOT's silence is left.
    const std::vector<int16_t> rec = Out()->Recording();
    // The last 1000 frames are checked, after the deleted channels have had time to drain.
    EXPECT_TRUE(std::all_of(rec.end() - 2000, rec.end(), [](int16_t s) { return s == 0; }));
    // Deleting a path that is already gone, or one that never existed, still succeeds.
    EXPECT_EQ(SoundDeleteCommand("grp/"), 0);
    EXPECT_EQ(SoundDeleteCommand("never"), 0);
}

// A fade-out still in the ring when the channel is deleted: the node lives until its stop has run.
TEST_F(SoundCommandTest, DeleteDuringQueuedFadeOut) {
    SoundCommandArgs a = Args("bgm");
    a.file = "a";
    a.play = 1;
    ASSERT_EQ(SoundCommand(a), 0);
    Turn(1);
    SoundCommandArgs out = Args("bgm");
    out.play = 0;
    out.fadeMs = 1000;
    ASSERT_EQ(SoundCommand(out), 0);  // request 4 waits in the ring
    // Deleting while the fade-out request is still queued must not free the node before its stop
    // runs.
    ASSERT_EQ(SoundDeleteCommand("bgm"), 0);
    EXPECT_EQ(Leaf("S0/bgm"), nullptr);
    Play(kRate);

    // Without anyone to run the turns the wait ends with the quit flag and the queued requests are
    // only acknowledged.
    ASSERT_EQ(SoundCommand(a), 0);
    Turn(1);
    ASSERT_EQ(SoundCommand(out), 0);
    // The wait hook only sets the quit flag, so the delete's wait ends without any turns being
    // run.
    SetSoundWaitHook([] { g_QuitFlag.store(1); });
    ASSERT_EQ(SoundDeleteCommand("bgm"), 0);
    EXPECT_EQ(Leaf("S0/bgm"), nullptr);
    g_QuitFlag.store(0);
    // Restores the normal hook, then runs a turn for whatever is still queued.
    SetSoundWaitHook(RunTurnHook);
    Turn();
    Play(kRate);
}

TEST_F(SoundCommandTest, InfoReadsTheChannel) {
    std::array<bool, 23> given{};
    SoundInfoResult r;
    given[5] = true;
    // An unknown channel clears the result instead of failing.
    ASSERT_EQ(SoundInfoCommand("bgm", given, SoundInfoOutputType::Integer, r), 0);
    EXPECT_EQ(r.kind, SoundInfoResult::Clear);

    SoundCommandArgs a = Args("bgm");
    a.file = "a";
    ASSERT_EQ(SoundCommand(a), 0);
    auto read = [&](std::initializer_list<int> ids, SoundInfoOutputType type = SoundInfoOutputType::Integer) {
        std::array<bool, 23> g{};
        for (int id : ids) g[id] = true;
        SoundInfoResult out;
        EXPECT_EQ(SoundInfoCommand("bgm", g, type, out), 0);
        return out;
    };
    EXPECT_EQ(read({1}).number, 1);
    EXPECT_EQ(read({3}).number, 0);
    // 9, 8, 17, 18, 19 and 22 read the source kind, file name, channels, bits, rate and data kind.
    EXPECT_EQ(read({9}).number, kSoundSourceWav);
    EXPECT_EQ(read({8}).text, "a.wav");
    EXPECT_EQ(read({12}).number, 1000);
    EXPECT_EQ(read({16}).number, 1000);
    EXPECT_EQ(read({17}).number, 2);
    EXPECT_EQ(read({18}).number, 16);
    EXPECT_EQ(read({19}).number, 48000);
    EXPECT_EQ(read({22}).number, kSoundDataWavPcm);
    EXPECT_EQ(read({20}).number, 0);  // loaded, not playing: the buffer holds silence
    // The first of 1..7 decides alone; otherwise the last given in the order 9, 8, 10..22 wins.
    EXPECT_EQ(read({7, 2, 16}).number, 1);
    EXPECT_EQ(read({7, 16}).number, 256);
    // With 9, 8 and 16 given, 16 is the last in that order and wins; with 9 and 8, 8 wins and
    // yields text.
    EXPECT_EQ(read({16, 9, 8}).number, 1000);
    EXPECT_EQ(read({9, 8}).kind, SoundInfoResult::Text);

    SoundCommandArgs play = Args("bgm");
    play.play = 1;
    ASSERT_EQ(SoundCommand(play), 0);
    Turn(1);
    EXPECT_EQ(read({3}).number, 1);
    Play(kRate / 4);
    // kRate / 4 frames played give a position of 250 ms.
    EXPECT_EQ(read({15}).number, 250);
    // 20 and 21 read the absolute value of the sample under the cursor, left and right.
    EXPECT_EQ(read({20}).number, std::abs(LeftOf(kRate / 4)));
    EXPECT_EQ(read({21}).number, std::abs(RightOf(kRate / 4)));

    // The play position of a channel with nothing loaded: 0 into a number, an error into a string.
    SoundCommandArgs fresh = Args("fresh/");
    fresh.volume = 10;
    ASSERT_EQ(SoundCommand(fresh), 0);
    std::array<bool, 23> pos{};
    pos[15] = true;
    // A channel with nothing loaded reads as 0 into a real output, but fails with a fatal report
    // into a string.
    ASSERT_EQ(SoundInfoCommand("fresh/", pos, SoundInfoOutputType::Real, r), 0);
    EXPECT_EQ(r.kind, SoundInfoResult::Number);
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(SoundInfoCommand("fresh/", pos, SoundInfoOutputType::String, r), -1);
    EXPECT_EQ(ReportsOf(101140, true), 1u);
}

// The commands on the script thread with the sound thread running.
class SoundCommandThreadMode : public SoundFixture {};

TEST_F(SoundCommandThreadMode, ConcurrentCommandsAndDeletes) {
    // Runs on the real clock, and the null device reads it too, so the sound thread's turns follow
    // wall time.
    UseTestClock(false);
    SoundSystemOptions o;
    o.device = NullDevice(false);
    o.device->null.clockMs = [] { return TimeMs(); };
    o.soundMode = 1;
    ASSERT_EQ(StartSoundSystem(o), 0);
    PutFile("a.wav", Pcm16Wav(DistinctStereo(kRate / 4), 2, kRate));
    PutFile("b.ogg", EncodeOggVorbis(ToneStereo(kRate / 4, kRate), 2, kRate, 0.2f));
    for (int round = 0; round < 20; ++round) {
        SoundCommandArgs a;
        // Odd rounds use a leaf under a group, posting a group volume first; even rounds use a
        // top-level leaf.
        a.path = round % 2 ? "grp/x" : "y";
        if (round % 2) {
            SoundCommandArgs g;
            g.path = "grp/";
            g.volume = 200;
            ASSERT_EQ(SoundCommand(g), 0);
        }
        // Two rounds in three use the WAV and the rest use the Ogg.
        a.file = round % 3 ? "a" : "b";
        a.play = 1;
        a.fadeMs = 30;
        a.loops = 0;
        ASSERT_EQ(SoundCommand(a), 0);
        // A short sleep lets the sound thread start the fade-in before the fade-out arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SoundCommandArgs out;
        out.path = a.path;
        out.play = 0;
        out.fadeMs = 50;
        ASSERT_EQ(SoundCommand(out), 0);
        // Deletes at once, while the fade-out may still be queued.
        ASSERT_EQ(SoundDeleteCommand(round % 2 ? "grp/" : "y"), 0);
    }
    StopSoundSystem();
}

}  // namespace

// ---- Through the engine's own file loader, locator and game configuration ----

namespace {

class SoundGameFiles : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        // nullptr for both, so the file lookups in these tests go through the engine's own loader
        // and locator.
        SetSoundFileLoader(nullptr);
        SetSoundFileLocator(nullptr);
        std::string pattern = (std::filesystem::temp_directory_path() / "qk-sound-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so the string must be writable.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        saved_ = g_ProgramFolder;
        // Points the program folder at the temporary directory and resets the file sources after
        // the change.
        g_ProgramFolder = dir_;
        ResetFileSources();
    }
    void TearDown() override {
        // Undoes SetUp in reverse, and resets the game configuration that the tests set.
        SoundFixture::TearDown();
        ResetFileSources();
        g_ProgramFolder = saved_;
        g_GameConfig = GameConfig{};
        std::error_code ec;
        // Removal errors go into ec and are ignored.
        std::filesystem::remove_all(dir_, ec);
    }
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
        std::filesystem::path p = dir_ + "/" + rel;
        // Creates any parent directories before writing the bytes in binary mode.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }
    std::string dir_, saved_;
};

TEST_F(SoundGameFiles, PlaysFilesFoundByTheLocatorWithTheConfiguredMode) {
    // The configured mode is read when the system starts, so it must be set first.
    g_GameConfig.soundMode = 1;
    SoundSystemOptions o;
    o.device = NullDevice();
    o.turns = SoundTurnMode::Manual;
    ASSERT_EQ(StartSoundSystem(o), 0);
    SetSoundWaitHook(RunTurnHook);
    EXPECT_EQ(g_SoundMode.load(), 1);
    // The file is named Theme.OGG, while the command asks for "sound\\theme": the lookup must
    // match it despite the case and the backslash.
    Write("sound/Theme.OGG", EncodeOggVorbis(ToneStereo(kRate / 2, kRate), 2, kRate, 0.2f));
    Write("se/click.wav", Pcm16Wav(DistinctStereo(kRate / 4), 2, kRate));

    SoundCommandArgs a;
    a.path = "bgm";
    a.file = "sound\\theme";  // no extension: the configured sound extensions are tried
    a.play = 1;
    ASSERT_EQ(SoundCommand(a), 0);
    ObjectNode* bgm = FindNode(g_SoundTree.root, "S0/bgm", kFindLeaf);
    ASSERT_NE(bgm, nullptr);
    EXPECT_EQ(Ch(bgm).sourceKind, kSoundSourceOgg);
    EXPECT_EQ(Ch(bgm).state, kSoundFadingIn);
    // The half-second tone gives a length of 500 ms.
    EXPECT_EQ(Ch(bgm).lengthMs, 500);

    a.path = "se";
    a.file = "se\\click.wav";
    ASSERT_EQ(SoundCommand(a), 0);
    ObjectNode* se = FindNode(g_SoundTree.root, "S0/se", kFindLeaf);
    EXPECT_EQ(Ch(se).sourceKind, kSoundSourceWav);
    EXPECT_EQ(Ch(se).state, kSoundFadingIn);

    // A name that no source has: nothing happens, nothing is reported by the sound side.
    a.path = "none";
    a.file = "sound\\absent";
    // An absent file still returns 0 and leaves the new leaf idle.
    EXPECT_EQ(SoundCommand(a), 0);
    EXPECT_EQ(Ch(FindNode(g_SoundTree.root, "S0/none", kFindLeaf)).state, kSoundIdle);
}

TEST_F(SoundGameFiles, SoundModeZeroFromTheConfigurationKeepsSoundOff) {
    g_GameConfig.soundMode = 0;
    SoundSystemOptions o;
    o.device = NullDevice();
    o.turns = SoundTurnMode::Manual;
    ASSERT_EQ(StartSoundSystem(o), 0);
    EXPECT_EQ(g_SoundMode.load(), 0);
    // With mode 0, no device is opened.
    EXPECT_EQ(GetSoundDevice(), nullptr);
}

}  // namespace
