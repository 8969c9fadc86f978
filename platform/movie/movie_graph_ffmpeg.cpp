// The main-window movie on FFmpeg's libraries. A decoding thread reads the file, resamples the sound
// into a streaming buffer of the sound device (at the movie volume) and converts each picture to
// BGRA; a picture is handed over when its time comes and the engine's once-a-frame Pump presents
// it over the main window's client area. At the end the thread posts the graph event to the owner
// window. Presenting from Pump keeps every window call on the thread that runs frames.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/movie/movie_graph.h"
#include "platform/sound/sound_device.h"
#include "platform/window/window_system.h"

namespace {

constexpr int kOutRate = 44100;
constexpr int kOutChannels = 2;
constexpr uint32_t kBytesPerFrame = 4;                    // 16-bit stereo
constexpr uint32_t kRingBytes = kOutRate * kBytesPerFrame; // one second
constexpr uint32_t kWaitStepMs = 2;
constexpr int kMaxSide = 8192;

struct Picture {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

class FfmpegMovieGraph final : public MovieGraph {
public:
    ~FfmpegMovieGraph() override { Release(); }

    int Play(const MovieGraphRequest& request) override {
        Release();
        if (avformat_open_input(&format_, request.hostPath.c_str(), nullptr, nullptr) != 0) return kMovieGraphCannotRender;
        if (avformat_find_stream_info(format_, nullptr) < 0) return Fail(kMovieGraphCannotRender);
        videoStream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        audioStream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (videoStream_ >= 0 && !OpenDecoder(videoStream_, video_)) videoStream_ = -1;
        if (audioStream_ >= 0 && !OpenDecoder(audioStream_, audio_)) audioStream_ = -1;
        if (videoStream_ < 0 && audioStream_ < 0) return Fail(kMovieGraphCannotRender);
        if (videoStream_ >= 0 && (video_->width <= 0 || video_->height <= 0 || video_->width > kMaxSide ||
                                  video_->height > kMaxSide))
            return Fail(kMovieGraphCannotRender);
        if (audioStream_ >= 0 && request.sound && !OpenSound(*request.sound, request.volumeHundredthsDb))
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
        if (scaler_) sws_freeContext(scaler_);
        scaler_ = nullptr;
        if (resampler_) swr_free(&resampler_);
        avcodec_free_context(&video_);
        avcodec_free_context(&audio_);
        if (format_) avformat_close_input(&format_);
        videoStream_ = audioStream_ = -1;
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

    bool OpenDecoder(int index, AVCodecContext*& ctx) {
        const AVCodecParameters* par = format_->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) return false;
        ctx = avcodec_alloc_context3(codec);
        if (!ctx || avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            return false;
        }
        return true;
    }

    bool OpenSound(SoundDevice& device, int32_t volume) {
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, kOutRate, &audio_->ch_layout,
                                audio_->sample_fmt, audio_->sample_rate, 0, nullptr) < 0 ||
            swr_init(resampler_) < 0)
            return false;
        SoundBufferDesc desc;
        desc.flags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
        desc.bufferBytes = kRingBytes;
        desc.format = {kOutChannels, kOutRate, kOutRate * kBytesPerFrame, kBytesPerFrame, 16};
        if (device.CreateSoundBuffer(desc, sound_) != DS_OK) return false;
        sound_->SetVolume(volume);
        volume_ = volume;
        written_ = 0;
        return true;
    }

    void StopThread() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (sound_) sound_->Stop();
    }

    uint32_t ElapsedMs() const { return TimeMs() - startMs_; }

    // Waits until ms on the movie's clock; false when asked to stop.
    bool WaitUntil(int64_t ms) {
        while (!stop_.load()) {
            if (static_cast<int64_t>(ElapsedMs()) >= ms) return true;
            SleepMs(kWaitStepMs);
        }
        return false;
    }

    void ShowPicture(const AVFrame* frame) {
        Picture next;
        next.width = frame->width;
        next.height = frame->height;
        scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr);
        if (!scaler_) return;
        next.pixels.resize(static_cast<size_t>(frame->width) * frame->height * 4);
        uint8_t* dst[4] = {next.pixels.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {frame->width * 4, 0, 0, 0};
        sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        const AVRational tb = format_->streams[videoStream_]->time_base;
        const int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp;
        if (!WaitUntil(av_rescale_q(pts, tb, AVRational{1, 1000}))) return;
        std::lock_guard lock(mutex_);
        shown_ = std::move(next);
        fresh_ = true;
    }

    void QueueSound(const AVFrame* frame) {
        if (!sound_ || !resampler_) return;
        const int maxOut = swr_get_out_samples(resampler_, frame ? frame->nb_samples : 0);
        if (maxOut <= 0) return;
        std::vector<uint8_t> pcm(static_cast<size_t>(maxOut) * kBytesPerFrame);
        uint8_t* out[1] = {pcm.data()};
        const int got = swr_convert(resampler_, out, maxOut, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                    frame ? frame->nb_samples : 0);
        if (got <= 0) return;
        WriteSound(pcm.data(), static_cast<uint32_t>(got) * kBytesPerFrame);
    }

    // Copies PCM into the ring ahead of what has played, waiting while the ring is full.
    void WriteSound(const uint8_t* data, uint32_t bytes) {
        while (bytes > 0 && !stop_.load()) {
            const uint64_t played = static_cast<uint64_t>(ElapsedMs()) * kOutRate / 1000 * kBytesPerFrame;
            const uint64_t queued = written_ > played ? written_ - played : 0;
            if (written_ < played) written_ = played - played % kBytesPerFrame;  // fell behind: skip ahead
            const uint32_t room = queued >= kRingBytes - kBytesPerFrame ? 0 : kRingBytes - kBytesPerFrame - static_cast<uint32_t>(queued);
            if (room == 0) {
                SleepMs(kWaitStepMs);
                continue;
            }
            const uint32_t n = std::min(bytes, room) / kBytesPerFrame * kBytesPerFrame;
            if (n == 0) break;
            SoundLockSpans spans;
            if (sound_->Lock(static_cast<uint32_t>(written_ % kRingBytes), n, spans) != DS_OK) return;
            std::memcpy(spans.first.data(), data, spans.first.size());
            if (!spans.second.empty()) std::memcpy(spans.second.data(), data + spans.first.size(), spans.second.size());
            sound_->Unlock(spans);
            if (!soundStarted_) {
                sound_->Play(DSBPLAY_LOOPING);
                soundStarted_ = true;
            }
            written_ += n;
            data += n;
            bytes -= n;
        }
    }

    void Drain(AVCodecContext* ctx, AVFrame* frame, bool isVideo) {
        while (!stop_.load() && avcodec_receive_frame(ctx, frame) == 0) {
            if (isVideo) ShowPicture(frame);
            else QueueSound(frame);
            av_frame_unref(frame);
        }
    }

    void Run() {
        soundStarted_ = false;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        while (packet && frame && !stop_.load() && av_read_frame(format_, packet) >= 0) {
            if (packet->stream_index == videoStream_ && video_) {
                if (avcodec_send_packet(video_, packet) == 0) Drain(video_, frame, true);
            } else if (packet->stream_index == audioStream_ && audio_) {
                if (avcodec_send_packet(audio_, packet) == 0) Drain(audio_, frame, false);
            }
            av_packet_unref(packet);
        }
        if (!stop_.load()) {
            if (video_ && avcodec_send_packet(video_, nullptr) == 0) Drain(video_, frame, true);
            if (audio_ && avcodec_send_packet(audio_, nullptr) == 0) Drain(audio_, frame, false);
            QueueSound(nullptr);
            // Let the queued sound play out, then silence the ring.
            const int64_t soundEndMs = static_cast<int64_t>(written_ / kBytesPerFrame * 1000 / kOutRate);
            if (WaitUntil(soundEndMs) && sound_) sound_->Stop();
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (!stop_.load()) {
            ended_ = true;
            PostWindowEvent(MakeWindowEvent(WindowEventKind::MovieGraphEvent, owner_));
        }
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoStream_ = -1, audioStream_ = -1;
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    std::unique_ptr<SoundBuffer> sound_;
    uint64_t written_ = 0;
    bool soundStarted_ = false;
    int32_t volume_ = 0;
    PlatformWindow owner_ = 0;
    bool built_ = false;
    std::atomic<bool> stop_{false}, ended_{false};
    uint32_t startMs_ = 0;
    std::thread thread_;

    std::mutex mutex_;  // guards what Pump reads
    ScreenRect rect_;
    Picture shown_;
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
