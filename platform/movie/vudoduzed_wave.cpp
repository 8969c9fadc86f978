// The wave decoder of VudoduZed, the module's binding table and the picture conversion. Layer movies
// play without sound: the wave decoder only reads the Vorbis identification header (channels, rate)
// and is never asked for samples.
#include <ogg/ogg.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/movie/vudoduzed.h"

struct VzWave {
    bool loaded = false;
    int32_t channels = 0;
    int32_t rate = 0;
};

namespace {

std::atomic<bool> g_LoadFails{false};

constexpr size_t kVorbisIdBytes = 30;
constexpr int64_t kScanLimit = 1 << 20;  // the identification header sits in the first pages

uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The first beginning-of-stream packet that is a Vorbis identification header.
bool FindVorbisId(VzWave& w, const void* file, VzReadCallback read, VzSizeCallback size) {
    if (!read || !size) return false;
    const int64_t total = std::min<int64_t>(size(file), kScanLimit);
    if (total <= 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(total));
    const int64_t got = std::clamp<int64_t>(read(file, bytes.data(), 0, total), 0, total);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(got));
    bool found = false;
    if (buffer) {
        std::memcpy(buffer, bytes.data(), static_cast<size_t>(got));
        ogg_sync_wrote(&sync, static_cast<long>(got));
        ogg_page page;
        int r;
        while (!found && (r = ogg_sync_pageout(&sync, &page)) != 0) {
            if (r < 0 || !ogg_page_bos(&page)) continue;
            ogg_stream_state stream;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            ogg_stream_pagein(&stream, &page);
            ogg_packet op;
            if (ogg_stream_packetout(&stream, &op) == 1 && op.bytes >= static_cast<long>(kVorbisIdBytes) &&
                op.packet[0] == 1 && std::memcmp(op.packet + 1, "vorbis", 6) == 0) {
                w.channels = op.packet[11];
                w.rate = static_cast<int32_t>(std::min<uint32_t>(Le32(op.packet + 12), INT32_MAX));
                found = w.channels > 0 && w.rate > 0;
            }
            ogg_stream_clear(&stream);
        }
    }
    ogg_sync_clear(&sync);
    return found;
}

}  // namespace

VzWave* vudoduzed_w_create() { return new (std::nothrow) VzWave(); }
void vudoduzed_w_free(VzWave* wave) { delete wave; }
int32_t vudoduzed_w_init(VzWave* wave) {
    if (!wave) return 0;
    *wave = VzWave{};
    return 1;
}
int32_t vudoduzed_w_load(VzWave* wave, const void* file, VzReadCallback read, VzSizeCallback size) {
    if (!wave) return 0;
    *wave = VzWave{};
    wave->loaded = FindVorbisId(*wave, file, read, size);
    return wave->loaded ? 1 : 0;
}
int32_t vudoduzed_w_exists(VzWave* wave) { return wave && wave->loaded ? 1 : 0; }
int32_t vudoduzed_w_decodesample(VzWave*, int16_t*, int32_t) { return 0; }
int32_t vudoduzed_w_nowsample(VzWave*) { return 0; }
int32_t vudoduzed_w_totalsample(VzWave*) { return 0; }
int32_t vudoduzed_w_totaltime(VzWave*) { return 0; }
int32_t vudoduzed_w_info(VzWave* wave, VzWaveInfo* info) {
    if (!wave || !wave->loaded || !info) return 0;
    info->channels = wave->channels;
    info->rate = wave->rate;
    return 1;
}
const char* vudoduzed_w_comment(VzWave*, int32_t) { return nullptr; }

bool LoadVudoduZed(VudoduZedApi& api) {
    api = VudoduZedApi{};
    if (g_LoadFails.load()) return false;
    api.m_create = vudoduzed_m_create;
    api.m_free = vudoduzed_m_free;
    api.m_init = vudoduzed_m_init;
    api.m_load = vudoduzed_m_load;
    api.m_exists = vudoduzed_m_exists;
    api.m_decodeframe = vudoduzed_m_decodeframe;
    api.m_setvrevers = vudoduzed_m_setvrevers;
    api.m_setdecodemode = vudoduzed_m_setdecodemode;
    api.m_nowframe = vudoduzed_m_nowframe;
    api.m_totalframe = vudoduzed_m_totalframe;
    api.m_totaltime = vudoduzed_m_totaltime;
    api.m_info = vudoduzed_m_info;
    api.m_comment = vudoduzed_m_comment;
    api.w_create = vudoduzed_w_create;
    api.w_free = vudoduzed_w_free;
    api.w_init = vudoduzed_w_init;
    api.w_load = vudoduzed_w_load;
    api.w_exists = vudoduzed_w_exists;
    api.w_decodesample = vudoduzed_w_decodesample;
    api.w_nowsample = vudoduzed_w_nowsample;
    api.w_totalsample = vudoduzed_w_totalsample;
    api.w_totaltime = vudoduzed_w_totaltime;
    api.w_info = vudoduzed_w_info;
    api.w_comment = vudoduzed_w_comment;
    api.loaded = true;
    return true;
}

void UnloadVudoduZed(VudoduZedApi& api) { api = VudoduZedApi{}; }
void SetVudoduZedLoadFails(bool fails) { g_LoadFails.store(fails); }

namespace {

constexpr int32_t kYScale = 76309;
constexpr int32_t kRFromCr = 104597;
constexpr int32_t kGFromCb = 25675;
constexpr int32_t kGFromCr = 53279;
constexpr int32_t kBFromCb = 132201;

inline uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

void ConvertYCbCrRowToBgra(const YCbCrPlane planes[3], int xShift, int yShift, int32_t picX, int32_t picY,
                           int32_t row, int32_t width, uint8_t* out) {
    // The chroma of the row, widened to one sample per pixel first, so the per-pixel loop is plain
    // arithmetic the compiler can vectorise.
    thread_local std::vector<uint8_t> cb, cr;
    if (cb.size() < static_cast<size_t>(width)) {
        cb.resize(static_cast<size_t>(width));
        cr.resize(static_cast<size_t>(width));
    }
    const int64_t ly = static_cast<int64_t>(picY) + row;
    const int64_t cy = ly >> yShift;
    const uint8_t* yRow = planes[0].data + ly * planes[0].stride + picX;
    const uint8_t* cbRow = planes[1].data + cy * planes[1].stride;
    const uint8_t* crRow = planes[2].data + cy * planes[2].stride;
    if (xShift == 0) {
        std::memcpy(cb.data(), cbRow + picX, static_cast<size_t>(width));
        std::memcpy(cr.data(), crRow + picX, static_cast<size_t>(width));
    } else {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t cx = (picX + x) >> 1;
            cb[static_cast<size_t>(x)] = cbRow[cx];
            cr[static_cast<size_t>(x)] = crRow[cx];
        }
    }
    const uint8_t* u = cb.data();
    const uint8_t* v = cr.data();
    for (int32_t x = 0; x < width; ++x) {
        const int32_t c = (yRow[x] - 16) * kYScale + 32768;
        const int32_t d = u[x] - 128;
        const int32_t e = v[x] - 128;
        out[4 * x + 0] = Clamp8((c + kBFromCb * d) >> 16);
        out[4 * x + 1] = Clamp8((c - kGFromCb * d - kGFromCr * e) >> 16);
        out[4 * x + 2] = Clamp8((c + kRFromCr * e) >> 16);
        out[4 * x + 3] = 255;
    }
}
