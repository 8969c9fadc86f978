// The sound system's start and stop, the device-creation failures and watchdog, and the ring.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/media/sound_test_support.h"

using namespace soundtest;

namespace {

// Counts the recorded error reports with this code by scanning the whole list on each call. This
// lets a test poll it while another thread posts. The fixture's SetUp resets reporting, so counts
// start from zero in each test.
size_t ReportsOf(ErrorCode code) {
    size_t n = 0;
    for (const ErrorReport& r : GetErrorReports())
        if (r.code == code) ++n;
    return n;
}

// サウンド初期化エラー
constexpr char kCaption[] = "\x83T\x83" "E\x83\x93\x83h\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[";
// サウンドリソースが使用中でした。他の音楽プレーヤー等、起動、常駐しているソフトがあれば終了させてください。
constexpr char kAllocated[] =
    "\x83T\x83" "E\x83\x93\x83h\x83\x8a\x83\\\x81[\x83X\x82\xaa\x8eg\x97p\x92\x86\x82\xc5\x82\xb5\x82\xbd\x81"
    "B\x91\xbc\x82\xcc\x89\xb9\x8ay\x83v\x83\x8c\x81[\x83\x84\x81[\x93\x99\x81" "A\x8bN\x93\xae\x81"
    "A\x8f\xed\x92\x93\x82\xb5\x82\xc4\x82\xa2\x82\xe9\x83\\\x83t\x83g\x82\xaa\x82\xa0\x82\xea\x82\xce\x8fI\x97"
    "\xb9\x82\xb3\x82\xb9\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";
// サウンド機能が無効になっています。アプリケーション終了までサウンドは出力されません。
constexpr char kNoDriver[] =
    "\x83T\x83" "E\x83\x93\x83h\x8b@\x94\\\x82\xaa\x96\xb3\x8c\xf8\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82"
    "\xdc\x82\xb7\x81" "B\x83" "A\x83v\x83\x8a\x83P\x81[\x83V\x83\x87\x83\x93\x8fI\x97\xb9\x82\xdc\x82\xc5\x83T"
    "\x83" "E\x83\x93\x83h\x82\xcd\x8fo\x97\xcd\x82\xb3\x82\xea\x82\xdc\x82\xb9\x82\xf1\x81" "B";
// 利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。
constexpr char kNoDriverStrict[] =
    "\x97\x98\x97p\x89\xc2\x94\\\x82\xc8\x83T\x83" "E\x83\x93\x83h\x83h\x83\x89\x83" "C\x83o\x82\xaa\x91\xb6\x8d"
    "\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B\x8bN\x93\xae\x82\xc9\x82\xcd\x83T\x83"
    "E\x83\x93\x83h\x8b@\x94\\\x82\xaa\x90\xb3\x8f\xed\x82\xc9\x93\xae\x8d\xec\x82\xb5\x82\xc4\x82\xa2\x82\xe9"
    "\x95K\x97v\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "B";
// メモリ不足です。
constexpr char kOutOfMemory[] = "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc5\x82\xb7\x81" "B";
// 無効なパラメータです。
constexpr char kInvalidArg[] = "\x96\xb3\x8c\xf8\x82\xc8\x83p\x83\x89\x83\x81\x81[\x83^\x82\xc5\x82\xb7\x81" "B";
// このオブジェクトは集合体をサポートしません。
constexpr char kNoAggregation[] =
    "\x82\xb1\x82\xcc\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xcd\x8fW\x8d\x87\x91\xcc\x82\xf0\x83T\x83|\x81[\x83g"
    "\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B";
// DirectSoundの初期化でフリーズを検出しました。\r\n強制的に終了します。
constexpr char kFroze[] =
    "DirectSound\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc5\x83t\x83\x8a\x81[\x83Y\x82\xf0\x8c\x9f\x8fo\x82\xb5\x82"
    "\xdc\x82\xb5\x82\xbd\x81" "B\r\n\x8b\xad\x90\xa7\x93I\x82\xc9\x8fI\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81" "B";

// Adds nothing to SoundFixture. Each test gets headless message boxes, the test clock at 1000 ms,
// in-memory files and fresh object trees, and TearDown stops the system.
class SoundSystemTest : public SoundFixture {};

// One failure case: the result the fault device's create returns, the sound mode asked for, and
// the box text expected, in Shift-JIS.
struct CreateFailure {
    int32_t result;
    uint8_t mode;
    const char* text;  // null: no box
};

// Each create failure must still let the start return 0, with the sound mode dropped to 0, no
// device and no ROOT node. Commands then succeed without effect.
TEST_F(SoundSystemTest, DeviceCreateFailuresShowTheirTextOnceAndRunSilent) {
    // The same DSERR_NODRIVER result expects a different text at mode 2 than at mode 1.
    // DSERR_BADFORMAT is expected to show no box at all.
    const CreateFailure cases[] = {
        {DSERR_ALLOCATED, 1, kAllocated},       {DSERR_ALLOCATED, 2, kAllocated},
        {DSERR_NODRIVER, 1, kNoDriver},         {DSERR_NODRIVER, 2, kNoDriverStrict},
        {E_OUTOFMEMORY, 1, kOutOfMemory},       {E_INVALIDARG, 2, kInvalidArg},
        {CLASS_E_NOAGGREGATION, 1, kNoAggregation}, {DSERR_BADFORMAT, 1, nullptr},
    };
    for (const CreateFailure& c : cases) {
        // Labels any failure with the create result, so the failing row is known.
        SCOPED_TRACE(c.result);
        // Cleared per case so that the size check and boxes[0] see only this start's box.
        ClearHeadlessMessageBoxRequests();
        SoundDeviceConfig device;
        device.backend = SoundBackendKind::Fault;
        device.fault.createResult = c.result;
        SoundSystemOptions o;
        o.device = device;
        o.soundMode = c.mode;
        // No turns run unless the test calls RunSoundTurn.
        o.turns = SoundTurnMode::Manual;
        // The start itself succeeds; the failure shows only as the box and the silent run checked
        // below.
        ASSERT_EQ(StartSoundSystem(o), 0);
        const auto boxes = HeadlessMessageBoxRequests();
        if (c.text) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].captionSjis, kCaption);
            EXPECT_EQ(boxes[0].textSjis, c.text);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(g_SoundMode.load(), 0);
        EXPECT_EQ(GetSoundDevice(), nullptr);
        EXPECT_EQ(FindNode(g_SoundTree.root, "ROOT", kFindLeaf), nullptr);
        // Commands do nothing while the sound is off.
        SoundCommandArgs a;
        a.path = "bgm";
        a.file = "x";
        // The command reports success but creates no node, as the next check shows.
        EXPECT_EQ(SoundCommand(a), 0);
        EXPECT_EQ(FindNode(g_SoundTree.root, "S0/bgm", kFindLeaf), nullptr);
        // A turn and a stop must both work on a system that never got a device; the stop also ends
        // the case before the next start.
        RunSoundTurn();
        StopSoundSystem();
    }
}

// A refused cooperative level is expected to go to the error report with code 110010, exactly
// once, rather than to a box with the init caption. It must not set the quit flag, and sound runs
// silent.
TEST_F(SoundSystemTest, RefusedCooperativeLevelReports110010) {
    SoundDeviceConfig device;
    device.backend = SoundBackendKind::Fault;
    device.fault.cooperativeResult = DSERR_PRIOLEVELNEEDED;
    SoundSystemOptions o;
    o.device = device;
    o.soundMode = 1;
    o.turns = SoundTurnMode::Manual;
    ASSERT_EQ(StartSoundSystem(o), 0);
    EXPECT_EQ(ReportsOf(110010), 1u);
    EXPECT_EQ(g_QuitFlag.load(), 0);
    EXPECT_EQ(g_SoundMode.load(), 0);
    // Any box that does appear must carry some other caption.
    for (const auto& box : HeadlessMessageBoxRequests()) EXPECT_NE(box.captionSjis, kCaption);
}

TEST_F(SoundSystemTest, SoundOffMakesNoDeviceAndNoRoot) {
    // Mode 0; StartManual still installs the turn hook and runs one turn.
    StartManual(0);
    EXPECT_EQ(GetSoundDevice(), nullptr);
    EXPECT_EQ(FindNode(g_SoundTree.root, "ROOT", kFindLeaf), nullptr);
    EXPECT_TRUE(SoundSystemRunning());
    // "S0" carries a channel all the same.
    EXPECT_NE(ChannelOf(FindNode(g_SoundTree.root, "S0", kFindGroup)), nullptr);
}

// A request with a null node is accepted and acknowledged in a turn; the trace shows it ran with
// no node.
TEST_F(SoundSystemTest, NullSlotIsAcknowledgedWithoutHandler) {
    StartManual();
    EnableSoundRequestTrace(true);
    const uint64_t t = PostSoundRequest(nullptr, kSoundReqPlay, 0);
    // A nonzero ticket means the post was accepted; 0 is what a refused post gives (see the stop
    // test).
    ASSERT_NE(t, 0u);
    Turn();
    EXPECT_TRUE(WaitSoundRequest(t));
    const auto trace = TakeSoundRequestTrace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].node, nullptr);
}

// Stopping must free each channel's buffer and file data, release the device and leave the sound
// thread's state finished.
TEST_F(SoundSystemTest, StopReleasesEveryBufferAndTheDevice) {
    StartManual();
    PutFile("a.wav", Pcm16Wav(DistinctStereo(kRate), 2, kRate));
    ObjectNode* node = MakeChannel("a");
    // LoadAndPlay posts the load and play and runs two turns, so the buffer exists before the
    // stop.
    LoadAndPlay(node, "a.wav");
    ASSERT_TRUE(Ch(node).buffer);
    StopSoundSystem();
    EXPECT_FALSE(Ch(node).buffer);
    EXPECT_FALSE(Ch(node).fileData);
    EXPECT_EQ(GetSoundDevice(), nullptr);
    EXPECT_EQ(GetThreadState(kSoundThreadState), kSoundThreadFinished);
    // Posts after the stop are refused, waits end at once.
    EXPECT_EQ(PostSoundRequest(node, kSoundReqNop, 0), 0u);
    // After the stop a wait on any ticket returns false at once rather than blocking.
    EXPECT_FALSE(WaitSoundRequest(1000000));
}

// A full ring reports 110200 once per post and waits for room; a post never overwrites a waiting one.
TEST_F(SoundSystemTest, FullRingReportsOnceAndLosesNothing) {
    // StartManual ran a turn, so the ring starts empty here.
    StartManual();
    EnableSoundRequestTrace(true);
    ObjectNode* s0 = FindNode(g_SoundTree.root, "S0", kFindGroup);
    // With no wait hook, none of these posts may find the ring full. The test expects
    // kSoundRingSlots - 1 waiting requests to fit.
    SetSoundWaitHook(nullptr);
    for (int i = 0; i < kSoundRingSlots - 1; ++i) ASSERT_NE(PostSoundRequest(s0, kSoundReqNop, i), 0u);
    EXPECT_EQ(ReportsOf(110200), 0u);
    // The next post finds the ring full: with the hook it runs a turn and then gets its slot.
    SetSoundWaitHook(RunTurnHook);
    // Each time a post finds the ring full, RunTurnHook runs a turn that drains it, and the post
    // then takes its slot.
    for (int i = kSoundRingSlots - 1; i < 1100; ++i) ASSERT_NE(PostSoundRequest(s0, kSoundReqNop, i), 0u);
    // Exactly one report is expected after all 1100 posts.
    EXPECT_EQ(ReportsOf(110200), 1u);
    EXPECT_EQ(g_QuitFlag.load(), 0);
    // Runs the requests still waiting after the last post.
    Turn();
    const auto trace = TakeSoundRequestTrace();
    ASSERT_EQ(trace.size(), 1100u);
    // Value i in trace position i: every request ran once, in post order.
    for (int i = 0; i < 1100; ++i) ASSERT_EQ(trace[i].value, i);
}

// While the overflow box waits for the player, the sound thread's turns go on: another thread runs
// one while the box is open (it would wait for the global lock for ever if the poster held it).
std::thread g_BoxTurn;
// Set by the helper thread and read by the posting thread, hence atomic.
std::atomic<bool> g_BoxTurnDone{false};
// Written only by the hook on the posting thread and read after it returns, so a plain bool.
bool g_TurnRanWhileBoxOpen = false;

// Runs on the posting thread while the overflow box would be shown. It starts a thread that runs
// one turn and waits up to 10 s for it to finish. If the poster held the global lock, the turn
// could not finish, the wait would time out and the flag would stay false.
void TurnWhileBoxOpenHook() {
    g_BoxTurn = std::thread([] {
        RunSoundTurn();
        g_BoxTurnDone.store(true);
    });
    // The bound turns a deadlock into a failed check instead of a hung test; the thread is joined
    // by the test afterwards.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_BoxTurnDone.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_TurnRanWhileBoxOpen = g_BoxTurnDone.load();
}

TEST_F(SoundSystemTest, OverflowBoxLeavesTheSoundThreadRunning) {
    StartManual();
    EnableSoundRequestTrace(true);
    ObjectNode* s0 = FindNode(g_SoundTree.root, "S0", kFindGroup);
    // Fills the ring to the point where the next post finds it full.
    for (int i = 0; i < kSoundRingSlots - 1; ++i) ASSERT_NE(PostSoundRequest(s0, kSoundReqNop, i), 0u);
    // Globals survive between tests, so they are reset before use.
    g_BoxTurnDone.store(false);
    g_TurnRanWhileBoxOpen = false;
    SetHeadlessMessageBoxHook(TurnWhileBoxOpenHook);
    // This post finds the ring full, so the overflow box is shown and the hook runs inside it.
    const uint64_t ticket = PostSoundRequest(s0, kSoundReqNop, kSoundRingSlots - 1);
    // Removed at once so no later box, including any in TearDown, starts another thread.
    SetHeadlessMessageBoxHook(nullptr);
    // Joined before the checks; joinable is false if the hook never ran.
    if (g_BoxTurn.joinable()) g_BoxTurn.join();
    EXPECT_TRUE(g_TurnRanWhileBoxOpen);
    EXPECT_EQ(ReportsOf(110200), 1u);
    // Then the post found room, as before.
    ASSERT_NE(ticket, 0u);
    Turn();
    const auto trace = TakeSoundRequestTrace();
    // All kSoundRingSlots requests, including the one that overflowed, ran once in order.
    ASSERT_EQ(trace.size(), static_cast<size_t>(kSoundRingSlots));
    for (int i = 0; i < kSoundRingSlots; ++i) ASSERT_EQ(trace[i].value, i);
}

// A 400-byte name is cut to kSoundRequestNameBytes - 1 bytes, both in the traced request and in
// the channel's name after the load.
TEST_F(SoundSystemTest, LoadNameIsCutToTheSlot) {
    StartManual();
    EnableSoundRequestTrace(true);
    ObjectNode* node = MakeChannel("a");
    PostSoundLoad(node, std::string(400, 'n'));
    Turn();
    const auto trace = TakeSoundRequestTrace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].name, std::string(kSoundRequestNameBytes - 1, 'n'));
    EXPECT_EQ(Ch(node).name, std::string(kSoundRequestNameBytes - 1, 'n'));
}

TEST_F(SoundSystemTest, QuitTurnsChannelsDownAndIdles) {
    StartManual();
    PutFile("a.wav", Pcm16Wav(DistinctStereo(kRate), 2, kRate));
    ObjectNode* node = MakeChannel("a");
    LoadAndPlay(node, "a.wav");
    // Sets the quit flag after the sound is playing, so the next turn sees it.
    g_QuitFlag.store(1);
    // The turn returns 1 once the quit flag is set.
    EXPECT_EQ(RunSoundTurn(), 1);
    EXPECT_EQ(Ch(node).state, kSoundIdle);
    int32_t v = 0;
    // GetVolume writes the buffer's volume through its reference argument.
    Ch(node).buffer->GetVolume(v);
    EXPECT_EQ(v, -8428);  // 2 x the parent's 256 >> 8
}

// ---- The thread ----

class SoundSystemThreadMode : public SoundFixture {};

// The gate holds the device create, so start must wait out the watchdog and return -1. The box it
// shows carries the freeze text and an empty caption.
TEST_F(SoundSystemThreadMode, FrozenDeviceCreateEndsStartWithFreezeText) {
    // Shared, because the fault device keeps its own reference and its create may still be held on
    // the gate after start has returned.
    auto gate = std::make_shared<SoundCreateGate>();
    SoundDeviceConfig device;
    device.backend = SoundBackendKind::Fault;
    device.fault.gate = gate;
    SoundSystemOptions o;
    o.device = device;
    o.soundMode = 1;
    const uint32_t before = TimeMs();
    // No manual turn mode here, so the sound thread runs its own turns.
    EXPECT_EQ(StartSoundSystem(o), -1);
    // Start must return no sooner than kSoundCreateWatchdogMs after it began.
    EXPECT_GE(TimeMs() - before, kSoundCreateWatchdogMs);
    const auto boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].captionSjis, "");
    EXPECT_EQ(boxes[0].textSjis, kFroze);
    EXPECT_EQ(GetThreadState(kSoundThreadState), kSoundThreadFinished);
    // The create returns late: the thread sees the start was given up and ends.
    gate->Open();
    StopSoundSystem();
    EXPECT_EQ(GetSoundDevice(), nullptr);
    EXPECT_EQ(GetThreadState(kSoundThreadState), kSoundThreadFinished);
}

// Three full start–play–stop cycles on the real clock; each must reach the target level within 60
// ms of playing.
TEST_F(SoundSystemThreadMode, StartsAndStopsRepeatedly) {
    // The sound thread times its own turns and the test sleeps, so the test clock would never
    // move.
    UseTestClock(false);
    PutFile("a.wav", Pcm16Wav(DistinctStereo(kRate / 4), 2, kRate));
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(CreateObjectTrees(), 0);
        SoundSystemOptions o;
        o.device = NullDevice(false);
        // The null device's output clock follows TimeMs, so playback advances in real time.
        o.device->null.clockMs = [] { return TimeMs(); };
        o.soundMode = 1;
        ASSERT_EQ(StartSoundSystem(o), 0);
        EXPECT_EQ(g_SoundMode.load(), 1);
        SoundCommandArgs a;
        a.path = "bgm";
        a.file = "a";
        a.play = 1;
        a.loops = 0;
        ASSERT_EQ(SoundCommand(a), 0);
        ObjectNode* node = FindNode(g_SoundTree.root, "S0/bgm", kFindLeaf);
        ASSERT_NE(node, nullptr);
        {
            // The sound thread changes the channel concurrently, so its state is read under the
            // global lock.
            EngineLockGuard lock(kGlobalLock);
            // GE accepts fading in or any state ordered after it.
            EXPECT_GE(Ch(node).state, kSoundFadingIn);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        {
            EngineLockGuard lock(kGlobalLock);
            EXPECT_EQ(Ch(node).state, kSoundAtTarget);
        }
        StopSoundSystem();
        // Destroyed each run, so the next run's CreateObjectTrees starts from fresh trees.
        DestroyObjectTrees();
    }
}

// Posts from the script thread while the sound thread runs its turns: every request runs once, in
// order, and a command's waits see the results.
TEST_F(SoundSystemThreadMode, ConcurrentPostsRunOnceInOrder) {
    // The sound thread runs turns on its own while this thread posts 3000 requests.
    UseTestClock(false);
    SoundSystemOptions o;
    o.device = NullDevice(false);
    o.soundMode = 1;
    ASSERT_EQ(StartSoundSystem(o), 0);
    EnableSoundRequestTrace(true);
    ObjectNode* s0 = FindNode(g_SoundTree.root, "S0", kFindGroup);
    std::vector<uint64_t> tickets;
    for (int i = 0; i < 3000; ++i) tickets.push_back(PostSoundRequest(s0, kSoundReqNop, i));
    // Requests run in order, so the wait on the last ticket covers all before it.
    EXPECT_TRUE(WaitSoundRequest(tickets.back()));
    StopSoundSystem();
    const auto trace = TakeSoundRequestTrace();
    std::vector<int32_t> values;
    // Other nodes' requests, such as the ROOT channel's, also appear in the trace, so only S0's
    // are kept.
    for (const auto& r : trace)
        if (r.node == s0) values.push_back(r.value);
    ASSERT_EQ(values.size(), 3000u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(values[i], i);
}

// With the turns stopped, a poster fills the ring, reports the overflow once and waits; when the
// turns run again, all 1100 requests run once, in order.
TEST_F(SoundSystemThreadMode, ConcurrentFullRingWaitsForTheTurns) {
    // The poster runs on its own thread while the test runs the turns.
    UseTestClock(false);
    SoundSystemOptions o;
    o.device = NullDevice(false);
    o.soundMode = 1;
    o.turns = SoundTurnMode::Manual;
    ASSERT_EQ(StartSoundSystem(o), 0);
    // Runs the ROOT channel's requests from the start before tracing begins.
    RunSoundTurn();
    EnableSoundRequestTrace(true);
    ObjectNode* s0 = FindNode(g_SoundTree.root, "S0", kFindGroup);
    std::atomic<bool> done{false};
    // Once the ring is full, this thread is expected to block in its post until a turn makes room.
    std::thread poster([&] {
        for (int i = 0; i < 1100; ++i) PostSoundRequest(s0, kSoundReqNop, i);
        done.store(true);
    });
    while (ReportsOf(110200) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The poster must still be blocked at this point, not finished.
    EXPECT_FALSE(done.load());
    while (!done.load()) {
        RunSoundTurn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    poster.join();
    // Runs whatever the last posts left in the ring.
    RunSoundTurn();
    EXPECT_EQ(ReportsOf(110200), 1u);
    const auto trace = TakeSoundRequestTrace();
    ASSERT_EQ(trace.size(), 1100u);
    for (int i = 0; i < 1100; ++i) ASSERT_EQ(trace[i].value, i);
}

}  // namespace
