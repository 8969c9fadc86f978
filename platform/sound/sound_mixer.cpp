// The software mixer: linear-interpolating resampler, per-voice gains, float accumulation.
#include "platform/sound/sound_mixer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Scales the low 32 bits of a 32.32 position to a fraction in [0, 1).
constexpr float kFracScale = 1.0f / 4294967296.0f;

// A steady clock never steps backward, so the differences taken in QueuedOutputFrames do not jump
// when the wall clock is set.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The 16-bit case reads signed samples through memcpy, so unaligned bytes are fine. The 8-bit case
// recentres unsigned bytes to 16-bit units: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
template <bool Wide, uint32_t Channels>
void ConvertRun(const uint8_t* __restrict p, uint64_t frames, float* __restrict dst) {
    const size_t samples = static_cast<size_t>(frames) * Channels;
    if constexpr (Wide) {
        static_assert(std::endian::native == std::endian::little, "buffers hold little-endian samples");
        for (size_t i = 0; i < samples; ++i) {
            int16_t s;
            std::memcpy(&s, p + 2 * i, sizeof s);
            dst[i] = static_cast<float>(s);
        }
    } else {
        for (size_t i = 0; i < samples; ++i) dst[i] = static_cast<float>((static_cast<int>(p[i]) - 128) * 256);
    }
}

void ConvertFrames(const SoundVoice& v, const uint8_t* p, uint64_t frames, float* dst) {
    // Any format that is not 16-bit is read as 8-bit, and any channel count other than 2 as mono.
    const bool wide = v.format.bitsPerSample == 16;
    if (v.format.channels == 2) {
        wide ? ConvertRun<true, 2>(p, frames, dst) : ConvertRun<false, 2>(p, frames, dst);
    } else {
        wide ? ConvertRun<true, 1>(p, frames, dst) : ConvertRun<false, 1>(p, frames, dst);
    }
}

// Converts `count` source frames starting at frame `first` into floats in 16-bit units. A looping
// voice wraps to frame 0; past the end of a one-shot voice comes silence.
void ConvertSourceFrames(const SoundVoice& v, uint32_t first, uint64_t count, float* dst) {
    const uint32_t channels = v.format.channels;
    uint32_t frame = first;
    while (count > 0) {
        if (frame >= v.frames) {
            if (!v.looping) {
                std::fill(dst, dst + count * channels, 0.0f);
                return;
            }
            frame = 0;
        }
        // A run never crosses the end of the data: with 100 frames, first 98 and count 5 on a
        // looping voice, 2 frames are copied, then 3 from frame 0.
        const uint64_t run = std::min<uint64_t>(count, v.frames - frame);
        ConvertFrames(v, v.data.data() + static_cast<size_t>(frame) * v.format.blockAlign, run, dst);
        dst += run * channels;
        count -= run;
        frame += static_cast<uint32_t>(run);
    }
}

template <uint32_t Channels>
void MixPlan(const float* __restrict src, uint32_t frames, uint64_t frac, uint64_t step, float gl, float gr,
             float* __restrict acc) {
    // At exactly one source frame per output frame with no fractional phase, the samples are taken
    // as they stand, without interpolation.
    if (frac == 0 && step == (uint64_t{1} << 32)) {
        for (uint32_t i = 0; i < frames; ++i) {
            const float l = src[i * Channels];
            const float r = Channels == 2 ? src[i * Channels + 1] : l;
            acc[2 * i] += l * gl;
            acc[2 * i + 1] += r * gr;
        }
        return;
    }
    uint64_t p = frac;
    for (uint32_t i = 0; i < frames; ++i) {
        // p starts at the fractional phase only, so p >> 32 indexes from the first converted frame
        // in src, not from the voice's start.
        const size_t k = static_cast<size_t>(p >> 32) * Channels;
        const float f = static_cast<float>(static_cast<uint32_t>(p)) * kFracScale;
        // Reading the frame after k is why MixChunk converts one source frame beyond the last one
        // an output frame starts in.
        const float l = src[k] + (src[k + Channels] - src[k]) * f;
        // src[k + 3] is the right sample of the following stereo frame.
        const float r = Channels == 2 ? src[k + 1] + (src[k + 3] - src[k + 1]) * f : l;
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
        p += step;
    }
}

// lrintf rounds to nearest under the default rounding mode; the clamp keeps sums of loud voices
// from wrapping.
int16_t ToS16(float v) {
    const long r = std::lrintf(v);
    return static_cast<int16_t>(std::clamp<long>(r, -32768, 32767));
}

}  // namespace

double SoundAmplitudeFromHundredthsDb(int32_t hundredthsDb) {
    if (hundredthsDb <= DSBVOLUME_MIN) return 0.0;
    if (hundredthsDb >= 0) return 1.0;
    // Hundredths of a decibel: -2000 gives 10^-1 = 0.1, and -600 gives about 0.5.
    return std::pow(10.0, hundredthsDb / 2000.0);
}

void ComputeVoiceGains(int32_t volume, int32_t pan, float& left, float& right) {
    const double amp = SoundAmplitudeFromHundredthsDb(volume);
    // A positive pan attenuates only the left side: pan 1000 gives left 10^-0.5, about 0.316, and
    // right 1.0.
    const double l = pan > 0 ? SoundAmplitudeFromHundredthsDb(-pan) : 1.0;
    const double r = pan < 0 ? SoundAmplitudeFromHundredthsDb(pan) : 1.0;
    left = static_cast<float>(amp * l);
    right = static_cast<float>(amp * r);
}

SoundMixer::SoundMixer(NullSoundOptions options) : options_(std::move(options)) {
    // Both buffers hold one chunk of interleaved output, so MixChunk must never be asked for more
    // than kMixChunkFrames.
    accum_.resize(kMixChunkFrames * kSoundOutputChannels);
    chunkS16_.resize(kMixChunkFrames * kSoundOutputChannels);
}

uint32_t SoundMixer::QueuedOutputFrames() const {
    const int64_t last = lastCallbackNs.load(std::memory_order_acquire);
    const uint32_t period = periodFrames.load(std::memory_order_acquire);
    // A negative time means no callback has run yet, so nothing is counted as queued.
    if (last < 0 || period == 0) return 0;
    // At 48000 frames per second, 5 ms since the callback is 240 frames, which leaves 1024 - 240 =
    // 784 of a 1024-frame period queued.
    const int64_t elapsedFrames = (NowNs() - last) * kSoundOutputRate / 1000000000;
    if (elapsedFrames >= period) return 0;
    return period - static_cast<uint32_t>(std::max<int64_t>(elapsedFrames, 0));
}

void SoundMixer::MixChunk(uint32_t frames) {
    // Pass one, under the voice mutex, advances each voice and converts the source frames it needs
    // into scratch_. Pass two mixes the resulting plans without that mutex. plans_ and scratch_
    // are reused from chunk to chunk.
    plans_.clear();
    size_t scratchUsed = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (SoundVoice* v : voices) {
            if (!v->playing || v->frames == 0) continue;
            const uint64_t step = ResampleStep(v->frequency);
            const uint64_t pos = v->position;
            const uint64_t frac = pos & 0xFFFFFFFFu;
            uint32_t out = frames;
            if (!v->looping) {
                // Counts the output frames until a one-shot's position passes its end, rounding
                // up. At 8.5 of 10 frames with step 0.5, that is 1.5 / 0.5 = 3.
                const uint64_t left = (static_cast<uint64_t>(v->frames) << 32) - pos;
                out = static_cast<uint32_t>(std::min<uint64_t>(frames, (left + step - 1) / step));
            }
            // The last output frame reads source frame (frac + (out-1)*step) >> 32 and the one
            // after it. At step 1.0, frac 0 and out 256, that is 255 + 2 = 257 frames.
            const uint64_t sourceFrames = ((frac + static_cast<uint64_t>(out - 1) * step) >> 32) + 2;
            uint64_t next = pos + static_cast<uint64_t>(out) * step;
            // This runs before the wrap, so frames crossed in passing the loop point still count.
            v->framesSincePlay += (next >> 32) - (pos >> 32);
            if (v->looping) {
                next %= static_cast<uint64_t>(v->frames) << 32;
            } else if (out < frames || (next >> 32) >= v->frames) {
                v->playing = false;
                next = 0;
            }
            v->position = next;
            // A silent voice still advanced above, so it keeps time, but it costs no conversion or
            // mixing.
            if (v->gainLeft == 0.0f && v->gainRight == 0.0f) continue;

            const size_t need = scratchUsed + sourceFrames * v->format.channels;
            // Plans store offsets, not pointers, so this growth cannot leave earlier plans
            // pointing into freed memory; doubling keeps growth rare.
            if (scratch_.size() < need) scratch_.resize(std::max(need, scratch_.size() * 2));
            ConvertSourceFrames(*v, static_cast<uint32_t>(pos >> 32), sourceFrames, scratch_.data() + scratchUsed);
            plans_.push_back({v->format.channels, out, frac, step, v->gainLeft, v->gainRight, scratchUsed});
            scratchUsed = need;
        }
    }
    // Only the frames of this chunk are cleared and mixed; the rest of accum_ stays unused.
    std::fill(accum_.begin(), accum_.begin() + frames * kSoundOutputChannels, 0.0f);
    for (const VoicePlan& p : plans_) {
        const float* src = scratch_.data() + p.scratchOffset;
        if (p.channels == 2) {
            MixPlan<2>(src, p.outFrames, p.frac, p.step, p.gainLeft, p.gainRight, accum_.data());
        } else {
            MixPlan<1>(src, p.outFrames, p.frac, p.step, p.gainLeft, p.gainRight, accum_.data());
        }
    }
}

void SoundMixer::Render(void* out, uint32_t frames, SoundSampleKind kind) {
    // mixMutex_ keeps Render and the null backend's Advance and Pump from sharing accum_ and
    // scratch_ at once.
    std::lock_guard<std::mutex> lock(mixMutex_);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min(kMixChunkFrames, frames - done);
        MixChunk(n);
        const size_t samples = static_cast<size_t>(n) * kSoundOutputChannels;
        if (kind == SoundSampleKind::S16) {
            int16_t* dst = static_cast<int16_t*>(out) + static_cast<size_t>(done) * kSoundOutputChannels;
            for (size_t i = 0; i < samples; ++i) dst[i] = ToS16(accum_[i]);
        } else {
            float* dst = static_cast<float*>(out) + static_cast<size_t>(done) * kSoundOutputChannels;
            // The mix is in 16-bit units; dividing by 32768 maps it to [-1, 1], and the clamp
            // holds sums of voices to that range.
            for (size_t i = 0; i < samples; ++i) dst[i] = std::clamp(accum_[i] * (1.0f / 32768.0f), -1.0f, 1.0f);
        }
        done += n;
    }
    framesMixed_ += frames;
}

// Mixes with no device behind it. When recording, samples are kept up to recordLimitFrames frames,
// and the rest are dropped, although framesMixed_ still counts them.
void SoundMixer::AdvanceLocked(uint64_t frames) {
    while (frames > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kMixChunkFrames, frames));
        MixChunk(n);
        const size_t samples = static_cast<size_t>(n) * kSoundOutputChannels;
        for (size_t i = 0; i < samples; ++i) chunkS16_[i] = ToS16(accum_[i]);
        if (options_.record) {
            const uint64_t limit = options_.recordLimitFrames * kSoundOutputChannels;
            // Once the limit is reached, room is 0 and nothing more is appended.
            const uint64_t room = limit > recording_.size() ? limit - recording_.size() : 0;
            const size_t keep = static_cast<size_t>(std::min<uint64_t>(room, samples));
            recording_.insert(recording_.end(), chunkS16_.begin(), chunkS16_.begin() + keep);
        }
        framesMixed_ += n;
        frames -= n;
    }
}

void SoundMixer::Advance(uint64_t frames) {
    std::lock_guard<std::mutex> lock(mixMutex_);
    AdvanceLocked(frames);
}

void SoundMixer::Pump() {
    // Without a clock, Pump does nothing, so time then moves only through Advance.
    if (!options_.clockMs) return;
    std::lock_guard<std::mutex> lock(mixMutex_);
    const uint32_t now = options_.clockMs();
    // The first call only sets the baseline, so time before it is never mixed.
    if (!clockStarted_) {
        clockStarted_ = true;
        lastClockMs_ = now;
        return;
    }
    // Unsigned subtraction keeps the elapsed time right when the 32-bit millisecond counter wraps.
    const uint32_t elapsed = now - lastClockMs_;
    lastClockMs_ = now;
    // At 48000 frames per second, this is 48 frames per millisecond.
    AdvanceLocked(static_cast<uint64_t>(elapsed) * (kSoundOutputRate / 1000));
}

uint64_t SoundMixer::framesMixed() const {
    std::lock_guard<std::mutex> lock(mixMutex_);
    return framesMixed_;
}

std::vector<int16_t> SoundMixer::Recording() const {
    std::lock_guard<std::mutex> lock(mixMutex_);
    return recording_;
}

void SoundMixer::ClearRecording() {
    std::lock_guard<std::mutex> lock(mixMutex_);
    recording_.clear();
}

// A 44-byte header precedes the samples. The RIFF size is the file size less 8: 1000 samples give
// 2000 data bytes and a RIFF size of 2036.
std::vector<uint8_t> MakeStereoWavImage(const std::vector<int16_t>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    const uint32_t blockAlign = kSoundOutputChannels * 2;
    std::vector<uint8_t> out;
    out.reserve(44 + static_cast<size_t>(dataBytes));
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    tag("RIFF");
    le(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);  // PCM
    le(kSoundOutputChannels, 2);
    le(kSoundOutputRate, 4);
    // The byte rate: 48000 frames per second times 4 bytes per frame is 192000.
    le(kSoundOutputRate * blockAlign, 4);
    le(blockAlign, 2);
    le(16, 2);
    tag("data");
    le(dataBytes, 4);
    // The cast to uint16_t writes each sample's two's-complement bits, low byte first.
    for (int16_t s : samples) le(static_cast<uint16_t>(s), 2);
    return out;
}
