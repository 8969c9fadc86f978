// The main-window movie (commands 70 to 72): one movie at a time plays over the main window's
// picture through a MovieGraph (platform/movie). While it plays the frame loop neither composes nor
// presents (DrawingAllowed). The rectangle is kept in window 0's logical coordinates and scaled to
// the presented picture when the movie starts.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/movie/movie_graph.h"

constexpr int kSlotMoviePlay = 70;
constexpr int kSlotMovieClose = 71;
constexpr int kSlotMovieInfo = 72;
constexpr size_t kMoviePathBytes = 1040;
constexpr int32_t kMovieVolumeFull = 256;

struct SystemMovie {
    uint8_t playing = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;  // also the layer movie's width and height values
    int32_t volume = kMovieVolumeFull;
    std::string path;          // Shift-JIS, lower-cased, "\" separators; at most kMoviePathBytes - 1
    uint8_t backEnd = 1;
    uint8_t mixingRenderer = 1;  // 0 when the engine settings' first value is 0
};
extern SystemMovie g_SystemMovie;

int CmdMoviePlay();
int CmdMovieClose();
int CmdMovieInfo();
// Registers 70 to 72 (the script machine binds 76, which only fetches its arguments).
void RegisterMovieCommands();

// The graph the movie plays on; made on first use (CreateMovieGraph) unless a test installed one.
void SetMovieGraph(std::unique_ptr<MovieGraph> graph);
MovieGraph* CurrentMovieGraph();

// 1 when the movie ended (the graph is then released), else 0.
int PollMovieGraphEvents();
void ReleaseMovieGraph();
void StopMovieGraph();
// 0, or -1 without a graph.
int SetMovieWindowRect(int32_t x, int32_t y, int32_t width, int32_t height);
void SetMovieGraphVolume(int32_t volume);
// Level 0..256 to 1/100 dB: 0 gives -10000, else round(4000 log10(level / 256)) in [-10000, 0].
int32_t MovieVolumeHundredthsDb(int64_t volume);

// What the window procedure reports: the graph's event (drained here; its end clears the playing
// flag) or, for layerMovie, a notification whose code 1 means the movie ended.
void OnMovieWindowEvent(bool layerMovie, int code);
// The main window's picture moved or changed size: the movie's rectangle follows it.
void MoveMovieWindow();
// Installs OnMovieWindowEvent and the child windows' rescale (movie and Flash) as the window
// procedure's hooks, keeping the other hooks.
void InstallMovieWindowHook();

// The frame loop draws unless a movie plays in the main window.
bool MovieAllowsDrawing();
// Once a frame: lets the graph do its timed work.
void PumpMovieGraph();
// Shut-down: releases the graph and forgets the movie's state.
void CloseSystemMovie();

// MPEG kind of a file named relative to the game folder: 0 cannot be opened, 1 MPEG-1 system stream,
// 2 MPEG-2 program stream, 255 anything else (also fewer than 5 bytes).
int64_t MpegKindOfFile(std::string_view name);
// From the first bytes of a file.
int64_t MpegKindOfBytes(const uint8_t* bytes, size_t size);
// A script path as the movie commands keep it: ASCII lower-cased, "/" as "\" (second bytes of
// double-byte characters untouched).
std::string MoviePathForm(std::string_view path);
// The rectangle in client pixels of the main window for a logical rectangle.
struct MovieRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const MovieRect&) const = default;
};
MovieRect ScaleMovieRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t offsetX, int32_t offsetY,
                         int32_t drawWidth, int32_t drawHeight, int32_t logicalWidth, int32_t logicalHeight);
