// The player of the main-window movie: a graph that decodes a movie file, shows its pictures over
// the main window's client area (the backend presents them itself, since the game does not present
// while a movie plays) and plays its sound through the sound device. The engine drives it through
// this interface and hears of its end through a MovieGraphEvent posted to the owner window; the
// window procedure then drains the graph's events.
//
// Backends: FFmpeg's libraries (real) and a null graph for headless runs and tests, which ends a
// set time after it starts through the same event path.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/window_event.h"

class SoundDevice;

// Result codes of Play.
constexpr int kMovieGraphOk = 0;
constexpr int kMovieGraphNoGraph = -2;        // the graph cannot be made
constexpr int kMovieGraphNoControl = -3;
constexpr int kMovieGraphNoRenderer = -4;
constexpr int kMovieGraphRendererNotAdded = -5;
constexpr int kMovieGraphNoEvents = -10;
constexpr int kMovieGraphNoVideoWindow = -11;
constexpr int kMovieGraphNoAudio = -12;
constexpr int kMovieGraphCannotRender = -100;  // the file cannot be opened or decoded
constexpr int kMovieGraphNoNotify = -107;
constexpr int kMovieGraphCannotRun = -108;

struct MovieGraphRequest {
    PlatformWindow owner = 0;
    std::string hostPath;              // UTF-8 host path of the movie file
    int32_t x = 0, y = 0, width = 0, height = 0;  // the video rectangle in client pixels
    int32_t volumeHundredthsDb = 0;    // -10000..0
    bool mixingRenderer = true;        // kept for the record; both backends draw the same way
    SoundDevice* sound = nullptr;      // null: the movie plays without sound
};

class MovieGraph {
public:
    virtual ~MovieGraph() = default;
    // Builds the graph and starts it: kMovieGraphOk or a negative code above.
    virtual int Play(const MovieGraphRequest& request) = 0;
    // Stops playing; the graph stays built.
    virtual void Stop() = 0;
    // Tears the graph down (nothing when none is built).
    virtual void Release() = 0;
    // Reads every pending event: true when one of them is the end (completed or aborted), after
    // which the graph is released.
    virtual bool DrainEvents() = 0;
    // The video rectangle in client pixels: 0, or -1 without a graph.
    virtual int SetWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void SetVolume(int32_t hundredthsDb) = 0;
    // Called once a frame by the engine; the null graph ends its movie from here.
    virtual void Pump() {}
};

// What the null graph was asked, for tests.
struct NullMovieRecord {
    int plays = 0, stops = 0, releases = 0, rectChanges = 0, volumeChanges = 0;
    bool built = false, running = false;
    MovieGraphRequest last;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t volumeHundredthsDb = 0;
};

struct NullMovieOptions {
    uint32_t durationMs = 1000;         // the movie ends this long after Play (on the platform clock)
    int playResult = kMovieGraphOk;     // not ok: Play fails with it
};
void SetNullMovieOptions(const NullMovieOptions& options);
NullMovieRecord GetNullMovieRecord();
void ResetNullMovieRecord();

std::unique_ptr<MovieGraph> CreateNullMovieGraph();
// FFmpeg's graph; when headless, the null graph.
std::unique_ptr<MovieGraph> CreateMovieGraph();
// FFmpeg's graph whatever the backend choice.
std::unique_ptr<MovieGraph> CreateFfmpegMovieGraph();
