// VudoduZed: the movie library that layer movies call: an Ogg Theora decoder (the "m" entries) and
// a wave decoder (the "w" entries) over files that the caller keeps in memory and hands out through
// read and size callbacks. The decoder writes each new picture as BGRA rows (alpha 255) into rows
// that the caller's row callback hands out, after telling the caller its size through the resize
// callback.
//
// Frames are ticks of 1/30 s: tick t shows the picture that is on screen t/30 s into the movie, so a
// 30 fps file has one tick per picture and other rates play at their true speed.
//
// The library is built into the program; LoadVudoduZed binds its 24 entries into a table, as the
// engine expects of a loaded module, and can be made to fail for tests.
#pragma once
#include <cstdint>

struct VzMovie;
struct VzWave;

// Copies up to count bytes at position of the caller's file into dest; returns the bytes copied.
using VzReadCallback = int64_t (*)(const void* file, void* dest, int64_t position, int64_t count);
// The caller's file size.
using VzSizeCallback = int64_t (*)(const void* file);
// The start of row `row` (width x 4 bytes) of the caller's frame buffer.
using VzRowCallback = uint8_t* (*)(void* frameBuffer, int32_t row);
// The picture is width x height: the caller makes its frame buffer that size; returns the height,
// or a negative value when it cannot (the picture is then not written).
using VzResizeCallback = int32_t (*)(void* frameBuffer, int32_t width, int32_t height);

constexpr int32_t kVzMaxSide = 8192;  // pictures wider or higher are refused at load

struct VzMovieInfo {
    int32_t width = 0, height = 0;       // the picture region
    int32_t fpsNumerator = 0, fpsDenominator = 0;
    int32_t pictures = 0;                // pictures in the stream
};

struct VzWaveInfo {
    int32_t channels = 0;
    int32_t rate = 0;
};

// ---- The movie decoder ----
VzMovie* vudoduzed_m_create();
void vudoduzed_m_free(VzMovie* movie);
// Back to the state after create (drops the loaded stream). 1.
int32_t vudoduzed_m_init(VzMovie* movie);
// Reads the whole file through read/size and finds its first Theora stream. 1 on success, 0 when
// the bytes hold no usable Theora stream. flags: reserved, 0.
int32_t vudoduzed_m_load(VzMovie* movie, const void* file, VzReadCallback read, VzSizeCallback size,
                         void* frameBuffer, VzRowCallback row, VzResizeCallback resize, int32_t flags);
// 1 when a stream is loaded.
int32_t vudoduzed_m_exists(VzMovie* movie);
// Decodes up to the picture of tick `frame` and writes it: 1 when a new picture was written, 0 when
// the picture of that tick is the one written last, -1 on failure (nothing written).
int32_t vudoduzed_m_decodeframe(VzMovie* movie, int32_t frame);
// 1 (the default): row 0 is the top of the picture; 0: row 0 is the bottom (bitmap order).
void vudoduzed_m_setvrevers(VzMovie* movie, int32_t topDown);
// 0 (the default): decoded pictures are written out; kVzDecodeOnly: pictures are decoded but not
// converted or written (to measure the decoder alone).
constexpr int32_t kVzDecodeOnly = 1;
void vudoduzed_m_setdecodemode(VzMovie* movie, int32_t mode);
// The tick last written, -1 before the first.
int32_t vudoduzed_m_nowframe(VzMovie* movie);
// Ticks in the movie: ceil(pictures x 30 / fps).
int32_t vudoduzed_m_totalframe(VzMovie* movie);
// Length in milliseconds.
int32_t vudoduzed_m_totaltime(VzMovie* movie);
// 1 and info filled when a stream is loaded, else 0.
int32_t vudoduzed_m_info(VzMovie* movie, VzMovieInfo* info);
// Comment `index` of the stream's header ("TAG=value"), or null.
const char* vudoduzed_m_comment(VzMovie* movie, int32_t index);

// ---- The wave decoder: finds a Vorbis stream's identification; never produces samples ----
VzWave* vudoduzed_w_create();
void vudoduzed_w_free(VzWave* wave);
int32_t vudoduzed_w_init(VzWave* wave);
// 1 when the file holds a Vorbis stream, else 0.
int32_t vudoduzed_w_load(VzWave* wave, const void* file, VzReadCallback read, VzSizeCallback size);
int32_t vudoduzed_w_exists(VzWave* wave);
// Writes no samples: 0.
int32_t vudoduzed_w_decodesample(VzWave* wave, int16_t* dest, int32_t samples);
int32_t vudoduzed_w_nowsample(VzWave* wave);
int32_t vudoduzed_w_totalsample(VzWave* wave);
int32_t vudoduzed_w_totaltime(VzWave* wave);
int32_t vudoduzed_w_info(VzWave* wave, VzWaveInfo* info);
const char* vudoduzed_w_comment(VzWave* wave, int32_t index);

// The 24 entries as bound by LoadVudoduZed, in its order.
struct VudoduZedApi {
    VzMovie* (*m_create)() = nullptr;
    void (*m_free)(VzMovie*) = nullptr;
    int32_t (*m_init)(VzMovie*) = nullptr;
    int32_t (*m_load)(VzMovie*, const void*, VzReadCallback, VzSizeCallback, void*, VzRowCallback,
                      VzResizeCallback, int32_t) = nullptr;
    int32_t (*m_exists)(VzMovie*) = nullptr;
    int32_t (*m_decodeframe)(VzMovie*, int32_t) = nullptr;
    void (*m_setvrevers)(VzMovie*, int32_t) = nullptr;
    void (*m_setdecodemode)(VzMovie*, int32_t) = nullptr;
    int32_t (*m_nowframe)(VzMovie*) = nullptr;
    int32_t (*m_totalframe)(VzMovie*) = nullptr;
    int32_t (*m_totaltime)(VzMovie*) = nullptr;
    int32_t (*m_info)(VzMovie*, VzMovieInfo*) = nullptr;
    const char* (*m_comment)(VzMovie*, int32_t) = nullptr;
    VzWave* (*w_create)() = nullptr;
    void (*w_free)(VzWave*) = nullptr;
    int32_t (*w_init)(VzWave*) = nullptr;
    int32_t (*w_load)(VzWave*, const void*, VzReadCallback, VzSizeCallback) = nullptr;
    int32_t (*w_exists)(VzWave*) = nullptr;
    int32_t (*w_decodesample)(VzWave*, int16_t*, int32_t) = nullptr;
    int32_t (*w_nowsample)(VzWave*) = nullptr;
    int32_t (*w_totalsample)(VzWave*) = nullptr;
    int32_t (*w_totaltime)(VzWave*) = nullptr;
    int32_t (*w_info)(VzWave*, VzWaveInfo*) = nullptr;
    const char* (*w_comment)(VzWave*, int32_t) = nullptr;
    bool loaded = false;
};

// Fills api with the 24 entries: true; false (api cleared) while loading is made to fail.
bool LoadVudoduZed(VudoduZedApi& api);
void UnloadVudoduZed(VudoduZedApi& api);
// Tests: make LoadVudoduZed fail (as a missing module does) or succeed again.
void SetVudoduZedLoadFails(bool fails);

// BGRA (alpha 255) of a picture region of 8-bit Y'CbCr planes, BT.601 studio range:
//   c = Y - 16, d = Cb - 128, e = Cr - 128
//   R = clamp((9539 c + 13075 e + 4096) >> 13)
//   G = clamp((9539 c - 3209 d - 6660 e + 4096) >> 13)
//   B = clamp((9539 c + 16525 d + 4096) >> 13)
// Chroma planes are subsampled by 2 across when xShift is 1 and by 2 down when yShift is 1.
struct YCbCrPlane {
    const uint8_t* data = nullptr;
    int64_t stride = 0;
};
void ConvertYCbCrRowToBgra(const YCbCrPlane planes[3], int xShift, int yShift, int32_t picX, int32_t picY,
                           int32_t row, int32_t width, uint8_t* out);
