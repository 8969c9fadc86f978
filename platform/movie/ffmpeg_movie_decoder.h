// The main-window movie's decoding on FFmpeg's libraries, apart from its pacing: demuxes a file,
// converts its pictures to BGRA and resamples its sound to 16-bit stereo, handing each to a sink as it
// comes. The player paces them on its clock; tests and the fuzz target take them as fast as they
// decode.
//
// What is held at once stays bounded whatever the file says: no side of a picture passes
// kMovieMaxSide (the decoders refuse larger pictures before allocating them and a picture with a
// longer side is skipped), at most two converted pictures exist (the one being filled and the one the
// sink holds), sound is resampled in pieces of at most about kMovieSoundPieceFrames, and the picture
// packets read ahead of the sound stay within kMovieReadAheadBytes and kMovieReadAheadPackets.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

constexpr int kMovieSoundRate = 44100;
constexpr int kMovieSoundChannels = 2;
constexpr uint32_t kMovieSoundBytesPerFrame = 4;  // 16-bit stereo
constexpr int kMovieSoundPieceFrames = 8192;
constexpr int kMovieMaxSide = 8192;
// A picture is decoded once the sound is decoded this far past it, unless more than the read-ahead
// limits of picture packets wait for that.
constexpr int64_t kMovieSoundLeadMs = 500;
constexpr size_t kMovieReadAheadBytes = 8u << 20;
constexpr size_t kMovieReadAheadPackets = 1024;

struct MoviePicture {
    std::vector<uint8_t> pixels;  // BGRA, rows of width x 4 bytes, top first
    int width = 0, height = 0;
    int64_t dueMs = 0;            // when it is shown, on the movie's clock
};

class MovieDecodeSink {
public:
    virtual ~MovieDecodeSink() = default;
    // A converted picture. The sink may swap the pixels with a buffer of its own; the decoder then
    // fills that buffer with the next picture. false stops decoding.
    virtual bool Picture(MoviePicture& picture) = 0;
    // 16-bit stereo PCM at kMovieSoundRate. false stops decoding.
    virtual bool Sound(std::span<const uint8_t> pcm) = 0;
};

struct FfmpegMovieState;

class FfmpegMovieDecoder {
public:
    FfmpegMovieDecoder();
    ~FfmpegMovieDecoder();
    FfmpegMovieDecoder(const FfmpegMovieDecoder&) = delete;
    FfmpegMovieDecoder& operator=(const FfmpegMovieDecoder&) = delete;

    // Opens the file and its decoders: kMovieGraphOk or kMovieGraphCannotRender. Without sound, Run
    // leaves the file's sound undecoded.
    int Open(const std::string& hostPath, bool withSound);
    bool HasSound() const;  // the file has sound that can be decoded
    // Decodes to the end of the file, then drains the decoders and the resampler. false when stopped
    // (by the flag or the sink) before the end.
    bool Run(MovieDecodeSink& sink, const std::atomic<bool>& stop);
    // Frees the file, the decoders and the converters (nothing when none is open).
    void Close();

private:
    std::unique_ptr<FfmpegMovieState> state_;
};
