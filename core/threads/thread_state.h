// Per-thread state bytes and sleep flags shared by the engine's threads.
#pragma once
#include <atomic>
#include <cstdint>

// State bytes: -1 until the thread starts. Game and pre-load threads write 0 while running and 9
// when finished; the sound thread writes 0 while running and 1 when finished.
enum ThreadStateId {
    kGameThreadState,
    kPreloadThreadState,
    kSoundThreadState,
    kThreadStateCount
};
constexpr int8_t kThreadNotStarted = -1;
constexpr int8_t kThreadRunning = 0;
constexpr int8_t kGameThreadFinished = 9;
constexpr int8_t kPreloadThreadFinished = 9;
constexpr int8_t kSoundThreadFinished = 1;

// Read and written under the global lock.
int8_t GetThreadState(ThreadStateId id);
void SetThreadState(ThreadStateId id, int8_t state);
// Every state byte back to -1: what a new run of the engine in the same process starts from.
void ResetThreadStates();

// True when each started thread has finished: pre-load 9, sound nonzero, game 9; a thread whose
// byte is still -1 was never started and counts as finished.
bool StartedThreadsFinished();
// Polls StartedThreadsFinished every millisecond until it holds (shut-down's first step).
void WaitStartedThreadsFinished();

// Sleep flags: 1 while the thread waits. In thread mode the main thread dispatches window messages
// only while all four are set. The workers share one flag, written by each of them.
extern std::atomic<int32_t> g_FrameSleepFlag;       // main or game thread inside its frame wait
extern std::atomic<int32_t> g_WorkerSleepFlag;      // a worker waiting for its start event
extern std::atomic<int32_t> g_FileReaderSleepFlag;  // file reader waiting for a request
extern std::atomic<int32_t> g_DecoderSleepFlag;     // picture decoder waiting for a request

bool AllSleepFlagsSet();
void ResetSleepFlags();
