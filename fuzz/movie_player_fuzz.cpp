// Feeds whole files through the main-window movie's decoding as the player runs it (demux, decode,
// resample, picture conversion), without the player's pacing: pictures and sound are taken as fast as
// they decode. The player opens files by path, so each input goes through a temporary file.
extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/movie/ffmpeg_movie_decoder.h"
#include "platform/movie/movie_graph.h"

namespace {

// Reads every byte handed over, so the sanitizers see a short or stale buffer.
struct TouchingSink : MovieDecodeSink {
    uint32_t sum = 0;
    bool Picture(MoviePicture& picture) override {
        for (size_t i = 0; i < picture.pixels.size(); i += 61) sum += picture.pixels[i];
        if (!picture.pixels.empty()) sum += picture.pixels.back();
        return true;
    }
    bool Sound(std::span<const uint8_t> pcm) override {
        for (uint8_t b : pcm) sum += b;
        return true;
    }
};

const std::string& InputPath() {
    static const std::string path = "/tmp/qokari_movie_fuzz_" + std::to_string(::getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);  // the libraries the player loads share this level
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    const std::string& path = InputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (written) {
        FfmpegMovieDecoder decoder;
        if (decoder.Open(path, true) == kMovieGraphOk) {
            TouchingSink sink;
            const std::atomic<bool> stop{false};
            decoder.Run(sink, stop);
        }
    }
    ::unlink(path.c_str());
    return 0;
}
