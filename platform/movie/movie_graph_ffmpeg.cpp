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
#include <libavutil/macros.h>
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
#include <dlfcn.h>
}

#include <algorithm>
#include <array>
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

// FFmpeg and the libraries it pulls in (some sixty) are loaded when the first main-window movie plays,
// not with the program: most games never play one, and binding them cost every start tens of
// milliseconds of processor time.
struct FfmpegApi {
    decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::av_read_frame) av_read_frame = nullptr;
    decltype(&::av_rescale_q) av_rescale_q = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype(&::avformat_close_input) avformat_close_input = nullptr;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
    decltype(&::avformat_open_input) avformat_open_input = nullptr;
    decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2 = nullptr;
    decltype(&::swr_convert) swr_convert = nullptr;
    decltype(&::swr_free) swr_free = nullptr;
    decltype(&::swr_get_out_samples) swr_get_out_samples = nullptr;
    decltype(&::swr_init) swr_init = nullptr;
    decltype(&::sws_freeContext) sws_freeContext = nullptr;
    decltype(&::sws_getCachedContext) sws_getCachedContext = nullptr;
    decltype(&::sws_scale) sws_scale = nullptr;
};

// A lookup through a library's handle also searches the libraries it depends on (libavformat's
// reach libavcodec, libavutil and libswresample).
template <class Fn>
bool Bind(const std::array<void*, 5>& libraries, const char* name, Fn& fn) {
    fn = nullptr;
    for (void* library : libraries)
        if (library && !fn) fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

void* OpenLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// The bound entries; null when a library or an entry is missing (a movie then cannot render).
const FfmpegApi* LoadFfmpeg() {
    static const FfmpegApi* const loaded = [] () -> const FfmpegApi* {
        static FfmpegApi api;
        void* avutilLib = OpenLibrary("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        void* avcodecLib = OpenLibrary("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
        void* avformatLib = OpenLibrary("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
        void* swresampleLib = OpenLibrary("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR));
        void* swscaleLib = OpenLibrary("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
        const std::array<void*, 5> libraries = {avformatLib, avcodecLib, avutilLib, swresampleLib, swscaleLib};
        bool ok = true;
        ok = ok && Bind(libraries, "av_find_best_stream", api.av_find_best_stream);
        ok = ok && Bind(libraries, "av_frame_alloc", api.av_frame_alloc);
        ok = ok && Bind(libraries, "av_frame_free", api.av_frame_free);
        ok = ok && Bind(libraries, "av_frame_unref", api.av_frame_unref);
        ok = ok && Bind(libraries, "av_packet_alloc", api.av_packet_alloc);
        ok = ok && Bind(libraries, "av_packet_free", api.av_packet_free);
        ok = ok && Bind(libraries, "av_packet_unref", api.av_packet_unref);
        ok = ok && Bind(libraries, "av_read_frame", api.av_read_frame);
        ok = ok && Bind(libraries, "av_rescale_q", api.av_rescale_q);
        ok = ok && Bind(libraries, "avcodec_alloc_context3", api.avcodec_alloc_context3);
        ok = ok && Bind(libraries, "avcodec_find_decoder", api.avcodec_find_decoder);
        ok = ok && Bind(libraries, "avcodec_free_context", api.avcodec_free_context);
        ok = ok && Bind(libraries, "avcodec_open2", api.avcodec_open2);
        ok = ok && Bind(libraries, "avcodec_parameters_to_context", api.avcodec_parameters_to_context);
        ok = ok && Bind(libraries, "avcodec_receive_frame", api.avcodec_receive_frame);
        ok = ok && Bind(libraries, "avcodec_send_packet", api.avcodec_send_packet);
        ok = ok && Bind(libraries, "avformat_close_input", api.avformat_close_input);
        ok = ok && Bind(libraries, "avformat_find_stream_info", api.avformat_find_stream_info);
        ok = ok && Bind(libraries, "avformat_open_input", api.avformat_open_input);
        ok = ok && Bind(libraries, "swr_alloc_set_opts2", api.swr_alloc_set_opts2);
        ok = ok && Bind(libraries, "swr_convert", api.swr_convert);
        ok = ok && Bind(libraries, "swr_free", api.swr_free);
        ok = ok && Bind(libraries, "swr_get_out_samples", api.swr_get_out_samples);
        ok = ok && Bind(libraries, "swr_init", api.swr_init);
        ok = ok && Bind(libraries, "sws_freeContext", api.sws_freeContext);
        ok = ok && Bind(libraries, "sws_getCachedContext", api.sws_getCachedContext);
        ok = ok && Bind(libraries, "sws_scale", api.sws_scale);
        return ok ? &api : nullptr;
    }();
    return loaded;
}

const FfmpegApi& Ff() { return *LoadFfmpeg(); }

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
        if (!LoadFfmpeg()) return kMovieGraphCannotRender;
        if (Ff().avformat_open_input(&format_, request.hostPath.c_str(), nullptr, nullptr) != 0)
            return kMovieGraphCannotRender;
        if (Ff().avformat_find_stream_info(format_, nullptr) < 0) return Fail(kMovieGraphCannotRender);
        videoStream_ = Ff().av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        audioStream_ = Ff().av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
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
        if (scaler_) Ff().sws_freeContext(scaler_);
        scaler_ = nullptr;
        if (resampler_) Ff().swr_free(&resampler_);
        // Each of these exists only when the libraries were loaded.
        if (video_) Ff().avcodec_free_context(&video_);
        if (audio_) Ff().avcodec_free_context(&audio_);
        if (format_) Ff().avformat_close_input(&format_);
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
        const AVCodec* codec = Ff().avcodec_find_decoder(par->codec_id);
        if (!codec) return false;
        ctx = Ff().avcodec_alloc_context3(codec);
        if (!ctx || Ff().avcodec_parameters_to_context(ctx, par) < 0 || Ff().avcodec_open2(ctx, codec, nullptr) < 0) {
            Ff().avcodec_free_context(&ctx);
            return false;
        }
        return true;
    }

    bool OpenSound(SoundDevice& device, int32_t volume) {
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        if (Ff().swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, kOutRate, &audio_->ch_layout,
                                audio_->sample_fmt, audio_->sample_rate, 0, nullptr) < 0 ||
            Ff().swr_init(resampler_) < 0)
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
        const auto format = static_cast<AVPixelFormat>(frame->format);
        scaler_ = Ff().sws_getCachedContext(scaler_, frame->width, frame->height, format, frame->width, frame->height,
                                            AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_) return;
        next.pixels.resize(static_cast<size_t>(frame->width) * frame->height * 4);
        uint8_t* dst[4] = {next.pixels.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {frame->width * 4, 0, 0, 0};
        Ff().sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        const AVRational tb = format_->streams[videoStream_]->time_base;
        const int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp;
        if (!WaitUntil(Ff().av_rescale_q(pts, tb, AVRational{1, 1000}))) return;
        std::lock_guard lock(mutex_);
        shown_ = std::move(next);
        fresh_ = true;
    }

    void QueueSound(const AVFrame* frame) {
        if (!sound_ || !resampler_) return;
        const int maxOut = Ff().swr_get_out_samples(resampler_, frame ? frame->nb_samples : 0);
        if (maxOut <= 0) return;
        std::vector<uint8_t> pcm(static_cast<size_t>(maxOut) * kBytesPerFrame);
        uint8_t* out[1] = {pcm.data()};
        const uint8_t** in = frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr;
        const int got = Ff().swr_convert(resampler_, out, maxOut, in, frame ? frame->nb_samples : 0);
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
        while (!stop_.load() && Ff().avcodec_receive_frame(ctx, frame) == 0) {
            if (isVideo) ShowPicture(frame);
            else QueueSound(frame);
            Ff().av_frame_unref(frame);
        }
    }

    void Run() {
        soundStarted_ = false;
        AVPacket* packet = Ff().av_packet_alloc();
        AVFrame* frame = Ff().av_frame_alloc();
        while (packet && frame && !stop_.load() && Ff().av_read_frame(format_, packet) >= 0) {
            if (packet->stream_index == videoStream_ && video_) {
                if (Ff().avcodec_send_packet(video_, packet) == 0) Drain(video_, frame, true);
            } else if (packet->stream_index == audioStream_ && audio_) {
                if (Ff().avcodec_send_packet(audio_, packet) == 0) Drain(audio_, frame, false);
            }
            Ff().av_packet_unref(packet);
        }
        if (!stop_.load()) {
            if (video_ && Ff().avcodec_send_packet(video_, nullptr) == 0) Drain(video_, frame, true);
            if (audio_ && Ff().avcodec_send_packet(audio_, nullptr) == 0) Drain(audio_, frame, false);
            QueueSound(nullptr);
            // Let the queued sound play out, then silence the ring.
            const int64_t soundEndMs = static_cast<int64_t>(written_ / kBytesPerFrame * 1000 / kOutRate);
            if (WaitUntil(soundEndMs) && sound_) sound_->Stop();
        }
        Ff().av_frame_free(&frame);
        Ff().av_packet_free(&packet);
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
