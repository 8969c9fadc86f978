// The sound request ring: script commands post requests for sound channels here, and the sound
// thread runs them in order at the start of its next turn. Slots, indices and every wait are guarded
// by the global lock; posting allocates nothing.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ObjectNode;

constexpr int32_t kSoundRingSlots = 1024;       // the ring holds at most kSoundRingSlots - 1 requests
constexpr size_t kSoundRequestNameBytes = 256;  // a load request's name, NUL included

enum SoundRequestCode : uint8_t {
    kSoundReqLoad = 1,          // name = file: load into an idle channel, unload a busy one
    kSoundReqPlay = 2,          // fade-in ms
    kSoundReqPause = 3,         // 1 pause, 0 resume
    kSoundReqFadeOut = 4,       // fade ms
    kSoundReqSetVolume = 5,     // 0..256, at once
    kSoundReqSetTarget = 6,     // 0..256, the next play's fade target
    kSoundReqSetLoops = 7,      // loops left for the decoder (0 endless)
    kSoundReqSetEnd = 8,        // ms
    kSoundReqSetStart = 9,      // ms
    kSoundReqSetLoopStart = 10, // ms
    kSoundReqSetPan = 11,       // 0..512
    kSoundReqSetPitch = 12,     // 0..512
    kSoundReqNop = 13,
    kSoundReqStop = 14,
};
constexpr int kSoundRequestCodeCount = 14;

// A handler takes the slot index; the ring ignores its result.
using SoundRequestHandler = int (*)(int slot);

struct SoundRequest {
    ObjectNode* node = nullptr;  // null: the slot is only acknowledged
    uint8_t code = 0;
    std::array<char, kSoundRequestNameBytes> name{};  // filled by load requests only
    int32_t value = 0;
    int32_t done = 0;            // 1 once the sound thread has passed the slot
};

struct SoundRing {
    int32_t readIndex = 0;   // next slot the sound thread runs
    int32_t writeIndex = 0;  // next slot a poster fills
    std::array<SoundRequest, kSoundRingSlots> slots;
    std::array<SoundRequestHandler, kSoundRequestCodeCount + 1> handlers{};  // by code, 1..14
    // Requests ever written and ever passed: a poster waits for its own ticket, which stays
    // meaningful after the slot has been reused.
    uint64_t posted = 0;
    uint64_t passed = 0;
    bool made = false;
};

extern SoundRing g_SoundRing;

// Empties the ring and fills the handler table. Call with no poster or sound thread active.
void InitSoundRing();

// Posts a request; returns its ticket (above 0), or 0 when nothing was posted: the ring is not
// made, or it stayed full until the quit flag was set or the sound thread stopped. A full ring
// reports error 110200 once per post and the post retries after the sound thread's next pass.
uint64_t PostSoundRequest(ObjectNode* node, SoundRequestCode code, int32_t value);
// Posts a load request with the name (cut to kSoundRequestNameBytes - 1 bytes).
uint64_t PostSoundLoad(ObjectNode* node, std::string_view name);

// Waits, without holding the lock, until the sound thread has passed the ticket's slot. Also ends
// (false) when the ticket is 0, the quit flag is set or the sound thread is not running.
bool WaitSoundRequest(uint64_t ticket);

// Runs every waiting request in order (the sound thread's step, under the global lock).
void RunSoundRequests();
// True when requests wait (read under the global lock).
bool SoundRequestsWaiting();

// Clears the node of every waiting slot that names it or a node below it, so that the slot is only
// acknowledged; called under the global lock before such nodes are freed.
void ForgetSoundNodeRequests(const ObjectNode* node);

// What a poster does between checks of a wait: by default it sleeps 1 ms. A test that runs the sound
// turns itself sets a hook that runs one (nullptr restores the sleep).
using SoundWaitHook = void (*)();
void SetSoundWaitHook(SoundWaitHook hook);
// One pause of a waiting poster (the hook, or the sleep). Never call it holding the global lock.
void SoundWaitPause();

// A record of the requests the sound thread passes, for tests.
struct SoundRequestRecord {
    const ObjectNode* node;
    uint8_t code;
    int32_t value;
    std::string name;
};
void EnableSoundRequestTrace(bool on);
std::vector<SoundRequestRecord> TakeSoundRequestTrace();
