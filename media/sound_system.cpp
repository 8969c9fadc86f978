/*
 * Starts, runs and stops the sound system that sits behind the request ring. StartSoundSystem
 * picks the turn mode, device config and sound mode, resets the shared state, gives the tree's
 * channels their payloads and makes the ring. It then either creates the device on the calling
 * thread (manual turns) or starts the sound thread and waits for it to report running, giving up
 * on a device create that does not return in time. The thread waits on g_SoundWake or a timeout
 * and runs RunSoundTurn under the global lock until a stop or the quit flag, then drains, releases
 * every channel and drops the device. StopSoundSystem, called from the thread that started the
 * system, joins or detaches the thread; hooks let tests replace the file loader, the pause inputs
 * and the mode source.
 */
#include "media/sound_system.h"

#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "core/threads/thread_state.h"
#include "core/windows/screen_window.h"
#include "media/sound_channel.h"
#include "media/sound_ring.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/threads/threads.h"
#include "script/script_data.h"
#include "script/task_scheduler.h"

// 0 means sound off; CreateDevicePhase leaves it at 1 after a successful create and 0 after a
// failed one, so mode 2 only changes which no-driver message a failure shows.
std::atomic<uint8_t> g_SoundMode{0};
// Read by GlobalPauseStep to choose between pausing and resuming; reset under the global lock on
// each start.
uint8_t g_SoundPaused = 0;

namespace {

constexpr ErrorCode kErrorCooperativeLevel = 110010;
// Used only when the thread ends by itself (EndPhase with drain), and slept under the global lock.
constexpr uint32_t kEndPauseMs = 20;  // lets the device drain before the buffers go

// [エラー]\n\nSoundスレッドが作成できませんでした。
constexpr char kTextThreadFailed[] =
    "[\x83G\x83\x89\x81[]\n\nSound\x83X\x83\x8c\x83" "b\x83h\x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82"
    "\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// DirectSoundの初期化でフリーズを検出しました。\r\n強制的に終了します。
constexpr char kTextCreateFroze[] =
    "DirectSound\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc5\x83t\x83\x8a\x81[\x83Y\x82\xf0\x8c\x9f\x8fo\x82\xb5\x82"
    "\xdc\x82\xb5\x82\xbd\x81" "B\r\n\x8b\xad\x90\xa7\x93I\x82\xc9\x8fI\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81" "B";
// サウンド初期化エラー
constexpr char kCaptionCreateFailed[] = "\x83T\x83" "E\x83\x93\x83h\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[";
// サウンドリソースが使用中でした。他の音楽プレーヤー等、起動、常駐しているソフトがあれば終了させてください。
constexpr char kTextAllocated[] =
    "\x83T\x83" "E\x83\x93\x83h\x83\x8a\x83\\\x81[\x83X\x82\xaa\x8eg\x97p\x92\x86\x82\xc5\x82\xb5\x82\xbd\x81"
    "B\x91\xbc\x82\xcc\x89\xb9\x8ay\x83v\x83\x8c\x81[\x83\x84\x81[\x93\x99\x81" "A\x8bN\x93\xae\x81"
    "A\x8f\xed\x92\x93\x82\xb5\x82\xc4\x82\xa2\x82\xe9\x83\\\x83t\x83g\x82\xaa\x82\xa0\x82\xea\x82\xce\x8fI\x97"
    "\xb9\x82\xb3\x82\xb9\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";
// サウンド機能が無効になっています。アプリケーション終了までサウンドは出力されません。
constexpr char kTextNoDriver[] =
    "\x83T\x83" "E\x83\x93\x83h\x8b@\x94\\\x82\xaa\x96\xb3\x8c\xf8\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82"
    "\xdc\x82\xb7\x81" "B\x83" "A\x83v\x83\x8a\x83P\x81[\x83V\x83\x87\x83\x93\x8fI\x97\xb9\x82\xdc\x82\xc5\x83T"
    "\x83" "E\x83\x93\x83h\x82\xcd\x8fo\x97\xcd\x82\xb3\x82\xea\x82\xdc\x82\xb9\x82\xf1\x81" "B";
// 利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。
constexpr char kTextNoDriverStrict[] =
    "\x97\x98\x97p\x89\xc2\x94\\\x82\xc8\x83T\x83" "E\x83\x93\x83h\x83h\x83\x89\x83" "C\x83o\x82\xaa\x91\xb6\x8d"
    "\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B\x8bN\x93\xae\x82\xc9\x82\xcd\x83T\x83"
    "E\x83\x93\x83h\x8b@\x94\\\x82\xaa\x90\xb3\x8f\xed\x82\xc9\x93\xae\x8d\xec\x82\xb5\x82\xc4\x82\xa2\x82\xe9"
    "\x95K\x97v\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "B";
// メモリ不足です。
constexpr char kTextOutOfMemory[] = "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc5\x82\xb7\x81" "B";
// 無効なパラメータです。
constexpr char kTextInvalidArg[] = "\x96\xb3\x8c\xf8\x82\xc8\x83p\x83\x89\x83\x81\x81[\x83^\x82\xc5\x82\xb7\x81" "B";
// このオブジェクトは集合体をサポートしません。
constexpr char kTextNoAggregation[] =
    "\x82\xb1\x82\xcc\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xcd\x8fW\x8d\x87\x91\xcc\x82\xf0\x83T\x83|\x81[\x83g"
    "\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B";

// ReleaseDevice moves it out under the lock and touches the device only after the lock is
// released.
std::unique_ptr<SoundDevice> g_DirectSound;  // set and cleared under the global lock
// StopSoundSystem uses it to choose between an endless wait and the watchdog limit for the
// thread's end.
std::atomic<uint8_t> g_SoundCreated{0};      // the device create has returned
std::thread g_SoundThreadHandle;
// StartSoundSystem resets it just before creating the thread, so a stop waits for that thread's
// end.
Event g_SoundThreadEnded(true);  // set as the thread's last act; waited for before the join
std::atomic<bool> g_StopRequested{false};
// Set by WakeSoundThread and by a stop, ending the thread's timed wait early.
Event g_SoundWake(false);
// Manual means no thread is started and the caller runs RunSoundTurn itself.
SoundTurnMode g_TurnMode = SoundTurnMode::Thread;
SoundDeviceConfig g_DeviceConfig;
bool g_Started = false;  // touched only by the thread that starts and stops the system

// Null in each of these three means the engine default is used.
std::atomic<SoundFileLoader> g_Loader{nullptr};
std::atomic<SoundPauseInputSource> g_PauseSource{nullptr};
std::atomic<SoundModeSource> g_ModeSource{nullptr};

// Reads a whole game file through the engine's loader (every source; a missing file is not reported,
// a sound that cannot load stays silent).
int ReadGameFile(std::string_view name, std::unique_ptr<uint8_t[]>& data, size_t& size) {
    FileBuffer buffer;
    // -1 when the load fails or yields no data; on success the bytes move to the caller.
    if (LoadFile(buffer, name, 0, 1) != 0 || !buffer.data) return -1;
    data = std::move(buffer.data);
    size = static_cast<size_t>(buffer.size);
    return 0;
}

// Chooses a message box from the create result; -1, which CreateDirectSound returns when the
// cooperative level is refused, is reported as error 110010 instead, and any other code shows
// nothing.
void ShowCreateFailure(int32_t result, uint8_t mode) {
    const char* text = nullptr;
    if (result == DSERR_ALLOCATED) {
        text = kTextAllocated;
    } else if (result == DSERR_NODRIVER) {
        text = mode == 2 ? kTextNoDriverStrict : kTextNoDriver;
    } else if (result == E_OUTOFMEMORY) {
        text = kTextOutOfMemory;
    } else if (result == E_INVALIDARG) {
        text = kTextInvalidArg;
    } else if (result == CLASS_E_NOAGGREGATION) {
        text = kTextNoAggregation;
    } else if (result == -1) {
        ShowError(kErrorCooperativeLevel, 0);
        return;
    }
    if (text) ShowMessage(kCaptionCreateFailed, text);
}

// The device, when sound is on. Runs on the sound thread (or the starter in manual mode).
void CreateDevicePhase() {
    const uint8_t mode = g_SoundMode.load();
    // With mode 0 g_SoundCreated stays 0, so a later StopSoundSystem waits for the thread only up
    // to the watchdog limit.
    if (mode == 0) return;
    const int rc = CreateDirectSound(g_DeviceConfig);
    {
        EngineLockGuard lock(kGlobalLock);
        // Stored under the lock that the watchdog loop in StartSoundSystem holds while it reads
        // the value and decides.
        g_SoundCreated.store(1);
    }
    if (rc == 0) {
        g_SoundMode.store(1);
    } else {
        ShowCreateFailure(rc, mode);
        g_SoundMode.store(0);
    }
}

void ReleaseDevice() {
    std::unique_ptr<SoundDevice> device;
    {
        EngineLockGuard lock(kGlobalLock);
        // The device is moved out under the lock and destroyed when `device` leaves scope, so its
        // cooperative-level call does not hold the global lock.
        device = std::move(g_DirectSound);
    }
    if (device) device->SetCooperativeLevel(DSSCL_NORMAL);
}

void EndPhase(bool drain) {
    {
        EngineLockGuard lock(kGlobalLock);
        // Only a device that plays to a speaker has anything to drain.
        if (drain && g_DeviceConfig.backend != SoundBackendKind::Null)
            std::this_thread::sleep_for(std::chrono::milliseconds(kEndPauseMs));
        // Channels are released under the lock before the device itself is dropped.
        ReleaseAllChannels();
    }
    ReleaseDevice();
    // StopSoundSystem checks this state to skip a second end phase.
    SetThreadState(kSoundThreadState, kSoundThreadFinished);
}

// The scheduler's pause state and, only when the game does not run while inactive, the main
// window's activity (the window procedure writes it on the main thread).
SoundPauseInputs EnginePauseInputs() {
    SoundPauseInputs in;
    in.runWhenInactive = g_RunWhenInactive != 0;
    in.inactivityPaused = g_InactivityPaused.load() != 0;
    if (!in.runWhenInactive) {
        const ScreenWindow* main = g_ScreenWindows[0];
        // A missing main window counts as active; the field is filled only when the game does not
        // run while inactive.
        in.mainWindowActive = !main || main->active != 0;
    }
    return in;
}

// With runWhenInactive false, an inactive window and g_SoundPaused 0 pause every channel; when the
// window is active again with g_SoundPaused set, they resume. With runWhenInactive true the window
// is ignored and only the scheduler's inactivity pause counts.
void GlobalPauseStep() {
    const SoundPauseInputSource source = g_PauseSource.load();
    const SoundPauseInputs in = source ? source() : EnginePauseInputs();
    if (in.runWhenInactive) {
        if (in.inactivityPaused && g_SoundPaused == 0)
            PauseAllChannels();
        else if (!in.inactivityPaused && g_SoundPaused != 0)
            ResumeAllChannels();
        return;
    }
    // The scheduler's inactivity pause takes precedence over the window's activity.
    if (in.inactivityPaused)
        PauseAllChannels();
    else if (!in.mainWindowActive && g_SoundPaused == 0)
        PauseAllChannels();
    else if (in.mainWindowActive && g_SoundPaused != 0)
        ResumeAllChannels();
}

void SoundThreadBody() {
    CreateDevicePhase();
    {
        EngineLockGuard lock(kGlobalLock);
        // The watchdog gave up on this start while the device was being made.
        if (GetThreadState(kSoundThreadState) == kSoundThreadFinished) {
            ReleaseDevice();
            return;
        }
        SetThreadState(kSoundThreadState, kThreadRunning);
    }
    for (;;) {
        // Requests already waiting shorten the sleep to kSoundBusyTurnMs.
        g_SoundWake.Wait(SoundRequestsWaiting() ? kSoundBusyTurnMs : kSoundIdleTurnMs);
        // Checked after the wait so that a stop's Set ends the loop at once.
        if (g_StopRequested.load()) break;
        // A nonzero turn result means the quit flag was set.
        if (RunSoundTurn() != 0) break;
    }
    EndPhase(true);
}

void SoundThread() {
    SetThreadName("qk-sound");
    SoundThreadBody();
    // Set after the end phase, so the stopper's timed wait also covers the release of channels and
    // device.
    g_SoundThreadEnded.Set();
}

}  // namespace

// Gives each direct child of the root without a payload a channel; -1 when the root is missing or
// a creation fails, leaving children handled before the failure attached.
int AttachSoundTreePayloads() {
    EngineLockGuard lock(kGlobalLock);
    if (!g_SoundTree.root) return -1;
    for (ObjectNode* c = g_SoundTree.root->firstChild; c; c = c->nextSibling)
        if (!c->payload && !SoundChannelCtor(c)) return -1;
    return 0;
}

SoundDeviceConfig DefaultSoundDeviceConfig() {
    SoundDeviceConfig config;
    // Headless runs get the null backend without recording, clocked by TimeMs.
    if (IsHeadless()) {
        config.backend = SoundBackendKind::Null;
        config.null.record = false;
        config.null.clockMs = [] { return TimeMs(); };
    } else {
        config.backend = SoundBackendKind::Sdl;
    }
    return config;
}

int CreateDirectSound(const SoundDeviceConfig& config) {
    std::unique_ptr<SoundDevice> device;
    const int32_t rc = CreateSoundDevice(config, device);
    if (rc != DS_OK) return rc;
    // A create that reports success yet yields no device is treated as out of memory.
    if (!device) return E_OUTOFMEMORY;
    // The device is destroyed here on return, never stored.
    if (device->SetCooperativeLevel(DSSCL_PRIORITY) != DS_OK) return -1;
    EngineLockGuard lock(kGlobalLock);
    g_DirectSound = std::move(device);
    return 0;
}

SoundDevice* GetSoundDevice() {
    EngineLockGuard lock(kGlobalLock);
    // The pointer is used after the lock is released, so it stays valid only until ReleaseDevice
    // runs.
    return g_DirectSound.get();
}

// Reuses the "ROOT" leaf or creates it; a payload that cannot be made frees the node and gives -1.
int CreateSoundRootNode() {
    ObjectNode* node = nullptr;
    {
        EngineLockGuard lock(kGlobalLock);
        if (!g_SoundTree.root) return -1;
        node = FindNode(g_SoundTree.root, "ROOT", kFindLeaf);
        if (!node) {
            node = CreateChildNode(g_SoundTree.root, "ROOT", false, kSoundRootPriority);
            if (!node) return -1;
        }
        SoundChannel* ch = ChannelOf(node);
        if (!ch) ch = SoundChannelCtor(node);
        if (!ch) {
            FreeNodeTree(node);
            return -1;
        }
        ch->name.assign(1, ' ');  // (assigning a literal trips a false -Wrestrict in g++ 12)
        ch->sourceKind = kSoundSourceWav;
    }
    // Posted after the lock is released because a full ring makes the post wait for the sound
    // thread, which needs that lock; the tickets are not waited for.
    PostSoundRequest(node, kSoundReqSetVolume, 2);
    PostSoundLoad(node, " ");
    PostSoundRequest(node, kSoundReqPlay, 0);
    return 0;
}

int StartSoundSystem(const SoundSystemOptions& options) {
    // A restart first ends any previous run.
    StopSoundSystem();
    g_TurnMode = options.turns;
    g_DeviceConfig = options.device ? *options.device : DefaultSoundDeviceConfig();
    const SoundModeSource modeSource = g_ModeSource.load();
    // Priority: the option, then the mode source hook, then the game config.
    g_SoundMode.store(options.soundMode ? *options.soundMode : modeSource ? modeSource() : g_GameConfig.soundMode);
    g_SoundCreated.store(0);
    g_StopRequested.store(false);
    // Clears a wake left from an earlier run so the first wait is not cut short.
    g_SoundWake.Reset();
    {
        EngineLockGuard lock(kGlobalLock);
        g_SoundPaused = 0;
        // NotStarted before the thread exists, so the wait loop never reads a previous run's
        // finished state.
        SetThreadState(kSoundThreadState, kThreadNotStarted);
    }
    AttachSoundTreePayloads();
    InitSoundRing();
    g_Started = true;

    if (g_TurnMode == SoundTurnMode::Manual) {
        // Manual mode has no watchdog: the create runs on the caller's thread.
        CreateDevicePhase();
        SetThreadState(kSoundThreadState, kThreadRunning);
        // -1 only when sound is on and the root node cannot be made; a failed device create leaves
        // mode 0 and gives 0.
        return g_SoundMode.load() != 0 && CreateSoundRootNode() != 0 ? -1 : 0;
    }

    g_SoundThreadEnded.Reset();
    try {
        g_SoundThreadHandle = std::thread(SoundThread);
    } catch (const std::system_error&) {
        ShowMessage("", kTextThreadFailed);
    }
    const uint32_t start = TimeMs();
    for (;;) {
        bool froze = false;
        {
            EngineLockGuard lock(kGlobalLock);
            const int8_t state = GetThreadState(kSoundThreadState);
            if (state == kThreadRunning) break;
            // The thread already ended before reaching its turns.
            if (state == kSoundThreadFinished) return -1;
            // Once the create has returned the wait has no limit.
            if (g_SoundCreated.load() == 0 && TimeMs() - start >= kSoundCreateWatchdogMs) {
                // The thread sees this state once its create returns, releases the device and
                // exits without running.
                SetThreadState(kSoundThreadState, kSoundThreadFinished);
                froze = true;
            }
        }
        if (froze) {
            ShowMessage("", kTextCreateFroze);
            return -1;
        }
        // The window thread serves meanwhile: the sound thread's notice waits for it.
        ServingWait([] { return false; }, 0);
        SleepMs(1);
        // Under the test clock SleepMs returns at once; the thread still needs real time to start.
        if (TestClockInUse()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return g_SoundMode.load() != 0 && CreateSoundRootNode() != 0 ? -1 : 0;
}

void WakeSoundThread() { g_SoundWake.Set(); }

void StopSoundSystem() {
    if (!g_Started) return;
    if (g_TurnMode == SoundTurnMode::Thread) {
        g_StopRequested.store(true);
        g_SoundWake.Set();
        if (g_SoundThreadHandle.joinable()) {
            // The wait serves the window thread's requests (a box of the last turn). A device
            // create that never returned (the watchdog gave up on it) is left behind after a
            // while: a dead device never holds the program's end.
            const bool createReturned = g_SoundCreated.load() != 0;
            if (g_SoundThreadEnded.Wait(createReturned ? kWaitForever : kSoundCreateWatchdogMs))
                g_SoundThreadHandle.join();
            else
                g_SoundThreadHandle.detach();
        }
        // A thread that never got past its device ends without its end phase.
        if (GetThreadState(kSoundThreadState) != kSoundThreadFinished) EndPhase(false);
        // Covers a detached thread's device; after an end phase g_DirectSound is already empty and
        // this does nothing.
        ReleaseDevice();
    } else {
        // Manual turns end without the drain pause.
        EndPhase(false);
    }
    {
        EngineLockGuard lock(kGlobalLock);
        // Later posts then return 0 and RunSoundRequests does nothing.
        g_SoundRing.made = false;
    }
    g_Started = false;
}

bool SoundSystemRunning() { return GetThreadState(kSoundThreadState) == kThreadRunning; }

int RunSoundTurn() {
    // The whole turn holds the global lock; requests run before fades, node updates and refills,
    // so their changes are seen in the same turn.
    EngineLockGuard lock(kGlobalLock);
    // Without a sound tree a turn does nothing but still reports the quit flag.
    if (!g_SoundTree.root) return g_QuitFlag.load() != 0 ? 1 : 0;
    GlobalPauseStep();
    RunSoundRequests();
    UpdateFades();
    UpdateSoundNodes();
    RefillStreamingHalves();
    return g_QuitFlag.load() != 0 ? 1 : 0;
}

void SetSoundFileLoader(SoundFileLoader loader) { g_Loader.store(loader); }

int LoadSoundFileBytes(std::string_view name, std::unique_ptr<uint8_t[]>& data, size_t& size) {
    // Outputs are cleared first, so a failed load leaves them empty unless the loader writes them.
    data.reset();
    size = 0;
    const SoundFileLoader loader = g_Loader.load();
    return loader ? loader(name, data, size) : ReadGameFile(name, data, size);
}

void SetSoundPauseInputSource(SoundPauseInputSource source) { g_PauseSource.store(source); }

void SetSoundModeSource(SoundModeSource source) { g_ModeSource.store(source); }
