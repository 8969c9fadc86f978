// The sound system: the sound thread that owns the sound device and every channel's buffer, its
// start-up with the device-creation watchdog, and the process-wide sound state. Script commands
// never touch the device; they post to the request ring (media/sound_ring.h).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/sound/sound_device.h"

constexpr uint32_t kSoundCreateWatchdogMs = 3000;  // the device create must return within this
constexpr uint32_t kSoundBusyTurnMs = 3;           // between turns while requests wait
constexpr uint32_t kSoundIdleTurnMs = 20;          // between turns otherwise

// 0 sound off, 1 sound on, 2 sound on with the strict text for a missing driver. The sound thread
// sets 1 once the device is made and 0 when it cannot be.
extern std::atomic<uint8_t> g_SoundMode;
// Every channel is held by the global pause (guarded by the global lock).
extern uint8_t g_SoundPaused;

enum class SoundTurnMode : uint8_t {
    Thread,  // the sound thread runs the turns
    Manual,  // no thread: whoever calls RunSoundTurn runs them (tests)
};

struct SoundSystemOptions {
    // The device. Unset: the null backend paced by the clock and recording nothing when headless,
    // else SDL.
    std::optional<SoundDeviceConfig> device;
    // Unset: the sound mode source, else the game configuration's (g_GameConfig.soundMode).
    std::optional<uint8_t> soundMode;
    SoundTurnMode turns = SoundTurnMode::Thread;
};

// Makes the ring, starts the thread and waits for it; when sound is on, makes the ROOT channel.
// 0, or -1 when the engine must quit (the thread could not start or the device create froze: the
// message has been shown). Also attaches a channel to the sound tree's group "S0" when it has none.
// The sound tree must exist (CreateObjectTrees) and outlive StopSoundSystem.
int StartSoundSystem(const SoundSystemOptions& options = {});
// Ends the thread (or, in manual mode, does what its end does): every channel released, the device
// released, the state byte 1. Safe to call when the system was never started.
void StopSoundSystem();
// Runs the sound thread's next turn now instead of at its timed turn (a poster waits for it, or the
// program is quitting).
void WakeSoundThread();
bool SoundSystemRunning();

// One turn: the global pause, the requests, fades, tracking and refills, under the global lock.
// In manual mode tests call it; the thread calls it after each pause. Returns 1 when the quit flag
// was seen.
int RunSoundTurn();

// The device (null while sound is off). Read it under the global lock.
SoundDevice* GetSoundDevice();

// Gives the sound tree's top-level nodes (the group "S0") their channels. 0, or -1 (no tree, or
// error 100010 when memory runs out).
int AttachSoundTreePayloads();

// Pieces of the start that tests reach directly.
int CreateDirectSound(const SoundDeviceConfig& config);
int CreateSoundRootNode();
SoundDeviceConfig DefaultSoundDeviceConfig();

// ---- What the sound system takes from the rest of the engine ----

// Reads a whole game file by its path (Shift-JIS, "\" separators): 0 with the bytes, or negative.
using SoundFileLoader = int (*)(std::string_view name, std::unique_ptr<uint8_t[]>& data, size_t& size);
void SetSoundFileLoader(SoundFileLoader loader);  // nullptr: LoadFile over every source
int LoadSoundFileBytes(std::string_view name, std::unique_ptr<uint8_t[]>& data, size_t& size);

// The inputs of the global pause: run-when-inactive, the inactivity pause and the main window's
// activity. Without a source (nullptr) they are read from the scheduler and the main window's record.
struct SoundPauseInputs {
    bool runWhenInactive = true;
    bool inactivityPaused = false;
    bool mainWindowActive = true;
};
using SoundPauseInputSource = SoundPauseInputs (*)();
void SetSoundPauseInputSource(SoundPauseInputSource source);

// Overrides the game configuration's sound mode, read when the system starts (nullptr: the
// configuration's).
using SoundModeSource = uint8_t (*)();
void SetSoundModeSource(SoundModeSource source);
