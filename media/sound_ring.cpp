#include "media/sound_ring.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "core/threads/thread_state.h"
#include "media/sound_system.h"
#include "platform/threads/threads.h"
#include "media/sound_channel.h"

SoundRing g_SoundRing;

namespace {

constexpr ErrorCode kErrorRingOverflow = 110200;

std::atomic<SoundWaitHook> g_WaitHook{nullptr};
Event g_RequestsPassed(false);                // set when a turn has run the waiting requests
bool g_TraceOn = false;                       // under the global lock
std::vector<SoundRequestRecord> g_Trace;      // under the global lock

int32_t NextIndex(int32_t i) { return (i + 1) % kSoundRingSlots; }

bool SoundThreadRunning() { return GetThreadState(kSoundThreadState) == kThreadRunning; }

// Writes one request when there is room. 0 when the ring is full (nothing written), -1 when it is
// not made, else the ticket. Under the global lock.
template <class Fill>
int64_t TryPost(ObjectNode* node, SoundRequestCode code, Fill fill) {
    SoundRing& r = g_SoundRing;
    if (!r.made) return -1;
    if (NextIndex(r.writeIndex) == r.readIndex) return 0;
    SoundRequest& s = r.slots[r.writeIndex];
    s.node = node;
    s.code = code;
    s.value = 0;
    s.name[0] = '\0';
    fill(s);
    s.done = 0;
    r.writeIndex = NextIndex(r.writeIndex);
    return static_cast<int64_t>(++r.posted);
}

template <class Fill>
uint64_t Post(ObjectNode* node, SoundRequestCode code, Fill fill) {
    bool reported = false;
    for (;;) {
        {
            EngineLockGuard lock(kGlobalLock);
            const int64_t ticket = TryPost(node, code, fill);
            if (ticket < 0) return 0;
            if (ticket > 0) return static_cast<uint64_t>(ticket);
        }
        // The box waits for the player: shown with the lock held, it would stop the sound thread
        // (and the music with it) until OK is clicked.
        if (!reported) {
            reported = true;
            ShowError(kErrorRingOverflow, 0);
        }
        if (g_QuitFlag.load() != 0 || !SoundThreadRunning()) return 0;
        SoundWaitPause();
    }
}

bool IsBelow(const ObjectNode* n, const ObjectNode* top) {
    for (; n; n = n->parent)
        if (n == top) return true;
    return false;
}

}  // namespace

void InitSoundRing() {
    EngineLockGuard lock(kGlobalLock);
    SoundRing& r = g_SoundRing;
    r.readIndex = 0;
    r.writeIndex = 0;
    for (SoundRequest& s : r.slots) s = SoundRequest{};
    r.posted = 0;
    r.passed = 0;
    r.handlers = {nullptr,           SoundReqLoad,      SoundReqPlay,      SoundReqPause,
                  SoundReqFadeOut,   SoundReqSetVolume, SoundReqSetTarget, SoundReqSetLoops,
                  SoundReqSetEnd,    SoundReqSetStart,  SoundReqSetLoopStart, SoundReqSetPan,
                  SoundReqSetPitch,  SoundReqNop,       SoundReqStop};
    r.made = true;
    g_Trace.clear();
}

uint64_t PostSoundRequest(ObjectNode* node, SoundRequestCode code, int32_t value) {
    return Post(node, code, [value](SoundRequest& s) { s.value = value; });
}

uint64_t PostSoundLoad(ObjectNode* node, std::string_view name) {
    return Post(node, kSoundReqLoad, [name](SoundRequest& s) {
        const size_t n = std::min(name.size(), kSoundRequestNameBytes - 1);
        std::memcpy(s.name.data(), name.data(), n);
        s.name[n] = '\0';
    });
}

bool WaitSoundRequest(uint64_t ticket) {
    if (ticket == 0) return false;
    for (;;) {
        {
            EngineLockGuard lock(kGlobalLock);
            if (g_SoundRing.passed >= ticket) return true;
            if (g_QuitFlag.load() != 0 || !SoundThreadRunning()) return false;
        }
        SoundWaitPause();
    }
}

void RunSoundRequests() {
    EngineLockGuard lock(kGlobalLock);
    SoundRing& r = g_SoundRing;
    if (!r.made) return;
    while (r.readIndex != r.writeIndex) {
        const int slot = r.readIndex;
        SoundRequest& s = r.slots[slot];
        if (g_TraceOn) g_Trace.push_back({s.node, s.code, s.value, s.code == kSoundReqLoad ? s.name.data() : ""});
        if (s.node && s.code >= 1 && s.code <= kSoundRequestCodeCount && r.handlers[s.code]) r.handlers[s.code](slot);
        s.done = 1;
        s.node = nullptr;
        r.readIndex = NextIndex(r.readIndex);
        ++r.passed;
    }
    g_RequestsPassed.Set();
}

bool SoundRequestsWaiting() {
    EngineLockGuard lock(kGlobalLock);
    return g_SoundRing.made && g_SoundRing.readIndex != g_SoundRing.writeIndex;
}

void ForgetSoundNodeRequests(const ObjectNode* node) {
    EngineLockGuard lock(kGlobalLock);
    SoundRing& r = g_SoundRing;
    if (!node || !r.made) return;
    for (int32_t i = r.readIndex; i != r.writeIndex; i = NextIndex(i))
        if (IsBelow(r.slots[i].node, node)) r.slots[i].node = nullptr;
}

void SetSoundWaitHook(SoundWaitHook hook) { g_WaitHook.store(hook); }

void SoundWaitPause() {
    if (SoundWaitHook hook = g_WaitHook.load()) {
        hook();
        return;
    }
    // A poster that waits needs the sound thread's turn now rather than at its next timed turn; the
    // turn's end wakes the poster. The short limit keeps the caller's quit checks going. Real time,
    // not the engine clock: a test clock must not move because a poster waits.
    WakeSoundThread();
    g_RequestsPassed.Wait(1);
}

void EnableSoundRequestTrace(bool on) {
    EngineLockGuard lock(kGlobalLock);
    g_TraceOn = on;
    g_Trace.clear();
}

std::vector<SoundRequestRecord> TakeSoundRequestTrace() {
    EngineLockGuard lock(kGlobalLock);
    std::vector<SoundRequestRecord> out;
    out.swap(g_Trace);
    return out;
}
