// The main-window movie on FFmpeg's libraries. A decoding thread runs the movie's decoder, writes its
// sound into a streaming buffer of the sound device (at the movie volume) and hands each picture over
// when its time comes; the engine's once-a-frame Pump presents it over the main window's client area.
// At the end the thread posts the graph event to the owner window. Presenting from Pump keeps every
// window call on the thread that runs frames.
//
// The movie's clock is its sound as the device plays it (the play cursor of the streaming buffer),
// so the pictures keep to the sound whatever pace the output keeps; a movie played without sound runs
// on the platform clock. The sound starts when the first picture is due (or when the buffer is full),
// by which time the decoder has it queued some way ahead.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/movie/ffmpeg_movie_decoder.h"
#include "platform/movie/movie_graph.h"
#include "platform/sound/sound_device.h"
#include "platform/window/window_system.h"

namespace {

constexpr uint32_t kRingBytes = 2 * kMovieSoundRate * kMovieSoundBytesPerFrame;  // two seconds
static_assert(kRingBytes / kMovieSoundBytesPerFrame * 1000 / kMovieSoundRate >= 2 * kMovieSoundLeadMs,
              "the ring holds the sound the decoder queues ahead of a waiting picture");
constexpr uint32_t kWaitStepMs = 2;

class FfmpegMovieGraph final : public MovieGraph, private MovieDecodeSink {
public:
    ~FfmpegMovieGraph() override { Release(); }

    int Play(const MovieGraphRequest& request) override {
        Release();
        if (const int opened = decoder_.Open(request.hostPath, request.sound != nullptr); opened != kMovieGraphOk)
            return opened;
        if (decoder_.HasSound() && request.sound && !OpenSound(*request.sound, request.volumeHundredthsDb))
            return Fail(kMovieGraphNoAudio);
        owner_ = request.owner;
        {
            std::lock_guard lock(mutex_);
            rect_ = {request.x, request.y, request.width, request.height};
        }
        built_ = true;
        stop_ = false;
        ended_ = false;
        startMs_ = TimeMs();
        thread_ = std::thread([this] { Run(); });
        return kMovieGraphOk;
    }

    void Stop() override { StopThread(); }

    void Release() override {
        StopThread();
        if (sound_) sound_->Stop();
        sound_.reset();
        decoder_.Close();
        built_ = false;
        std::lock_guard lock(mutex_);
        fresh_ = false;
    }

    bool DrainEvents() override {
        if (!built_ || !ended_.load()) return false;
        Release();
        return true;
    }

    int SetWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) override {
        if (!built_) return -1;
        std::lock_guard lock(mutex_);
        rect_ = {x, y, width, height};
        fresh_ = !shown_.pixels.empty();
        return 0;
    }

    void SetVolume(int32_t hundredthsDb) override {
        volume_ = hundredthsDb;
        if (sound_) sound_->SetVolume(hundredthsDb);
    }

    void Pump() override {
        std::lock_guard lock(mutex_);
        if (!fresh_ || owner_ == 0) return;
        fresh_ = false;
        PresentImage image;
        image.pixels = shown_.pixels.data();
        image.width = shown_.width;
        image.height = shown_.height;
        image.stride = static_cast<size_t>(shown_.width) * 4;
        PresentPlatformWindow(owner_, image, rect_);
    }

private:
    int Fail(int code) {
        Release();
        return code;
    }

    bool OpenSound(SoundDevice& device, int32_t volume) {
        SoundBufferDesc desc;
        desc.flags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
        desc.bufferBytes = kRingBytes;
        desc.format = {kMovieSoundChannels, kMovieSoundRate, kMovieSoundRate * kMovieSoundBytesPerFrame,
                       kMovieSoundBytesPerFrame, 16};
        if (device.CreateSoundBuffer(desc, sound_) != DS_OK) return false;
        sound_->SetVolume(volume);
        volume_ = volume;
        written_ = 0;
        played_ = 0;
        playCursor_ = 0;
        soundStarted_ = false;
        return true;
    }

    void StopThread() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (sound_) sound_->Stop();
    }

    void StartSound() {
        if (!sound_ || soundStarted_) return;
        sound_->Play(DSBPLAY_LOOPING);
        soundStarted_ = true;
    }

    // Bytes of the ring played since the sound started. What the cursor passed is silenced, so that
    // sound decoded too late, or a movie whose sound ends before its pictures, plays silence rather
    // than the ring's earlier round.
    uint64_t PlayedBytes() {
        uint32_t cursor = 0;
        if (!soundStarted_ || sound_->GetCurrentPosition(&cursor, nullptr) != DS_OK) return played_;
        const uint32_t passed = (cursor + kRingBytes - playCursor_) % kRingBytes;
        if (passed == 0) return played_;
        SoundLockSpans spans;
        if (sound_->Lock(playCursor_, passed, spans) == DS_OK) {
            std::fill(spans.first.begin(), spans.first.end(), 0);
            std::fill(spans.second.begin(), spans.second.end(), 0);
            sound_->Unlock(spans);
        }
        playCursor_ = cursor;
        played_ += passed;
        return played_;
    }

    // The movie's clock in ms: the sound played, or the platform clock from Play without sound.
    int64_t ClockMs() {
        if (!sound_) return static_cast<int64_t>(TimeMs() - startMs_);
        return static_cast<int64_t>(PlayedBytes() / kMovieSoundBytesPerFrame * 1000 / kMovieSoundRate);
    }

    // Waits until ms on the movie's clock; false when asked to stop. The first wait starts the sound:
    // by then the decoder has queued it past the picture that waits.
    bool WaitUntil(int64_t ms) {
        StartSound();
        while (!stop_.load()) {
            if (ClockMs() >= ms) return true;
            SleepMs(kWaitStepMs);
        }
        return false;
    }

    // A picture is shown when its time comes; the one it replaces becomes the decoder's next buffer.
    bool Picture(MoviePicture& picture) override {
        if (!WaitUntil(picture.dueMs)) return false;
        std::lock_guard lock(mutex_);
        std::swap(shown_, picture);
        fresh_ = true;
        return true;
    }

    bool Sound(std::span<const uint8_t> pcm) override {
        if (sound_) WriteSound(pcm.data(), static_cast<uint32_t>(pcm.size()));
        return !stop_.load();
    }

    // Copies PCM into the ring after what is queued, waiting while the ring is full (and starting the
    // sound then, since nothing else would empty it).
    void WriteSound(const uint8_t* data, uint32_t bytes) {
        while (bytes > 0 && !stop_.load()) {
            const uint64_t played = PlayedBytes();
            if (written_ < played) written_ = played - played % kMovieSoundBytesPerFrame;  // fell behind: skip ahead
            const uint64_t queued = written_ - played;
            const uint32_t room = queued >= kRingBytes - kMovieSoundBytesPerFrame
                                      ? 0
                                      : kRingBytes - kMovieSoundBytesPerFrame - static_cast<uint32_t>(queued);
            if (room == 0) {
                StartSound();
                SleepMs(kWaitStepMs);
                continue;
            }
            const uint32_t n = std::min(bytes, room) / kMovieSoundBytesPerFrame * kMovieSoundBytesPerFrame;
            if (n == 0) break;
            SoundLockSpans spans;
            if (sound_->Lock(static_cast<uint32_t>(written_ % kRingBytes), n, spans) != DS_OK) return;
            std::memcpy(spans.first.data(), data, spans.first.size());
            if (!spans.second.empty()) std::memcpy(spans.second.data(), data + spans.first.size(), spans.second.size());
            sound_->Unlock(spans);
            written_ += n;
            data += n;
            bytes -= n;
        }
    }

    void Run() {
        if (decoder_.Run(*this, stop_)) {
            // Let the queued sound play out, then silence the ring.
            const int64_t soundEndMs =
                static_cast<int64_t>(written_ / kMovieSoundBytesPerFrame * 1000 / kMovieSoundRate);
            if (WaitUntil(soundEndMs) && sound_) sound_->Stop();
        }
        if (!stop_.load()) {
            ended_ = true;
            PostWindowEvent(MakeWindowEvent(WindowEventKind::MovieGraphEvent, owner_));
        }
    }

    FfmpegMovieDecoder decoder_;
    std::unique_ptr<SoundBuffer> sound_;
    // Decoding thread only: ring bytes written and played since the sound started, and where the
    // play cursor was last seen.
    uint64_t written_ = 0;
    uint64_t played_ = 0;
    uint32_t playCursor_ = 0;
    bool soundStarted_ = false;
    int32_t volume_ = 0;
    PlatformWindow owner_ = 0;
    bool built_ = false;
    std::atomic<bool> stop_{false}, ended_{false};
    uint32_t startMs_ = 0;
    std::thread thread_;

    std::mutex mutex_;  // guards what Pump reads
    ScreenRect rect_;
    MoviePicture shown_;
    bool fresh_ = false;
};

}  // namespace

// Movie files carry their own pictures' timing; FFmpeg decodes them. Headless runs get the null graph.
std::unique_ptr<MovieGraph> CreateMovieGraph() {
    if (IsHeadless()) return CreateNullMovieGraph();
    return std::make_unique<FfmpegMovieGraph>();
}

// A graph on FFmpeg whatever the backend choice (benchmarks decode with it headless).
std::unique_ptr<MovieGraph> CreateFfmpegMovieGraph() { return std::make_unique<FfmpegMovieGraph>(); }
