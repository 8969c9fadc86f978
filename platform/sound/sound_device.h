// The sound device: a software mixer of secondary PCM buffers with the interface the engine's sound
// channels were written against (a device, a cooperative level, buffers with two-span Lock/Unlock,
// looping play, play and write cursors, volume in 1/100 dB, pan and frequency).
//
// Backends: SDL2 audio (48 kHz stereo), a null backend that mixes only when asked (tests, CI, machines
// without sound) and records what it mixed, and a fault backend that reproduces the start-up failures
// the engine has to handle. The engine picks the backend; nothing here looks at the environment.
//
// Threads: every call may come from any thread. The output (the SDL audio thread, or whoever advances
// the null backend) takes only the device's own mutex, and only while it copies buffer bytes and reads
// parameters; it never calls back into the engine.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// Result codes. The numbers are those of the sound API the engine's messages are keyed on.
constexpr int32_t DS_OK = 0;
constexpr int32_t DSERR_ALLOCATED = static_cast<int32_t>(0x8878000Au);
constexpr int32_t DSERR_CONTROLUNAVAIL = static_cast<int32_t>(0x8878001Eu);
constexpr int32_t DSERR_INVALIDCALL = static_cast<int32_t>(0x88780032u);
constexpr int32_t DSERR_PRIOLEVELNEEDED = static_cast<int32_t>(0x88780046u);
constexpr int32_t DSERR_BADFORMAT = static_cast<int32_t>(0x88780064u);
constexpr int32_t DSERR_NODRIVER = static_cast<int32_t>(0x88780078u);
constexpr int32_t E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr int32_t CLASS_E_NOAGGREGATION = static_cast<int32_t>(0x80040110u);
constexpr int32_t DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr int32_t DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr int32_t DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;

// Cooperative levels.
constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;
constexpr uint32_t DSSCL_EXCLUSIVE = 3;
constexpr uint32_t DSSCL_WRITEPRIMARY = 4;

// Buffer capability flags (the engine creates its buffers with 0x180E8). Volume, pan and frequency
// calls need their control flag; the others are kept but change nothing in a software mixer.
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr uint32_t DSBPLAY_LOOPING = 0x00000001;
constexpr uint32_t DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x00000002;
constexpr uint32_t DSBSTATUS_PLAYING = 0x00000001;
constexpr uint32_t DSBSTATUS_LOOPING = 0x00000004;

constexpr int32_t DSBVOLUME_MIN = -10000;  // exactly silent
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_CENTER = 0;
constexpr int32_t DSBPAN_RIGHT = 10000;
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;  // SetFrequency(0): back to the buffer's own rate
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;
constexpr uint32_t DSBSIZE_MIN = 4;
constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

// The mixed output: 48 kHz, two channels.
constexpr uint32_t kSoundOutputRate = 48000;
constexpr uint32_t kSoundOutputChannels = 2;

enum class SoundBackendKind : uint8_t { Sdl, Null, Fault };
enum class SoundSampleKind : uint8_t { S16, F32 };

// Plain PCM only: 1 or 2 channels, 8 (unsigned) or 16 (signed) bits, blockAlign = channels x bits / 8,
// 100..200000 samples per second. avgBytesPerSec is kept as given.
struct SoundPcmFormat {
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

struct SoundBufferDesc {
    uint32_t flags = 0;        // DSBCAPS_*
    uint32_t bufferBytes = 0;  // DSBSIZE_MIN..DSBSIZE_MAX, a whole number of blocks
    SoundPcmFormat format;
};

// What Lock hands out: the region [offset, offset + bytes) of the ring, cut in two where it wraps.
// Writes through the spans reach the buffer at Unlock.
struct SoundLockSpans {
    std::span<uint8_t> first;
    std::span<uint8_t> second;
};

// Lets a test hold a fault-backend create inside the call, as a driver that hangs would.
class SoundCreateGate {
public:
    void Open();
    bool IsOpen() const;
    // True once some create is waiting in the gate (or has passed it); false when the timeout ran out.
    bool WaitEntered(std::chrono::milliseconds timeout) const;
    // Called by the create: note the arrival and wait until the gate opens.
    void PassThrough();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
    bool entered_ = false;
};

struct SoundFaultPlan {
    int32_t createResult = DS_OK;              // not DS_OK: the create fails with this code
    std::shared_ptr<SoundCreateGate> gate;     // set: the create blocks until the gate opens
    int32_t cooperativeResult = DS_OK;         // not DS_OK: SetCooperativeLevel refuses with this code
};

struct NullSoundOptions {
    bool record = true;                          // keep the mixed output
    uint64_t recordLimitFrames = 48000ull * 600; // frames kept at most (later frames are mixed, not kept)
    // When set (milliseconds, wrapping 32-bit), every device and buffer call first mixes the time that
    // passed since the previous call, so the buffers advance at the pace of this clock.
    std::function<uint32_t()> clockMs;
};

struct SoundDeviceConfig {
    SoundBackendKind backend = SoundBackendKind::Null;
    NullSoundOptions null;   // Null and Fault backends
    SoundFaultPlan fault;    // Fault backend
    uint32_t sdlPeriodFrames = 512;  // SDL backend: frames per audio callback asked for
};

class SoundMixer;
class SoundBuffer;
class SdlSoundOutput;
struct SoundVoice;

// The output side of the Null and Fault backends.
class NullSoundOutput {
public:
    explicit NullSoundOutput(std::shared_ptr<SoundMixer> mixer) : mixer_(std::move(mixer)) {}
    // Mixes the next `frames` output frames (and records them).
    void Advance(uint64_t frames);
    // Mixes the time that passed on the clock since the last call (nothing without a clock).
    void Pump();
    uint64_t framesMixed() const;
    // Recorded output: interleaved stereo, signed 16-bit.
    std::vector<int16_t> Recording() const;
    void ClearRecording();
    // Writes the recording as a 16-bit stereo 48 kHz WAV file; false when the file cannot be written.
    bool WriteWav(const std::string& path) const;

private:
    std::shared_ptr<SoundMixer> mixer_;
};

class SoundDevice {
public:
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    int32_t SetCooperativeLevel(uint32_t level);
    uint32_t cooperativeLevel() const;
    // New buffers hold silence (0x80 for 8-bit), are stopped, at position 0, volume 0, pan 0 and
    // their own rate.
    int32_t CreateSoundBuffer(const SoundBufferDesc& desc, std::unique_ptr<SoundBuffer>& out);

    SoundBackendKind backend() const { return backend_; }
    SoundSampleKind outputSampleKind() const { return sampleKind_; }
    // The Null and Fault backends' output; nullptr for SDL.
    NullSoundOutput* nullOutput() { return nullOutput_.get(); }

private:
    friend int32_t CreateSoundDevice(const SoundDeviceConfig&, std::unique_ptr<SoundDevice>&);
    SoundDevice() = default;

    SoundBackendKind backend_ = SoundBackendKind::Null;
    SoundSampleKind sampleKind_ = SoundSampleKind::S16;
    std::shared_ptr<SoundMixer> mixer_;
    std::unique_ptr<NullSoundOutput> nullOutput_;
    std::unique_ptr<SdlSoundOutput> sdl_;
    int32_t cooperativeResult_ = DS_OK;
    uint32_t cooperativeLevel_ = 0;
};

// Creates the device on the chosen backend. On failure `out` stays empty and the code says why
// (DSERR_NODRIVER when SDL has no usable audio device; the planned code for the fault backend).
int32_t CreateSoundDevice(const SoundDeviceConfig& config, std::unique_ptr<SoundDevice>& out);

class SoundBuffer {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // offset + bytes may pass the end of the ring: the rest is the `second` span from offset 0.
    // DSBLOCK_FROMWRITECURSOR locks from the write cursor, DSBLOCK_ENTIREBUFFER locks the whole ring.
    int32_t Lock(uint32_t offset, uint32_t bytes, SoundLockSpans& out, uint32_t flags = 0);
    // Commits the written spans (each a part of what Lock handed out) to the buffer.
    int32_t Unlock(const SoundLockSpans& written);

    int32_t Play(uint32_t flags);  // DSBPLAY_LOOPING, or 0 to stop at the end
    int32_t Stop();                // keeps the position
    int32_t GetCurrentPosition(uint32_t* play, uint32_t* write);
    int32_t SetCurrentPosition(uint32_t offset);
    int32_t GetStatus(uint32_t& status);

    int32_t SetVolume(int32_t hundredthsDb);  // DSBVOLUME_MIN..DSBVOLUME_MAX
    int32_t GetVolume(int32_t& hundredthsDb);
    int32_t SetPan(int32_t pan);              // DSBPAN_LEFT..DSBPAN_RIGHT
    int32_t GetPan(int32_t& pan);
    int32_t SetFrequency(uint32_t hz);        // DSBFREQUENCY_MIN..MAX, or DSBFREQUENCY_ORIGINAL
    int32_t GetFrequency(uint32_t& hz);

    const SoundPcmFormat& format() const { return format_; }
    uint32_t flags() const { return flags_; }
    uint32_t bufferBytes() const { return bytes_; }

private:
    friend class SoundDevice;
    SoundBuffer(std::shared_ptr<SoundMixer> mixer, const SoundBufferDesc& desc);

    std::shared_ptr<SoundMixer> mixer_;
    std::unique_ptr<SoundVoice> voice_;
    SoundPcmFormat format_;
    uint32_t flags_ = 0;
    uint32_t bytes_ = 0;
    std::vector<uint8_t> staging_;  // what Lock hands out; same offsets as the buffer
};

// Amplitude of an attenuation in 1/100 dB: 10^(hdB / 2000); DSBVOLUME_MIN and below give exactly 0.
double SoundAmplitudeFromHundredthsDb(int32_t hundredthsDb);
