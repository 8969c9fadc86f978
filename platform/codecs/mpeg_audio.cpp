#include "platform/codecs/mpeg_audio.h"

#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include <mpg123.h>

namespace {

constexpr size_t kReadChunkBytes = 1 << 16;

struct MemoryStream {
    std::span<const uint8_t> data;
    size_t position = 0;
};

ssize_t MemoryRead(void* handle, void* out, size_t bytes) {
    auto* s = static_cast<MemoryStream*>(handle);
    const size_t n = std::min(bytes, s->data.size() - s->position);
    if (n > 0) std::memcpy(out, s->data.data() + s->position, n);
    s->position += n;
    return static_cast<ssize_t>(n);
}

off_t MemorySeek(void* handle, off_t offset, int whence) {
    auto* s = static_cast<MemoryStream*>(handle);
    off_t base = 0;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<off_t>(s->position); break;
        case SEEK_END: base = static_cast<off_t>(s->data.size()); break;
        default: return -1;
    }
    if (offset < -base || offset > static_cast<off_t>(s->data.size()) - base) return -1;
    s->position = static_cast<size_t>(base + offset);
    return static_cast<off_t>(s->position);
}

struct HandleDelete {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};

bool LibraryReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

// A handle that reads the stream and may only put out 16-bit samples of the asked layout.
std::unique_ptr<mpg123_handle, HandleDelete> OpenDecoder(MemoryStream& stream, int channels, long rate) {
    if (!LibraryReady()) return nullptr;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDelete> h(mpg123_new(nullptr, &error));
    if (!h) return nullptr;
    const int layout = channels == 1 ? MPG123_MONO : MPG123_STEREO;
    if (mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
        mpg123_format_none(h.get()) != MPG123_OK ||
        mpg123_format(h.get(), rate, layout, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_replace_reader_handle(h.get(), MemoryRead, MemorySeek, nullptr) != MPG123_OK ||
        mpg123_open_handle(h.get(), &stream) != MPG123_OK) {
        return nullptr;
    }
    return h;
}

}  // namespace

MpegAudioStatus MpegAudioDecode(std::span<const uint8_t> data, int channels, long rate, size_t maxBytes,
                                std::vector<uint8_t>& out) {
    if (channels != 1 && channels != 2) return MpegAudioStatus::kNoDecoder;
    MemoryStream stream{data, 0};
    auto h = OpenDecoder(stream, channels, rate);
    if (!h) return MpegAudioStatus::kNoDecoder;
    // A scan of the frame headers gives the length in output frames without decoding: a stream too
    // long is refused before its first sample, and the output is made room for once. The limit is
    // still watched while decoding, for a stream whose frames the scan did not see.
    if (mpg123_scan(h.get()) == MPG123_OK) {
        const off_t frames = mpg123_length(h.get());
        if (frames > 0) {
            const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * 2;
            if (bytes > maxBytes) return MpegAudioStatus::kTooLong;
            out.reserve(out.size() + static_cast<size_t>(bytes) + kReadChunkBytes);
        }
    }
    const size_t start = out.size();
    bool decodedAny = false;
    for (;;) {
        const size_t at = out.size();
        if (at - start >= maxBytes) {
            // Only a stream that still has samples to give is too long.
            uint8_t probe[4];
            size_t got = 0;
            const int rc = mpg123_read(h.get(), probe, sizeof probe, &got);
            if (got == 0 && rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
            out.resize(start);
            return MpegAudioStatus::kTooLong;
        }
        const size_t room = std::min(kReadChunkBytes, maxBytes - (at - start));
        out.resize(at + room);
        size_t got = 0;
        const int rc = mpg123_read(h.get(), out.data() + at, room, &got);
        out.resize(at + got);
        if (got > 0) decodedAny = true;
        if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) continue;
        if (rc == MPG123_DONE) break;
        // An error: keep what came before it, unless nothing could be decoded in the asked format.
        if (!decodedAny && rc == MPG123_ERR && mpg123_errcode(h.get()) == MPG123_BAD_OUTFORMAT) {
            out.resize(start);
            return MpegAudioStatus::kNoDecoder;
        }
        break;
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = start; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    }
    return MpegAudioStatus::kOk;
}
