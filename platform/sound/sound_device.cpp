// Device, buffers and the null/fault backends' facade over the mixer.
#include "platform/sound/sound_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/sound/sound_mixer.h"

namespace {

bool IsPlayableFormat(const SoundPcmFormat& f) {
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    // The match must be exact. Example: 2 channels, 16 bits and blockAlign 2 is refused, because 4
    // is required.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    return f.samplesPerSec >= DSBFREQUENCY_MIN && f.samplesPerSec <= DSBFREQUENCY_MAX;
}

// Byte offset of the whole frame under a 32.32 position.
uint32_t FrameOffset(const SoundVoice& v, uint64_t position) {
    // The high 32 bits hold the frame index and the fraction is dropped. Example:
    // 0x0000000A80000000 is frame 10.5, which gives byte 40 for blockAlign 4.
    return static_cast<uint32_t>(position >> 32) * v.format.blockAlign;
}

bool SpanInside(std::span<uint8_t> s, const std::vector<uint8_t>& area, size_t& offset) {
    const auto begin = reinterpret_cast<uintptr_t>(area.data());
    const auto p = reinterpret_cast<uintptr_t>(s.data());
    // The span must lie wholly inside area. The tests are written as subtractions so the end check
    // cannot overflow. On success, offset is the span's start within area.
    if (p < begin || p - begin > area.size() || s.size() > area.size() - (p - begin)) return false;
    offset = p - begin;
    return true;
}

}  // namespace

// ---- SoundCreateGate ----

void SoundCreateGate::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool SoundCreateGate::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool SoundCreateGate::WaitEntered(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns true at once if a create has already entered; the predicate also absorbs spurious
    // wakeups.
    return changed_.wait_for(lock, timeout, [this] { return entered_; });
}

void SoundCreateGate::PassThrough() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The creating thread waits here, with the mutex released, until Open sets open_; a gate
    // opened beforehand lets it pass at once.
    changed_.wait(lock, [this] { return open_; });
}

// ---- NullSoundOutput ----

void NullSoundOutput::Advance(uint64_t frames) { mixer_->Advance(frames); }
void NullSoundOutput::Pump() { mixer_->Pump(); }
uint64_t NullSoundOutput::framesMixed() const { return mixer_->framesMixed(); }
std::vector<int16_t> NullSoundOutput::Recording() const { return mixer_->Recording(); }
void NullSoundOutput::ClearRecording() { mixer_->ClearRecording(); }

bool NullSoundOutput::WriteWav(const std::string& path) const {
    const std::vector<uint8_t> image = MakeStereoWavImage(mixer_->Recording());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // ok is taken before fclose, so either a short write or a failed close yields false.
    return std::fclose(f) == 0 && ok;
}

// ---- SoundDevice ----

int32_t CreateSoundDevice(const SoundDeviceConfig& config, std::unique_ptr<SoundDevice>& out) {
    // out is cleared first, so every failure return, including out-of-memory, leaves it empty.
    out.reset();
    try {
        std::unique_ptr<SoundDevice> dev(new SoundDevice());
        dev->backend_ = config.backend;
        if (config.backend == SoundBackendKind::Sdl) {
            NullSoundOptions quiet;
            // The SDL mixer runs with recording off, so nothing is kept while the audio thread
            // mixes.
            quiet.record = false;
            dev->mixer_ = std::make_shared<SoundMixer>(std::move(quiet));
            const int32_t rc = SdlSoundOutput::Open(dev->mixer_, config.sdlPeriodFrames, dev->sdl_);
            if (rc != DS_OK) return rc;
            dev->sampleKind_ = dev->sdl_->sampleKind();
        } else {
            if (config.backend == SoundBackendKind::Fault) {
                // A gated fault create blocks before its result is decided, so a test can observe
                // the call still in progress.
                if (config.fault.gate) config.fault.gate->PassThrough();
                if (config.fault.createResult != DS_OK) return config.fault.createResult;
                dev->cooperativeResult_ = config.fault.cooperativeResult;
            }
            dev->mixer_ = std::make_shared<SoundMixer>(config.null);
            dev->nullOutput_ = std::make_unique<NullSoundOutput>(dev->mixer_);
            dev->mixer_->Pump();  // starts the clock
        }
        out = std::move(dev);
        return DS_OK;
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
}

SoundDevice::~SoundDevice() {
    sdl_.reset();  // no callback runs past this point
}

int32_t SoundDevice::SetCooperativeLevel(uint32_t level) {
    // The range is checked before the fault plan's code, so an invalid level gives
    // DSERR_INVALIDPARAM even on a faulting device.
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    if (cooperativeResult_ != DS_OK) return cooperativeResult_;
    cooperativeLevel_ = level;
    return DS_OK;
}

uint32_t SoundDevice::cooperativeLevel() const { return cooperativeLevel_; }

int32_t SoundDevice::CreateSoundBuffer(const SoundBufferDesc& desc, std::unique_ptr<SoundBuffer>& out) {
    out.reset();
    if (!IsPlayableFormat(desc.format)) return DSERR_BADFORMAT;
    if (desc.bufferBytes < DSBSIZE_MIN || desc.bufferBytes > DSBSIZE_MAX ||
        desc.bufferBytes % desc.format.blockAlign != 0) {
        return DSERR_INVALIDPARAM;
    }
    // Pumping before the voice is added mixes the clock time already elapsed without it.
    mixer_->Pump();
    try {
        std::unique_ptr<SoundBuffer> buffer(new SoundBuffer(mixer_, desc));
        std::lock_guard<std::mutex> lock(mixer_->mutex);
        // The voice is registered under the mixer's mutex because the output side walks this list
        // while mixing.
        mixer_->voices.push_back(buffer->voice_.get());
        out = std::move(buffer);
        return DS_OK;
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
}

// ---- SoundBuffer ----

SoundBuffer::SoundBuffer(std::shared_ptr<SoundMixer> mixer, const SoundBufferDesc& desc)
    : mixer_(std::move(mixer)), voice_(std::make_unique<SoundVoice>()), format_(desc.format),
      flags_(desc.flags), bytes_(desc.bufferBytes), staging_(desc.bufferBytes) {
    SoundVoice& v = *voice_;
    v.format = desc.format;
    v.frames = desc.bufferBytes / desc.format.blockAlign;
    // Silence is 0x80, the midpoint of unsigned 8-bit samples, and 0 for signed 16-bit.
    v.data.assign(desc.bufferBytes, desc.format.bitsPerSample == 8 ? 0x80 : 0x00);
    v.frequency = desc.format.samplesPerSec;
}

SoundBuffer::~SoundBuffer() {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    auto& list = mixer_->voices;
    // The voice is unregistered under the mutex so that the mixer stops reaching it before voice_
    // is freed with the buffer.
    list.erase(std::remove(list.begin(), list.end(), voice_.get()), list.end());
}

int32_t SoundBuffer::Lock(uint32_t offset, uint32_t bytes, SoundLockSpans& out, uint32_t flags) {
    out = {};
    mixer_->Pump();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    const SoundVoice& v = *voice_;
    // The write cursor is the voice's current whole frame, where the mixer reads next.
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = FrameOffset(v, v.position);
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = bytes_;
    // The flags apply before this check, and the region may wrap but never exceed the ring.
    // Example: ring 1000, offset 900, bytes 300 gives first = 100 bytes at 900 and second = 200
    // bytes from 0.
    if (offset >= bytes_ || bytes == 0 || bytes > bytes_) return DSERR_INVALIDPARAM;
    const uint32_t first = std::min(bytes, bytes_ - offset);
    const uint32_t second = bytes - first;
    // Staging is refreshed from the voice, so the bytes the caller leaves untouched commit
    // unchanged at Unlock.
    std::memcpy(staging_.data() + offset, v.data.data() + offset, first);
    if (second) std::memcpy(staging_.data(), v.data.data(), second);
    out.first = std::span<uint8_t>(staging_.data() + offset, first);
    if (second) out.second = std::span<uint8_t>(staging_.data(), second);
    return DS_OK;
}

int32_t SoundBuffer::Unlock(const SoundLockSpans& written) {
    size_t firstAt = 0, secondAt = 0;
    // Offsets are recovered from the span addresses, and spans outside staging_ are refused before
    // anything is copied. Only each span's own size is copied back, so a caller may commit less
    // than it locked.
    if (!written.first.empty() && !SpanInside(written.first, staging_, firstAt)) return DSERR_INVALIDPARAM;
    if (!written.second.empty() && !SpanInside(written.second, staging_, secondAt)) return DSERR_INVALIDPARAM;
    mixer_->Pump();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    SoundVoice& v = *voice_;
    if (!written.first.empty()) std::memcpy(v.data.data() + firstAt, staging_.data() + firstAt, written.first.size());
    if (!written.second.empty()) std::memcpy(v.data.data() + secondAt, staging_.data() + secondAt, written.second.size());
    return DS_OK;
}

int32_t SoundBuffer::Play(uint32_t flags) {
    mixer_->Pump();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    // The counters restart only when starting from stopped. Play on a playing buffer changes only
    // looping and keeps the play cursor's history.
    if (!voice_->playing) voice_->framesSincePlay = voice_->playedSincePlay = 0;
    voice_->playing = true;
    voice_->looping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

int32_t SoundBuffer::Stop() {
    mixer_->Pump();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    voice_->playing = false;
    return DS_OK;
}

int32_t SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    mixer_->Pump();
    const uint32_t queued = mixer_->QueuedOutputFrames();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    SoundVoice& v = *voice_;
    const uint32_t writeFrame = static_cast<uint32_t>(v.position >> 32);
    uint32_t playFrame = writeFrame;
    if (v.playing) {
        // What the output still holds of this voice trails the write cursor, but the play cursor
        // never goes back past where the voice started, nor behind where it was last read.
        const uint64_t behind = (static_cast<uint64_t>(queued) * ResampleStep(v.frequency)) >> 32;
        const uint64_t rendered = v.framesSincePlay;
        // playedSincePlay only grows between resets, so the play cursor does not move backward
        // when the queue estimate rises.
        v.playedSincePlay = std::max(v.playedSincePlay, rendered - std::min(behind, rendered));
        const uint64_t back = rendered - v.playedSincePlay;
        if (v.looping) {
            // Looping buffers step back around the ring. Example: frames 100, write 10, back 30
            // gives (10 + 100 - 30) % 100 = 80.
            playFrame = static_cast<uint32_t>((writeFrame + v.frames - back % v.frames) % v.frames);
        } else {
            // One-shot buffers clamp at 0 instead of wrapping.
            playFrame = back >= writeFrame ? 0 : static_cast<uint32_t>(writeFrame - back);
        }
    }
    if (write) *write = writeFrame * v.format.blockAlign;
    if (play) *play = playFrame * v.format.blockAlign;
    return DS_OK;
}

int32_t SoundBuffer::SetCurrentPosition(uint32_t offset) {
    if (offset >= bytes_) return DSERR_INVALIDPARAM;
    mixer_->Pump();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    // The offset is cut down to a whole frame with a zero fraction. Resetting the counters makes
    // the play cursor equal the new write cursor.
    voice_->position = static_cast<uint64_t>(offset / format_.blockAlign) << 32;
    voice_->framesSincePlay = voice_->playedSincePlay = 0;
    return DS_OK;
}

int32_t SoundBuffer::GetStatus(uint32_t& status) {
    mixer_->Pump();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    status = 0;
    if (voice_->playing) status = DSBSTATUS_PLAYING | (voice_->looping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

int32_t SoundBuffer::SetVolume(int32_t hundredthsDb) {
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (hundredthsDb < DSBVOLUME_MIN || hundredthsDb > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    mixer_->Pump();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    voice_->volume = hundredthsDb;
    // Gains are recomputed from both volume and pan whenever either changes, so the stored gains
    // match the stored settings.
    ComputeVoiceGains(voice_->volume, voice_->pan, voice_->gainLeft, voice_->gainRight);
    return DS_OK;
}

int32_t SoundBuffer::GetVolume(int32_t& hundredthsDb) {
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    // Getters read the stored setting without pumping the clock.
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    hundredthsDb = voice_->volume;
    return DS_OK;
}

int32_t SoundBuffer::SetPan(int32_t pan) {
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    mixer_->Pump();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    voice_->pan = pan;
    ComputeVoiceGains(voice_->volume, voice_->pan, voice_->gainLeft, voice_->gainRight);
    return DS_OK;
}

int32_t SoundBuffer::GetPan(int32_t& pan) {
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    pan = voice_->pan;
    return DS_OK;
}

int32_t SoundBuffer::SetFrequency(uint32_t hz) {
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    // DSBFREQUENCY_ORIGINAL is replaced before the range check, so it always passes.
    if (hz == DSBFREQUENCY_ORIGINAL) hz = format_.samplesPerSec;
    if (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    mixer_->Pump();
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    voice_->frequency = hz;
    return DS_OK;
}

int32_t SoundBuffer::GetFrequency(uint32_t& hz) {
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    hz = voice_->frequency;
    return DS_OK;
}
