// Inside of the sound device: the voices (one per buffer), the mixer that renders them, and the
// backends' output hooks. Only platform/sound includes this.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/sound_device.h"

// Frames the mixer renders per pass. Each pass copies what it needs under the device mutex, then mixes
// without it, so the mutex is held for at most one pass worth of copying.
constexpr uint32_t kMixChunkFrames = 256;

// One buffer's state. Every field is guarded by SoundMixer::mutex.
struct SoundVoice {
    SoundPcmFormat format;
    uint32_t frames = 0;          // whole frames in the ring
    std::vector<uint8_t> data;    // frames x blockAlign bytes
    uint64_t position = 0;        // read position in frames, 32.32 fixed point
    bool playing = false;
    bool looping = false;
    // Whole source frames rendered since Play started the voice (or a new position was set): the play
    // cursor, which trails the rendered position by what the output has not yet sounded, never goes
    // back past where it started.
    uint64_t framesSincePlay = 0;
    // Whole source frames the play cursor has passed since then. It only moves forward, whatever
    // order the output's timing and a read of the cursors meet in.
    uint64_t playedSincePlay = 0;
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;       // source frames per second
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

// Source frames per output frame in 32.32 fixed point.
inline uint64_t ResampleStep(uint32_t frequency) {
    return (static_cast<uint64_t>(frequency) << 32) / kSoundOutputRate;
}

// Left and right gains of a volume and pan: the pan attenuates the side opposite to it.
void ComputeVoiceGains(int32_t volume, int32_t pan, float& left, float& right);

class SoundMixer {
public:
    std::mutex mutex;  // guards `voices` and every field of every voice
    std::vector<SoundVoice*> voices;

    // Output timing, written by the SDL callback: what was handed to the device and is not yet heard
    // counts as queued, and puts the play cursor behind the write cursor.
    std::atomic<int64_t> lastCallbackNs{-1};
    std::atomic<uint32_t> periodFrames{0};
    uint32_t QueuedOutputFrames() const;

    // Renders `frames` output frames (interleaved stereo) into `out`.
    void Render(void* out, uint32_t frames, SoundSampleKind kind);

    // Null backend.
    explicit SoundMixer(NullSoundOptions options = {});
    void Advance(uint64_t frames);
    void Pump();
    uint64_t framesMixed() const;
    std::vector<int16_t> Recording() const;
    void ClearRecording();

private:
    struct VoicePlan {
        uint32_t channels;
        uint32_t outFrames;
        uint64_t frac;
        uint64_t step;
        float gainLeft;
        float gainRight;
        size_t scratchOffset;
    };
    void MixChunk(uint32_t frames);  // into accum_; caller holds mixMutex_
    void AdvanceLocked(uint64_t frames);

    mutable std::mutex mixMutex_;  // one mix at a time; guards everything below
    std::vector<float> accum_;
    std::vector<float> scratch_;
    std::vector<VoicePlan> plans_;
    std::vector<int16_t> chunkS16_;

    NullSoundOptions options_;
    bool clockStarted_ = false;
    uint32_t lastClockMs_ = 0;
    uint64_t framesMixed_ = 0;
    std::vector<int16_t> recording_;
};

// The SDL audio output of a device.
class SdlSoundOutput {
public:
    static int32_t Open(std::shared_ptr<SoundMixer> mixer, uint32_t periodFrames,
                        std::unique_ptr<SdlSoundOutput>& out);
    ~SdlSoundOutput();
    SoundSampleKind sampleKind() const { return kind_; }

private:
    SdlSoundOutput() = default;
    static void Callback(void* user, uint8_t* stream, int len);

    std::shared_ptr<SoundMixer> mixer_;
    uint32_t device_ = 0;
    bool subsystem_ = false;
    std::thread::id opener_;  // SDL keeps per-thread data for the thread that opened the device
    SoundSampleKind kind_ = SoundSampleKind::S16;
};

// A 16-bit stereo 48 kHz RIFF WAV image of interleaved samples.
std::vector<uint8_t> MakeStereoWavImage(const std::vector<int16_t>& samples);
