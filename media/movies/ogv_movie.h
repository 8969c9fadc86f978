// The layer movie (commands 73 to 75): an Ogg Theora file decoded by VudoduZed (platform/movie) into
// the pixels of a layer, one picture per 1/30 s tick, stepped once a frame by the frame loop. One
// layer movie plays at a time. The target layer is kept by its tree path and found again each frame,
// so a layer released while the movie plays stops the movie instead of being written after it is gone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/movie/vudoduzed.h"

struct ObjectNode;

constexpr int kSlotOgvPlay = 73;
constexpr int kSlotOgvStop = 74;
constexpr int kSlotOgvInfo = 75;
constexpr int64_t kOgvTicksPerSecond = 30;

struct OgvMovie {
    std::string targetPath;   // full layer-tree path; empty: no target
    bool targetGroup = false;
    VudoduZedApi api;
    VzMovie* decoder = nullptr;
    VzWave* wave = nullptr;
    std::vector<uint8_t> file;  // the whole movie file
    int32_t frame = 0;
    uint32_t startMs = 0;
    int32_t totalFrames = 0;
    uint8_t playing = 0;
    int32_t frameWidth = 0, frameHeight = 0;  // OGV_SX, OGV_SY
    std::vector<uint8_t> frameBuffer;
    std::vector<uint8_t*> rows;
};
extern OgvMovie g_OgvMovie;

int CmdOgvPlay();
int CmdOgvStop();
int CmdOgvInfo();
void RegisterOgvCommands();

// 0, or -1 (module, file or decoder failure; nothing stays open then).
int OpenOgvMovie(std::string_view path);
// Frees the decoders, the frame buffer and the file and unloads the module.
void CloseOgvMovie();
// 0; -1 when the buffer cannot be made.
int ResizeOgvFrameBuffer(int32_t width, int32_t height);
// Decodes the current frame and copies it into the node's picture, clipped to the picture.
void UpdateMovieLayer(ObjectNode* node);
// Once a frame while the movie plays: shows the frame of the time passed, or ends the movie.
void StepOgvMovie();
// Stops the movie as at its end (also at shut-down).
void StopOgvMovie();
