// The main-window movie's decoding without its pacing, on fixture files the build made: every picture
// and every sample the player would get, as fast as they decode.
#include "platform/movie/ffmpeg_movie_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/movie/movie_graph.h"
#include "tools/movie_fixtures/movie_fixture_writers.h"

namespace {

std::string MovieFixture(const char* name) { return std::string(QOKARI_TEST_BINARY_DIR "/movie-fixtures/") + name; }

struct Collected : MovieDecodeSink {
    std::vector<std::pair<int, int>> pictures;  // width, height
    std::vector<int16_t> sound;                 // interleaved stereo at kMovieSoundRate
    bool Picture(MoviePicture& picture) override {
        pictures.emplace_back(picture.width, picture.height);
        EXPECT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) * picture.height * 4);
        return true;
    }
    bool Sound(std::span<const uint8_t> pcm) override {
        const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
        sound.insert(sound.end(), s, s + pcm.size() / 2);
        return true;
    }
};

Collected DecodeWhole(const char* file) {
    Collected out;
    FfmpegMovieDecoder decoder;
    EXPECT_EQ(decoder.Open(MovieFixture(file), true), kMovieGraphOk);
    const std::atomic<bool> stop{false};
    EXPECT_TRUE(decoder.Run(out, stop));
    return out;
}

// Upward zero crossings per second of one channel over [from, to) seconds.
double Pitch(const std::vector<int16_t>& stereo, int channel, double from, double to) {
    const size_t a = static_cast<size_t>(from * kMovieSoundRate), b = static_cast<size_t>(to * kMovieSoundRate);
    int crossings = 0;
    for (size_t i = a + 1; i < b && i * 2 + channel < stereo.size(); ++i)
        if (stereo[(i - 1) * 2 + channel] < 0 && stereo[i * 2 + channel] >= 0) ++crossings;
    return crossings / (to - from);
}

// Sound that changes its layout or rate in the middle keeps its length and pitch on both channels.
TEST(FfmpegMovieDecoderTest, SoundKeepsItsLengthAndPitchAcrossLayoutAndRateChanges) {
    const struct {
        const char* file;
        double seconds;
    } cases[] = {
        {"stereo_to_mono.mpg", 1.5},
        {"stereo_to_mono.mp3", 0.6},
        {"rate_change.mp3", kFixtureRateChangeSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Collected got = DecodeWhole(c.file);
        const double seconds = static_cast<double>(got.sound.size()) / 2 / kMovieSoundRate;
        EXPECT_NEAR(seconds, c.seconds, 0.15);  // with the encoders' padding
        for (int channel : {0, 1}) {
            EXPECT_NEAR(Pitch(got.sound, channel, seconds * 0.1, seconds * 0.4), kFixtureToneHz, 15);
            EXPECT_NEAR(Pitch(got.sound, channel, seconds * 0.65, seconds * 0.9), kFixtureToneHz, 15);
        }
    }
}

// A picture with a side beyond 8192 is skipped and the movie goes on: every small picture comes
// through, none other does.
TEST(FfmpegMovieDecoderTest, PicturesBeyondTheSizeLimitAreSkipped) {
    const Collected got = DecodeWhole("oversize_frames.avi");
    EXPECT_EQ(got.pictures.size(), static_cast<size_t>(kFixtureSmallPictures));
    for (const auto& [w, h] : got.pictures) {
        EXPECT_EQ(w, kFixtureSmallWidth);
        EXPECT_EQ(h, kFixtureSmallHeight);
    }
}

}  // namespace
