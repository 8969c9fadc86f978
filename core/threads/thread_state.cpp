/*
 * Keeps the three thread state bytes and four sleep flags. Each state access takes the global
 * engine lock when the locks exist, and the bytes are atomic for the times they do not. Under the
 * lock, StartedThreadsFinished reads all three bytes as one snapshot.
 */
#include "core/threads/thread_state.h"

#include <chrono>
#include <thread>

#include "core/threads/engine_locks.h"

std::atomic<int32_t> g_FrameSleepFlag{0};
std::atomic<int32_t> g_WorkerSleepFlag{0};
std::atomic<int32_t> g_FileReaderSleepFlag{0};
std::atomic<int32_t> g_DecoderSleepFlag{0};

namespace {
// Atomic as well as locked: before the locks exist and after they are deleted the lock is skipped.
std::atomic<int8_t> g_ThreadStates[kThreadStateCount] = {{kThreadNotStarted}, {kThreadNotStarted},
                                                         {kThreadNotStarted}};
}  // namespace

int8_t GetThreadState(ThreadStateId id) {
    EngineLockGuard lock(kGlobalLock);
    return g_ThreadStates[id].load();
}

void SetThreadState(ThreadStateId id, int8_t state) {
    EngineLockGuard lock(kGlobalLock);
    g_ThreadStates[id].store(state);
}

void ResetThreadStates() {
    EngineLockGuard lock(kGlobalLock);
    for (auto& s : g_ThreadStates) s.store(kThreadNotStarted);
}

// Sound counts as finished for any value but 0, so both -1 and 1 pass. Game and pre-load must be
// -1 or exactly 9.
bool StartedThreadsFinished() {
    EngineLockGuard lock(kGlobalLock);
    int8_t preload = g_ThreadStates[kPreloadThreadState].load();
    int8_t sound = g_ThreadStates[kSoundThreadState].load();
    int8_t game = g_ThreadStates[kGameThreadState].load();
    return (preload == kThreadNotStarted || preload == kPreloadThreadFinished) && sound != kThreadRunning &&
           (game == kThreadNotStarted || game == kGameThreadFinished);
}

// There is no time limit: a thread that never writes its finished value keeps the caller here.
void WaitStartedThreadsFinished() {
    while (!StartedThreadsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The four loads are separate, so a flag may change between them.
bool AllSleepFlagsSet() {
    return g_FrameSleepFlag.load() == 1 && g_WorkerSleepFlag.load() == 1 && g_FileReaderSleepFlag.load() == 1 &&
           g_DecoderSleepFlag.load() == 1;
}

void ResetSleepFlags() {
    g_FrameSleepFlag.store(0);
    g_WorkerSleepFlag.store(0);
    g_FileReaderSleepFlag.store(0);
    g_DecoderSleepFlag.store(0);
}
