// Movie pictures: a Theora picture of 1280 x 720 and 1920 x 1080 decoded by the layer-movie library
// and converted to BGRA rows, against the same library decoding without the conversion (its decoder
// alone); and a picture of the main-window movie (FFmpeg decode plus the conversion to BGRA that the
// graph does) against FFmpeg's decode alone. Goals: the conversion adds at most half the decode
// time; a 1080p layer-movie picture takes less than one frame (16 ms) on one core.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "platform/movie/vudoduzed.h"
#include "tools/lib/theora_clip_writer.h"

namespace {

// Clip length in pictures; the layer-movie benchmark wraps its decode tick at this count.
constexpr int kFrames = 24;

// Moving gradients with some texture, so every picture carries real coded data.
std::vector<uint8_t> MakeClip(int width, int height) {
    // The keyframe interval of 32 is longer than the 24-picture clip.
    TheoraClipParams p;
    p.width = width;
    p.height = height;
    p.frames = kFrames;
    p.quality = 40;
    p.keyframeInterval = 32;
    return EncodeTheoraClip(p, [&](int frame, std::span<uint32_t> bgra) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A small per-pixel texture term: shifting right by 29 keeps the top three bits,
                // so n is 0..7.
                const uint32_t n = (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 29;
                // Red moves 7 pixels per picture across x and is spread over 3 pixels per step;
                // for x = 0, frame = 1, n = 0: r = 7 / 3 = 2. The & 0xFF wraps each channel into a
                // byte.
                const uint32_t r = ((x + frame * 7) / 3 + n) & 0xFF;
                const uint32_t g = ((y + frame * 5) / 2 + n) & 0xFF;
                const uint32_t b = ((x + y) / 4 + frame * 3) & 0xFF;
                // Packed with alpha 255 in the top byte, red, green and blue below it, row-major
                // at y * width + x.
                bgra[static_cast<size_t>(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
    });
}

// Encodes one clip per height on first use and keeps it for the rest of the process; width is
// height * 16 / 9, so 720 gives 1280 and 1080 gives 1920. References stay valid because std::map
// never moves its elements on insert.
const std::vector<uint8_t>& Clip(int height) {
    static std::map<int, std::vector<uint8_t>> clips;
    auto it = clips.find(height);
    if (it == clips.end()) it = clips.emplace(height, MakeClip(height * 16 / 9, height)).first;
    return it->second;
}

// Context for the library's callbacks: file is the source of the read callbacks, and pixels holds
// the BGRA picture, sized by Resize with width pixels per row.
struct Target {
    const std::vector<uint8_t>* file = nullptr;
    std::vector<uint8_t> pixels;
    int32_t width = 0;
};
// Copies up to count bytes from position; near the end it returns fewer (size 100, position 90,
// count 32 gives 10), and at or past the end n <= 0 and it returns 0.
int64_t Read(const void* f, void* dest, int64_t position, int64_t count) {
    const auto& file = *static_cast<const Target*>(f)->file;
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(file.size()) - position);
    if (n <= 0) return 0;
    std::memcpy(dest, file.data() + position, static_cast<size_t>(n));
    return n;
}
int64_t Size(const void* f) { return static_cast<int64_t>(static_cast<const Target*>(f)->file->size()); }
// Row r starts r * width * 4 bytes into pixels; Resize must have run first, because pixels is
// empty until then.
uint8_t* Row(void* f, int32_t row) {
    auto& t = *static_cast<Target*>(f);
    return t.pixels.data() + static_cast<size_t>(row) * t.width * 4;
}
// Reallocates a zeroed w * h * 4 buffer and records the row width that Row uses; it returns h.
int32_t Resize(void* f, int32_t w, int32_t h) {
    auto& t = *static_cast<Target*>(f);
    t.width = w;
    t.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    return h;
}

// The same Target serves as the file context and the pixel context; a load result of 1 counts as
// success, and convert picks mode 0 (decode plus conversion) or decode only.
void LayerMoviePicture(benchmark::State& state, bool convert) {
    Target t;
    t.file = &Clip(static_cast<int>(state.range(0)));
    VzMovie* m = vudoduzed_m_create();
    if (vudoduzed_m_load(m, &t, Read, Size, &t, Row, Resize, 0) != 1) {
        state.SkipWithError("clip does not load");
        return;
    }
    vudoduzed_m_setdecodemode(m, convert ? 0 : kVzDecodeOnly);
    // tick runs 0..23 and wraps, so successive iterations ask for successive pictures of the clip.
    int tick = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vudoduzed_m_decodeframe(m, tick));
        tick = (tick + 1) % kFrames;
    }
    vudoduzed_m_free(m);
}
void BM_TheoraDecodeOnly(benchmark::State& state) { LayerMoviePicture(state, false); }
void BM_TheoraDecodeToBgra(benchmark::State& state) { LayerMoviePicture(state, true); }
// The argument is the clip height read back through state.range(0), which gives names such as
// BM_TheoraDecodeOnly/720 that main's ratios refer to.
BENCHMARK(BM_TheoraDecodeOnly)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TheoraDecodeToBgra)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);

// The main-window movie's per-picture work: FFmpeg reads and decodes the file (here the 1080p
// Theora clip), and the graph converts each picture to BGRA as it does before presenting it.
void MainWindowMoviePicture(benchmark::State& state, bool convert) {
    // avformat_open_input takes a path, so the cached 1080p clip is written to a temporary file;
    // the inner scope destroys the ofstream, flushing and closing the file before FFmpeg opens it.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "qokari_movie_bench.ogv";
    {
        const std::vector<uint8_t>& clip = Clip(1080);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(clip.data()), clip.size());
    }
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("FFmpeg cannot open the clip");
        return;
    }
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar);
    // Decoding on one thread matches the one-core goal.
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    // The clip's packets, decoded in a loop (the decoder is flushed at the wrap).
    std::vector<AVPacket*> packets;
    AVPacket* pkt = av_packet_alloc();
    // Every packet of the video stream is read and cloned before timing starts, so file reading
    // and demuxing stay out of the measured loop.
    while (av_read_frame(format, pkt) >= 0) {
        if (pkt->stream_index == stream) packets.push_back(av_packet_clone(pkt));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> bgra;
    size_t next = 0;
    for (auto _ : state) {
        // After the last packet the decoder is flushed and the list restarts, so decoding picks up
        // again from the clip's first packet.
        if (next == packets.size()) {
            avcodec_flush_buffers(ctx);
            next = 0;
        }
        avcodec_send_packet(ctx, packets[next++]);
        // Drains every picture the decoder has ready after this packet; one packet may give none
        // or several.
        while (avcodec_receive_frame(ctx, frame) == 0) {
            if (convert) {
                // The cached context is reused while size and format stay the same; input and
                // output sizes are equal, so only the pixel format changes.
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                bgra.resize(static_cast<size_t>(frame->width) * frame->height * 4);
                uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
                // The BGRA buffer is one tightly packed plane with a stride of width * 4 bytes.
                int stride[4] = {frame->width * 4, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, stride);
            }
            // Releases the picture's buffers before the next receive reuses the frame.
            av_frame_unref(frame);
        }
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    for (AVPacket*& p : packets) av_packet_free(&p);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    // The temporary clip file is removed once FFmpeg has closed it.
    std::filesystem::remove(path);
}
void BM_MainMovieDecodeOnly(benchmark::State& state) { MainWindowMoviePicture(state, false); }
void BM_MainMovieDecodeToBgra(benchmark::State& state) { MainWindowMoviePicture(state, true); }
BENCHMARK(BM_MainMovieDecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainMovieDecodeToBgra)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each ratio is conversion plus decode over decode alone; the stated goal is at most 1.5.
    reporter.PrintRatio("layer movie 720p: decode+BGRA / decode", "BM_TheoraDecodeToBgra/720", "BM_TheoraDecodeOnly/720");
    reporter.PrintRatio("layer movie 1080p: decode+BGRA / decode", "BM_TheoraDecodeToBgra/1080",
                        "BM_TheoraDecodeOnly/1080");
    reporter.PrintRatio("main-window movie 1080p: decode+BGRA / decode", "BM_MainMovieDecodeToBgra",
                        "BM_MainMovieDecodeOnly");
    benchmark::Shutdown();
    return 0;
}
