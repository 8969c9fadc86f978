// FFmpeg's demuxers and decoders, swscale and swresample behind the main-window movie.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/samplefmt.h>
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

#include "platform/movie/ffmpeg_movie_decoder.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>

#include "platform/movie/movie_graph.h"

namespace {

// FFmpeg and the libraries it pulls in (some sixty) are loaded when the first main-window movie plays,
// not with the program: most games never play one, and binding them cost every start tens of
// milliseconds of processor time.
struct FfmpegApi {
    decltype(&::av_channel_layout_compare) av_channel_layout_compare = nullptr;
    decltype(&::av_channel_layout_copy) av_channel_layout_copy = nullptr;
    decltype(&::av_channel_layout_uninit) av_channel_layout_uninit = nullptr;
    decltype(&::av_dict_free) av_dict_free = nullptr;
    decltype(&::av_dict_set) av_dict_set = nullptr;
    decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    decltype(&::av_get_bytes_per_sample) av_get_bytes_per_sample = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_move_ref) av_packet_move_ref = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::av_read_frame) av_read_frame = nullptr;
    decltype(&::av_rescale_q) av_rescale_q = nullptr;
    decltype(&::av_sample_fmt_is_planar) av_sample_fmt_is_planar = nullptr;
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
        ok = ok && Bind(libraries, "av_channel_layout_compare", api.av_channel_layout_compare);
        ok = ok && Bind(libraries, "av_channel_layout_copy", api.av_channel_layout_copy);
        ok = ok && Bind(libraries, "av_channel_layout_uninit", api.av_channel_layout_uninit);
        ok = ok && Bind(libraries, "av_dict_free", api.av_dict_free);
        ok = ok && Bind(libraries, "av_dict_set", api.av_dict_set);
        ok = ok && Bind(libraries, "av_find_best_stream", api.av_find_best_stream);
        ok = ok && Bind(libraries, "av_frame_alloc", api.av_frame_alloc);
        ok = ok && Bind(libraries, "av_frame_free", api.av_frame_free);
        ok = ok && Bind(libraries, "av_frame_unref", api.av_frame_unref);
        ok = ok && Bind(libraries, "av_get_bytes_per_sample", api.av_get_bytes_per_sample);
        ok = ok && Bind(libraries, "av_packet_alloc", api.av_packet_alloc);
        ok = ok && Bind(libraries, "av_packet_free", api.av_packet_free);
        ok = ok && Bind(libraries, "av_packet_move_ref", api.av_packet_move_ref);
        ok = ok && Bind(libraries, "av_packet_unref", api.av_packet_unref);
        ok = ok && Bind(libraries, "av_read_frame", api.av_read_frame);
        ok = ok && Bind(libraries, "av_rescale_q", api.av_rescale_q);
        ok = ok && Bind(libraries, "av_sample_fmt_is_planar", api.av_sample_fmt_is_planar);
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

// The decoders' own cap on a picture's pixels: they refuse a larger one before allocating it.
const std::string kMaxPixelsOption = std::to_string(static_cast<int64_t>(kMovieMaxSide) * kMovieMaxSide);

bool WithinMaxSide(int width, int height) {
    return width > 0 && height > 0 && width <= kMovieMaxSide && height <= kMovieMaxSide;
}

}  // namespace

struct FfmpegMovieState {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1, audioStream = -1;
    bool decodeSound = false;
    SwsContext* scaler = nullptr;
    // The resampler and the sound it was built for; a frame of other sound rebuilds it.
    SwrContext* resampler = nullptr;
    AVChannelLayout resamplerLayout{};
    int resamplerFormat = AV_SAMPLE_FMT_NONE;
    int resamplerRate = 0;
    MoviePicture picture;
    std::vector<uint8_t> pcm;
    uint64_t soundFrames = 0;  // handed to the sink so far
    int64_t lastPictureMs = 0;  // of the last picture packet read that had a time

    ~FfmpegMovieState() {
        if (scaler) Ff().sws_freeContext(scaler);
        FreeResampler();
        // Each of these exists only when the libraries were loaded.
        if (video) Ff().avcodec_free_context(&video);
        if (audio) Ff().avcodec_free_context(&audio);
        if (format) Ff().avformat_close_input(&format);
    }

    void FreeResampler() {
        if (resampler) Ff().swr_free(&resampler);
        if (resamplerFormat != AV_SAMPLE_FMT_NONE) Ff().av_channel_layout_uninit(&resamplerLayout);
        resamplerFormat = AV_SAMPLE_FMT_NONE;
        resamplerRate = 0;
    }

    bool OpenDecoder(int index, AVCodecContext*& ctx) {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        const AVCodec* codec = Ff().avcodec_find_decoder(par->codec_id);
        if (!codec) return false;
        ctx = Ff().avcodec_alloc_context3(codec);
        if (!ctx || Ff().avcodec_parameters_to_context(ctx, par) < 0) {
            Ff().avcodec_free_context(&ctx);
            return false;
        }
        ctx->max_pixels = static_cast<int64_t>(kMovieMaxSide) * kMovieMaxSide;
        if (Ff().avcodec_open2(ctx, codec, nullptr) < 0) {
            Ff().avcodec_free_context(&ctx);
            return false;
        }
        return true;
    }

    // Probing decodes the first pictures too: the same cap holds there.
    bool FindStreamInfo() {
        std::vector<AVDictionary*> options(format->nb_streams, nullptr);
        for (AVDictionary*& o : options) Ff().av_dict_set(&o, "max_pixels", kMaxPixelsOption.c_str(), 0);
        const bool ok = Ff().avformat_find_stream_info(format, options.empty() ? nullptr : options.data()) >= 0;
        for (AVDictionary*& o : options) Ff().av_dict_free(&o);
        return ok;
    }

    // Converts a decoded picture into picture; false (skipped) when a side passes the limit or the
    // picture's format cannot be converted.
    bool ConvertPicture(const AVFrame* frame) {
        if (!WithinMaxSide(frame->width, frame->height)) return false;
        const auto pixelFormat = static_cast<AVPixelFormat>(frame->format);
        scaler = Ff().sws_getCachedContext(scaler, frame->width, frame->height, pixelFormat, frame->width,
                                           frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) return false;
        picture.width = frame->width;
        picture.height = frame->height;
        picture.pixels.resize(static_cast<size_t>(frame->width) * frame->height * 4);
        uint8_t* dst[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {frame->width * 4, 0, 0, 0};
        Ff().sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        picture.dueMs = PictureMs(frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp);
        return true;
    }

    // A time of the picture stream on the movie's clock. Times count from the file's start (MPEG
    // program streams commonly start half a second in): sound is written as it comes, so a wait for a
    // late first picture would lose its start.
    int64_t PictureMs(int64_t ts) const {
        const int64_t startMs =
            format->start_time == AV_NOPTS_VALUE ? 0 : Ff().av_rescale_q(format->start_time, AV_TIME_BASE_Q, AVRational{1, 1000});
        return Ff().av_rescale_q(ts, format->streams[videoStream]->time_base, AVRational{1, 1000}) - startMs;
    }

    // When the picture a packet holds is decoded, on the movie's clock (its decoding time; the last
    // known one for a packet without a time).
    int64_t PacketMs(const AVPacket* packet) {
        const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (ts != AV_NOPTS_VALUE) lastPictureMs = PictureMs(ts);
        return lastPictureMs;
    }

    bool SoundDecoded() const { return decodeSound && audio; }
    int64_t SoundDecodedMs() const { return static_cast<int64_t>(soundFrames * 1000 / kMovieSoundRate); }

    bool ResamplerFits(const AVFrame* frame) const {
        return resampler && frame->format == resamplerFormat && frame->sample_rate == resamplerRate &&
               Ff().av_channel_layout_compare(&frame->ch_layout, &resamplerLayout) == 0;
    }

    // A resampler from the frame's sound to the output; false when there is none for it.
    bool BuildResampler(const AVFrame* frame) {
        FreeResampler();
        if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) return false;
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        // Older libraries take the layouts without const; they are only read.
        auto* in = const_cast<AVChannelLayout*>(&frame->ch_layout);
        if (Ff().swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, kMovieSoundRate, in,
                                     static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            Ff().swr_init(resampler) < 0 || Ff().av_channel_layout_copy(&resamplerLayout, &frame->ch_layout) < 0) {
            if (resampler) Ff().swr_free(&resampler);
            return false;
        }
        resamplerFormat = frame->format;
        resamplerRate = frame->sample_rate;
        return true;
    }

    // Converts count input frames (null: what the resampler still holds) and hands the result on.
    bool Convert(MovieDecodeSink& sink, const uint8_t* const* in, int count) {
        const int maxOut = Ff().swr_get_out_samples(resampler, count);
        if (maxOut <= 0) return true;
        pcm.resize(static_cast<size_t>(maxOut) * kMovieSoundBytesPerFrame);
        uint8_t* out[1] = {pcm.data()};
        const int got = Ff().swr_convert(resampler, out, maxOut, const_cast<const uint8_t**>(in), count);
        if (got <= 0) return true;
        soundFrames += static_cast<uint64_t>(got);
        return sink.Sound(std::span<const uint8_t>(pcm.data(), static_cast<size_t>(got) * kMovieSoundBytesPerFrame));
    }

    bool Flush(MovieDecodeSink& sink) { return !resampler || Convert(sink, nullptr, 0); }

    // Resamples a decoded sound frame in pieces, first rebuilding the resampler (after playing out what
    // the old one holds) when the frame's layout, sample format or rate differ from its input.
    bool QueueSound(MovieDecodeSink& sink, const AVFrame* frame) {
        if (!ResamplerFits(frame)) {
            if (!Flush(sink)) return false;
            if (!BuildResampler(frame)) return true;  // sound it cannot take is left out
        }
        const auto sampleFormat = static_cast<AVSampleFormat>(frame->format);
        const bool planar = Ff().av_sample_fmt_is_planar(sampleFormat) != 0;
        const int channels = frame->ch_layout.nb_channels;
        const size_t step = static_cast<size_t>(Ff().av_get_bytes_per_sample(sampleFormat)) * (planar ? 1 : channels);
        const int planes = planar ? channels : 1;
        // Input frames per piece: about kMovieSoundPieceFrames of output, at least one.
        const int piece = static_cast<int>(std::clamp<int64_t>(
            static_cast<int64_t>(kMovieSoundPieceFrames) * frame->sample_rate / kMovieSoundRate, 1, kMovieSoundPieceFrames));
        std::vector<const uint8_t*> in(static_cast<size_t>(planes));
        for (int done = 0; done < frame->nb_samples; done += piece) {
            for (int p = 0; p < planes; ++p) in[p] = frame->extended_data[p] + static_cast<size_t>(done) * step;
            if (!Convert(sink, in.data(), std::min(piece, frame->nb_samples - done))) return false;
        }
        return true;
    }

    bool Drain(MovieDecodeSink& sink, AVCodecContext* ctx, AVFrame* frame, const std::atomic<bool>& stop) {
        bool going = true;
        while (going && !stop.load() && Ff().avcodec_receive_frame(ctx, frame) == 0) {
            if (ctx == video) going = !ConvertPicture(frame) || sink.Picture(picture);
            else going = QueueSound(sink, frame);
            Ff().av_frame_unref(frame);
        }
        return going && !stop.load();
    }
};

FfmpegMovieDecoder::FfmpegMovieDecoder() = default;
FfmpegMovieDecoder::~FfmpegMovieDecoder() = default;

void FfmpegMovieDecoder::Close() { state_.reset(); }

bool FfmpegMovieDecoder::HasSound() const { return state_ && state_->audio; }

int FfmpegMovieDecoder::Open(const std::string& hostPath, bool withSound) {
    Close();
    if (!LoadFfmpeg()) return kMovieGraphCannotRender;
    auto s = std::make_unique<FfmpegMovieState>();
    if (Ff().avformat_open_input(&s->format, hostPath.c_str(), nullptr, nullptr) != 0) return kMovieGraphCannotRender;
    if (!s->FindStreamInfo()) return kMovieGraphCannotRender;
    s->videoStream = Ff().av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    s->audioStream = Ff().av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (s->videoStream >= 0 && !s->OpenDecoder(s->videoStream, s->video)) s->videoStream = -1;
    if (s->audioStream >= 0 && !s->OpenDecoder(s->audioStream, s->audio)) s->audioStream = -1;
    if (s->videoStream < 0 && s->audioStream < 0) return kMovieGraphCannotRender;
    if (s->videoStream >= 0 && !WithinMaxSide(s->video->width, s->video->height)) return kMovieGraphCannotRender;
    s->decodeSound = withSound;
    state_ = std::move(s);
    return kMovieGraphOk;
}

bool FfmpegMovieDecoder::Run(MovieDecodeSink& sink, const std::atomic<bool>& stop) {
    if (!state_) return false;
    FfmpegMovieState& s = *state_;
    AVPacket* packet = Ff().av_packet_alloc();
    AVFrame* frame = Ff().av_frame_alloc();
    bool going = packet && frame;
    // Picture packets read ahead of the sound, each with the time its picture is decoded. The sink
    // makes a picture wait for its time, and a muxer may put a picture's sound well after it in the
    // file (MPEG program streams: most of a second): pictures are decoded only once the sound is
    // decoded some way past them, so that it never runs dry while a picture waits.
    struct Held {
        AVPacket* packet;
        int64_t ms;
    };
    std::deque<Held> held;
    size_t heldBytes = 0;
    bool fileEnded = false;
    while (going && !stop.load()) {
        if (!held.empty() && (fileEnded || !s.SoundDecoded() || s.SoundDecodedMs() >= held.front().ms + kMovieSoundLeadMs ||
                              heldBytes > kMovieReadAheadBytes || held.size() > kMovieReadAheadPackets)) {
            AVPacket* next = held.front().packet;
            heldBytes -= static_cast<size_t>(next->size);
            held.pop_front();
            if (Ff().avcodec_send_packet(s.video, next) == 0) going = s.Drain(sink, s.video, frame, stop);
            Ff().av_packet_free(&next);
            continue;
        }
        if (fileEnded) break;
        if (Ff().av_read_frame(s.format, packet) < 0) {
            fileEnded = true;
            continue;
        }
        if (packet->stream_index == s.videoStream) {
            AVPacket* kept = Ff().av_packet_alloc();
            if (kept) {
                Ff().av_packet_move_ref(kept, packet);
                heldBytes += static_cast<size_t>(kept->size);
                held.push_back({kept, s.PacketMs(kept)});
            }
        } else if (packet->stream_index == s.audioStream && s.decodeSound &&
                   Ff().avcodec_send_packet(s.audio, packet) == 0) {
            going = s.Drain(sink, s.audio, frame, stop);
        }
        Ff().av_packet_unref(packet);
    }
    for (Held& h : held) Ff().av_packet_free(&h.packet);
    if (going && !stop.load()) {
        for (AVCodecContext* ctx : {s.video, s.decodeSound ? s.audio : nullptr})
            if (going && ctx && Ff().avcodec_send_packet(ctx, nullptr) == 0) going = s.Drain(sink, ctx, frame, stop);
        going = going && s.Flush(sink);
    }
    Ff().av_frame_free(&frame);
    Ff().av_packet_free(&packet);
    return going && !stop.load();
}
