// SDL2 audio output: 48 kHz stereo, float when the driver takes it, else signed 16-bit.
#include <SDL.h>

#include <chrono>

#include "platform/sound/sound_mixer.h"

int32_t SdlSoundOutput::Open(std::shared_ptr<SoundMixer> mixer, uint32_t periodFrames,
                             std::unique_ptr<SdlSoundOutput>& out) {
    out.reset();
    std::unique_ptr<SdlSoundOutput> o(new SdlSoundOutput());
    o->mixer_ = std::move(mixer);
    o->opener_ = std::this_thread::get_id();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
    o->subsystem_ = true;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kSoundOutputRate);
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(kSoundOutputChannels);
    want.samples = static_cast<Uint16>(periodFrames ? periodFrames : 512);
    want.callback = &SdlSoundOutput::Callback;
    want.userdata = o.get();
    SDL_AudioSpec have{};
    o->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FORMAT_CHANGE);
    if (o->device_ != 0 && have.format != AUDIO_F32SYS && have.format != AUDIO_S16SYS) {
        // A driver that prefers another format: let SDL convert from 16-bit.
        SDL_CloseAudioDevice(o->device_);
        want.format = AUDIO_S16SYS;
        o->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (o->device_ == 0) return DSERR_NODRIVER;
    o->kind_ = have.format == AUDIO_F32SYS ? SoundSampleKind::F32 : SoundSampleKind::S16;
    o->mixer_->periodFrames.store(have.samples, std::memory_order_release);
    SDL_PauseAudioDevice(o->device_, 0);
    out = std::move(o);
    return DS_OK;
}

SdlSoundOutput::~SdlSoundOutput() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The sound thread opens and closes its device and then ends: SDL's data for it would outlive it.
    if (std::this_thread::get_id() == opener_) SDL_TLSCleanup();
}

void SdlSoundOutput::Callback(void* user, uint8_t* stream, int len) {
    auto* self = static_cast<SdlSoundOutput*>(user);
    const size_t sampleBytes = self->kind_ == SoundSampleKind::F32 ? sizeof(float) : sizeof(int16_t);
    const auto frames = static_cast<uint32_t>(static_cast<size_t>(len) / (sampleBytes * kSoundOutputChannels));
    self->mixer_->Render(stream, frames, self->kind_);
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    self->mixer_->lastCallbackNs.store(now, std::memory_order_release);
}
