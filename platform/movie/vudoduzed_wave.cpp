// The wave decoder of VudoduZed. Layer movies play without sound: the wave decoder only reads the
// Vorbis identification header (channels, rate) and is never asked for samples.
#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/movie/vudoduzed.h"

// Only the identification header's channel count and rate are kept.
struct VzWave {
    bool loaded = false;
    int32_t channels = 0;
    int32_t rate = 0;
};

namespace {

// The identification header is at least 30 bytes long; the channel count sits at byte 11 and the
// rate at bytes 12 to 15.
constexpr size_t kVorbisIdBytes = 30;
constexpr int64_t kScanLimit = 1 << 20;  // the identification header sits in the first pages

// Little-endian, as Vorbis header fields are stored.
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The first beginning-of-stream packet that is a Vorbis identification header.
bool FindVorbisId(VzWave& w, const void* file, VzReadCallback read, VzSizeCallback size) {
    if (!read || !size) return false;
    // At most the first kScanLimit bytes are read, in a single read call.
    const int64_t total = std::min<int64_t>(size(file), kScanLimit);
    if (total <= 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(total));
    // A negative read result becomes zero bytes, and the search then finds nothing.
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
        // Zero means no whole page remains, which ends the search. A negative value only reports
        // skipped bytes.
        while (!found && (r = ogg_sync_pageout(&sync, &page)) != 0) {
            if (r < 0 || !ogg_page_bos(&page)) continue;
            ogg_stream_state stream;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            ogg_stream_pagein(&stream, &page);
            ogg_packet op;
            // Packet type 1 followed by "vorbis" marks an identification header.
            if (ogg_stream_packetout(&stream, &op) == 1 && op.bytes >= static_cast<long>(kVorbisIdBytes) &&
                op.packet[0] == 1 && std::memcmp(op.packet + 1, "vorbis", 6) == 0) {
                w.channels = op.packet[11];
                // The rate is stored as an unsigned field, so values above INT32_MAX are clamped
                // to fit.
                w.rate = static_cast<int32_t>(std::min<uint32_t>(Le32(op.packet + 12), INT32_MAX));
                // A header with zero channels or zero rate does not count, and later
                // beginning-of-stream pages are still tried.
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
// Earlier state is discarded first, so a failed load leaves the wave unloaded and empty.
int32_t vudoduzed_w_load(VzWave* wave, const void* file, VzReadCallback read, VzSizeCallback size) {
    if (!wave) return 0;
    *wave = VzWave{};
    wave->loaded = FindVorbisId(*wave, file, read, size);
    return wave->loaded ? 1 : 0;
}
int32_t vudoduzed_w_exists(VzWave* wave) { return wave && wave->loaded ? 1 : 0; }
// No samples are ever produced: every sample query reports zero.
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
