// The main-window movie's FFmpeg graph on a headless window: it presents the movie's pictures over
// the owner's client area from Pump and, at the end, posts the graph event the window procedure
// drains. Runs on the real clock (the clip lasts one second).
#include "platform/movie/movie_graph.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/sound/sound_device.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_system.h"
#include "tests/platform/env_override.h"
#include "tests/support/theora_test_clip.h"
#include "tools/lib/ogg_vorbis_writer.h"
#include "tools/movie_fixtures/movie_fixture_writers.h"

namespace {
using namespace movie_test;

class FfmpegMovieGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessWindows();
        ASSERT_TRUE(InitWindowSystem());
        WindowEvent e;
        while (PollWindowEvent(&e)) {
        }
        WindowCreateParams params;
        params.client = {0, 0, 320, 240};
        window_ = CreatePlatformWindow(params);
        ASSERT_NE(window_, 0u);
        dir_ = std::filesystem::temp_directory_path() / ("qkmovie" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        ShutdownWindowSystem();
        ForceHeadless(false);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p.string();
    }
    MovieGraphRequest Request(const std::string& path) const {
        MovieGraphRequest r;
        r.owner = window_;
        r.hostPath = path;
        r.x = 10;
        r.y = 20;
        r.width = 200;
        r.height = 100;
        return r;
    }

    // Plays to the end on the real clock, pumping the graph and the device as frames would; false
    // when the end did not come.
    bool PlayToEnd(MovieGraph& graph, const MovieGraphRequest& request, SoundDevice* device) {
        if (graph.Play(request) != kMovieGraphOk) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            graph.Pump();
            if (device) device->nullOutput()->Pump();
            if (graph.DrainEvents()) return true;
        }
        return false;
    }

    PlatformWindow window_ = 0;
    std::filesystem::path dir_;
};

// Fixture files the build made with the codecs' own encoders.
std::string MovieFixture(const char* name) { return std::string(QOKARI_TEST_BINARY_DIR "/movie-fixtures/") + name; }

std::unique_ptr<SoundDevice> RealClockNullDevice() {
    SoundDeviceConfig config;
    config.backend = SoundBackendKind::Null;
    config.null.clockMs = [] { return TimeMs(); };
    std::unique_ptr<SoundDevice> device;
    EXPECT_EQ(CreateSoundDevice(config, device), DS_OK);
    return device;
}

// Seconds heard in a 48 kHz stereo recording: the 10 ms stretches whose peak is above a whisper. A
// stretch the mixer found empty (the movie thread late on a loaded machine) counts as silence, not as
// sound, so only what was played is measured.
double HeardSeconds(const std::vector<int16_t>& recording) {
    constexpr size_t kStretch = kSoundOutputRate / 100 * 2;
    size_t loud = 0;
    for (size_t start = 0; start < recording.size(); start += kStretch) {
        const size_t end = std::min(recording.size(), start + kStretch);
        for (size_t i = start; i < end; ++i)
            if (std::abs(static_cast<int>(recording[i])) > 1000) {
                ++loud;
                break;
            }
    }
    return static_cast<double>(loud) / 100;
}

TEST_F(FfmpegMovieGraphTest, PresentsPicturesAndPostsItsEnd) {
    const std::string path = Write("clip.ogv", ThreeColourClip(32, 32, 30, 1));
    std::unique_ptr<MovieGraph> graph = CreateFfmpegMovieGraph();
    ASSERT_EQ(graph->Play(Request(path)), kMovieGraphOk);
    EXPECT_FALSE(graph->DrainEvents());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool presented = false, posted = false;
    while (std::chrono::steady_clock::now() < deadline && !posted) {
        graph->Pump();
        const std::optional<HeadlessWindowRecord> rec = HeadlessWindow(window_);
        if (!presented && rec && rec->presentCount > 0) {
            presented = true;
            EXPECT_EQ(rec->pictureWidth, 32);
            EXPECT_EQ(rec->pictureHeight, 32);
            EXPECT_EQ(rec->presentDest, (ScreenRect{10, 20, 200, 100}));
            const uint8_t* top = &rec->picture[(4 * 32 + 16) * 4];
            const uint8_t* bottom = &rec->picture[(28 * 32 + 16) * 4];
            // A loaded machine may present a later picture first: any of the clip's colours.
            const uint32_t shown = 0xFF000000u | top[2] << 16 | top[1] << 8 | top[0];
            EXPECT_TRUE(std::any_of(std::begin(kClipColours), std::end(kClipColours),
                                    [&](uint32_t c) { return Near(shown, c, 24); }));
            EXPECT_TRUE(Near(0xFF000000u | bottom[2] << 16 | bottom[1] << 8 | bottom[0], kClipGrey, 24));
        }
        WindowEvent e;
        while (PollWindowEvent(&e))
            if (e.kind == WindowEventKind::MovieGraphEvent && e.window == window_) posted = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The end may be posted right after the last picture, before a pump showed it: the next frame's
    // pump does.
    graph->Pump();
    if (const std::optional<HeadlessWindowRecord> rec = HeadlessWindow(window_); rec && rec->presentCount > 0)
        presented = true;
    EXPECT_TRUE(presented);
    ASSERT_TRUE(posted);
    EXPECT_TRUE(graph->DrainEvents()) << "the end is reported once";
    EXPECT_FALSE(graph->DrainEvents());
    EXPECT_EQ(graph->SetWindowRect(0, 0, 1, 1), -1) << "released with its end";
}

// The movie's sound goes through the sound device at the movie volume: a sound-only movie (a tone in
// Ogg Vorbis) on the null device, whose mixer follows the real clock.
TEST_F(FfmpegMovieGraphTest, SoundPlaysThroughTheSoundDeviceAtTheMovieVolume) {
    constexpr int kRate = 22050;
    std::vector<int16_t> tone(static_cast<size_t>(kRate) * 2 * 6 / 10);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 440.0 * static_cast<double>(i / 2) / kRate));
    const std::string path = Write("tone.ogg", EncodeOggVorbis(tone, 2, kRate, 0.3f));
    auto peakWith = [&](int32_t volume) {
        SoundDeviceConfig config;
        config.backend = SoundBackendKind::Null;
        config.null.clockMs = [] { return TimeMs(); };
        std::unique_ptr<SoundDevice> device;
        EXPECT_EQ(CreateSoundDevice(config, device), DS_OK);
        std::unique_ptr<MovieGraph> graph = CreateFfmpegMovieGraph();
        MovieGraphRequest r = Request(path);
        r.sound = device.get();
        r.volumeHundredthsDb = volume;
        EXPECT_EQ(graph->Play(r), kMovieGraphOk);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ended = graph->DrainEvents();
        }
        EXPECT_TRUE(ended);
        device->nullOutput()->Pump();
        int peak = 0;
        for (int16_t v : device->nullOutput()->Recording()) peak = std::max(peak, std::abs(static_cast<int>(v)));
        return peak;
    };
    const int full = peakWith(0);
    const int quieter = peakWith(-1204);  // volume 128
    EXPECT_GT(full, 4000);
    EXPECT_GT(quieter, full / 4 - 500);
    EXPECT_LT(quieter, full / 4 + 500) << "-12.04 dB is a quarter of the amplitude";
}

// Sound whose layout, sample format or rate changes in the middle is heard whole: a mono frame after
// stereo ones (which has no second plane) and frames at half the rate (which played an octave high
// and in half the time).
TEST_F(FfmpegMovieGraphTest, SoundThatChangesItsLayoutOrRateMidStreamIsHeardWhole) {
    const struct {
        const char* file;
        double seconds;
    } cases[] = {
        {"stereo_to_mono.mpg", 1.5},  // MPEG-1 pictures, MP2 sound turning mono after a second
        {"stereo_to_mono.mp3", 0.6},
        {"rate_change.mp3", kFixtureRateChangeSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<SoundDevice> device = RealClockNullDevice();
        std::unique_ptr<MovieGraph> graph = CreateFfmpegMovieGraph();
        MovieGraphRequest r = Request(MovieFixture(c.file));
        r.sound = device.get();
        ASSERT_TRUE(PlayToEnd(*graph, r, device.get()));
        EXPECT_NEAR(HeardSeconds(device->nullOutput()->Recording()), c.seconds, 0.12);
    }
}

// The number a picture of numbered_pictures.mpg shows.
int PictureNumber(const HeadlessWindowRecord& rec) {
    int number = 0;
    for (int b = 0; b < kFixtureNumberBits; ++b) {
        const size_t at = (static_cast<size_t>(kFixtureNumberBitY) * rec.pictureWidth + FixtureNumberBitX(b)) * 4;
        if (at + 1 < rec.picture.size() && rec.picture[at + 1] > 128) number |= 1 << b;
    }
    return number;
}

// The left channel's level (0..1) of each frame SDL's disk driver wrote.
std::vector<float> DiskDriverLevels(const std::string& path, SoundSampleKind kind) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t sampleBytes = kind == SoundSampleKind::F32 ? 4 : 2;
    std::vector<float> levels;
    for (size_t i = 0; i + 2 * sampleBytes <= raw.size(); i += 2 * sampleBytes) {
        if (kind == SoundSampleKind::F32) {
            float v;
            std::memcpy(&v, raw.data() + i, 4);
            levels.push_back(std::fabs(v));
        } else {
            levels.push_back(std::fabs(static_cast<int16_t>(raw[i] | raw[i + 1] << 8) / 32768.0f));
        }
    }
    return levels;
}

// An MPEG program stream whose muxer puts each picture's sound most of a second after it in the file,
// played through a real output (SDL's disk driver, at a sound card's pace, writing what it plays to a
// file): the sound is heard from the first picture to its end without a gap, and the picture shown is
// never ahead of the sound heard. Each picture is judged on what the driver had written when it was
// first seen, so a loaded machine that runs the movie late changes nothing.
TEST_F(FfmpegMovieGraphTest, MpegSoundIsHeardFromTheFirstPictureWithoutAGapAndKeepsToThePictures) {
    const std::string raw = (dir_ / "heard.raw").string();
    std::unique_ptr<SoundDevice> device;
    {
        EnvOverride driver("SDL_AUDIODRIVER", "disk");
        EnvOverride file("SDL_DISKAUDIOFILE", raw.c_str());
        EnvOverride delay("SDL_DISKAUDIODELAY", nullptr);
        SoundDeviceConfig config;
        config.backend = SoundBackendKind::Sdl;
        ASSERT_EQ(CreateSoundDevice(config, device), DS_OK);
    }
    const SoundSampleKind kind = device->outputSampleKind();
    const uintmax_t frameBytes = kind == SoundSampleKind::F32 ? 8 : 4;
    std::unique_ptr<MovieGraph> graph = CreateFfmpegMovieGraph();
    MovieGraphRequest request = Request(MovieFixture("numbered_pictures.mpg"));
    request.sound = device.get();
    ASSERT_EQ(graph->Play(request), kMovieGraphOk);
    struct Seen {
        int picture;
        int64_t written;  // output frames in the driver's file by then
    };
    std::vector<Seen> seen;
    int presents = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        graph->Pump();
        if (const std::optional<HeadlessWindowRecord> rec = HeadlessWindow(window_); rec && rec->presentCount != presents) {
            presents = rec->presentCount;
            std::error_code error;
            const uintmax_t bytes = std::filesystem::file_size(raw, error);
            seen.push_back({PictureNumber(*rec), error ? 0 : static_cast<int64_t>(bytes / frameBytes)});
        }
        ended = graph->DrainEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(ended);
    graph.reset();
    device.reset();  // closes the driver's file
    const std::vector<float> levels = DiskDriverLevels(raw, kind);

    constexpr float kSilence = 0.01f;  // the tone peaks at 0.27
    constexpr int64_t kGapFrames = kSoundOutputRate / 200;  // 5 ms
    const auto first = std::find_if(levels.begin(), levels.end(), [](float v) { return v > kSilence; });
    ASSERT_NE(first, levels.end()) << "no sound was heard";
    const auto last = std::find_if(levels.rbegin(), levels.rend(), [](float v) { return v > kSilence; }).base();
    std::vector<std::string> gaps;
    for (auto it = first; it != last;) {
        const auto loud = std::find_if(it, last, [](float v) { return v > kSilence; });
        if (loud - it >= kGapFrames)
            gaps.push_back(std::to_string((it - first) * 1000 / kSoundOutputRate) + " ms +" +
                           std::to_string((loud - it) * 1000 / kSoundOutputRate));
        it = std::find_if(loud, last, [](float v) { return v <= kSilence; });
    }
    EXPECT_TRUE(gaps.empty()) << "silences within the sound: " << ::testing::PrintToString(gaps);
    const double movieSeconds = static_cast<double>(kFixtureNumberedPictures) / kFixtureNumberedFps;
    EXPECT_NEAR(static_cast<double>(last - first) / kSoundOutputRate, movieSeconds, 0.1) << "seconds from the first sound to the last";

    // Where the sound stood (ms of the movie heard) when each picture was first seen, against that
    // picture's time: never more than two pictures' time behind it, and as a rule no further ahead.
    const int64_t firstFrame = first - levels.begin();
    constexpr int64_t kPictureMs = 1000 / kFixtureNumberedFps;
    std::vector<int64_t> leads;
    std::vector<std::string> early;
    for (const Seen& s : seen) {
        const int64_t heardMs = (s.written - firstFrame) * 1000 / static_cast<int64_t>(kSoundOutputRate);
        const int64_t lead = heardMs - s.picture * kPictureMs;
        if (lead < -2 * kPictureMs) early.push_back("picture " + std::to_string(s.picture) + " at " + std::to_string(heardMs) + " ms");
        leads.push_back(lead);
    }
    EXPECT_TRUE(early.empty()) << "pictures shown ahead of the sound: " << ::testing::PrintToString(early);
    ASSERT_GE(leads.size(), 10u) << "too few pictures were seen";
    std::nth_element(leads.begin(), leads.begin() + leads.size() / 2, leads.end());
    EXPECT_LE(leads[leads.size() / 2], 2 * kPictureMs) << "the median lead of the sound over the pictures, ms";
}

// No picture beyond 8192 pixels a side is shown or decoded: an MJPEG movie of small pictures with a
// wide one among them and a 9000 x 9000 one at the end keeps showing its last small picture, and
// playing it holds no more memory than the small pictures need.
TEST_F(FfmpegMovieGraphTest, PicturesBeyondTheSizeLimitAreSkippedWithoutBeingDecoded) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    std::unique_ptr<MovieGraph> graph = CreateFfmpegMovieGraph();
    ASSERT_TRUE(PlayToEnd(*graph, Request(MovieFixture("oversize_frames.avi")), nullptr));
    graph->Pump();
    const std::optional<HeadlessWindowRecord> rec = HeadlessWindow(window_);
    ASSERT_TRUE(rec);
    EXPECT_GT(rec->presentCount, 0);
    EXPECT_EQ(rec->pictureWidth, kFixtureSmallWidth);
    EXPECT_EQ(rec->pictureHeight, kFixtureSmallHeight);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // The large picture alone would take 120 MB decoded and 320 MB in BGRA.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "peak resident kB grew by";
}

TEST_F(FfmpegMovieGraphTest, FilesThatCannotBeRenderedAndAnEarlyRelease) {
    std::unique_ptr<MovieGraph> graph = CreateFfmpegMovieGraph();
    EXPECT_EQ(graph->Play(Request((dir_ / "missing.ogv").string())), kMovieGraphCannotRender);
    EXPECT_EQ(graph->Play(Request(Write("junk.avi", std::vector<uint8_t>(5000, 0x33)))), kMovieGraphCannotRender);
    const std::string path = Write("clip.ogv", ThreeColourClip(32, 32, 30, 3));
    ASSERT_EQ(graph->Play(Request(path)), kMovieGraphOk);
    EXPECT_EQ(graph->SetWindowRect(1, 2, 3, 4), 0);
    graph->Stop();
    graph->Release();  // joins the decoding thread at once
    EXPECT_FALSE(graph->DrainEvents());
    WindowEvent e;
    while (PollWindowEvent(&e)) EXPECT_NE(e.kind, WindowEventKind::MovieGraphEvent);
}

}  // namespace
