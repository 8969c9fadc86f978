// libvorbisfile over a memory cursor.
#include "platform/sound/ogg_vorbis_stream.h"

#include <cstring>
#include <limits>

#include <vorbis/vorbisfile.h>

// The cursor is a member here so its address, handed to ov_open_callbacks as the data source,
// stays fixed while the file is open; open records whether file must be cleared.
struct OggVorbisStream::Impl {
    OggVorbis_File file{};
    OggMemoryCursor cursor;
    bool open = false;
};

size_t OggMemRead(void* out, size_t size, size_t count, void* source) {
    auto* c = static_cast<OggMemoryCursor*>(source);
    if (!c || size == 0 || count == 0 || c->position < 0 || static_cast<uint64_t>(c->position) >= c->size) return 0;
    const size_t left = c->size - static_cast<size_t>(c->position);
    // size * count is capped at SIZE_MAX when it would overflow, and then clipped to the bytes
    // left. Example: size 4, count 10, 22 bytes left: n = 22, trimmed to 20, returns 5 items.
    const size_t wanted = count > std::numeric_limits<size_t>::max() / size ? std::numeric_limits<size_t>::max()
                                                                            : size * count;
    size_t n = wanted < left ? wanted : left;
    n -= n % size;  // whole items only: the caller counts items
    if (n == 0) return 0;
    std::memcpy(out, c->data + c->position, n);
    c->position += static_cast<int64_t>(n);
    return n / size;
}

int OggMemSeek(void* source, int64_t offset, int whence) {
    auto* c = static_cast<OggMemoryCursor*>(source);
    if (!c) return -1;
    int64_t base;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = c->position; break;
        case SEEK_END: base = static_cast<int64_t>(c->size); break;
        default: return -1;
    }
    // Offsets far outside any image cannot be added safely; they are refused like the others.
    constexpr int64_t kLimit = int64_t{1} << 62;
    if (offset < -kLimit || offset > kLimit) return -1;
    // Because offset lies within ±2^62 and base is a position inside the image, the sum stays
    // within int64.
    const int64_t target = base + offset;
    // A target equal to size is allowed; reads from there return 0.
    if (target < 0 || target > static_cast<int64_t>(c->size)) return -1;
    c->position = target;
    return 0;
}

long OggMemTell(void* source) {
    auto* c = static_cast<OggMemoryCursor*>(source);
    return c ? static_cast<long>(c->position) : -1;
}

namespace {

size_t ReadCallback(void* ptr, size_t size, size_t count, void* source) {
    return OggMemRead(ptr, size, count, source);
}
int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    return OggMemSeek(source, static_cast<int64_t>(offset), whence);
}
int CloseCallback(void*) { return 0; }  // the image belongs to the caller
long TellCallback(void* source) { return OggMemTell(source); }

}  // namespace

OggVorbisStream::OggVorbisStream() : impl_(std::make_unique<Impl>()) {}

OggVorbisStream::~OggVorbisStream() { Close(); }

int OggVorbisStream::Open(std::span<const uint8_t> image) {
    Close();
    // Close runs first, so reopening releases the previous decoder before the cursor is pointed at
    // the new image and reset to 0.
    impl_->cursor = OggMemoryCursor{image.data(), image.size(), 0};
    const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    const int rc = ov_open_callbacks(&impl_->cursor, &impl_->file, nullptr, 0, callbacks);
    if (rc != 0) {
        // A failed open has already released what it made.
        impl_->file = OggVorbis_File{};
        // Positive results are mapped to -1 so that callers see every failure as negative.
        return rc < 0 ? rc : -1;
    }
    impl_->open = true;
    return kOggOk;
}

bool OggVorbisStream::IsOpen() const { return impl_->open; }

void OggVorbisStream::Close() {
    if (!impl_ || !impl_->open) return;
    ov_clear(&impl_->file);
    // Clearing open after the reset makes repeated Close calls harmless; both Open and the
    // destructor rely on this.
    impl_->file = OggVorbis_File{};
    impl_->open = false;
}

bool OggVorbisStream::Seekable() { return impl_->open && ov_seekable(&impl_->file) != 0; }

long OggVorbisStream::Streams() { return impl_->open ? ov_streams(&impl_->file) : 0; }

bool OggVorbisStream::Info(OggStreamInfo& out) {
    if (!impl_->open) return false;
    // Index -1 asks for the current link.
    const vorbis_info* vi = ov_info(&impl_->file, -1);
    if (!vi) return false;
    out.channels = vi->channels;
    out.rate = vi->rate;
    return true;
}

double OggVorbisStream::TimeTotal() { return impl_->open ? ov_time_total(&impl_->file, -1) : -1.0; }

int64_t OggVorbisStream::PcmTotal() { return impl_->open ? ov_pcm_total(&impl_->file, -1) : -1; }

int OggVorbisStream::PcmSeek(int64_t sample) {
    return impl_->open ? ov_pcm_seek(&impl_->file, static_cast<ogg_int64_t>(sample)) : kOggNotOpen;
}

int OggVorbisStream::TimeSeek(double seconds) {
    return impl_->open ? ov_time_seek(&impl_->file, seconds) : kOggNotOpen;
}

int64_t OggVorbisStream::PcmTell() { return impl_->open ? ov_pcm_tell(&impl_->file) : kOggNotOpen; }

long OggVorbisStream::Read(uint8_t* out, int bytes) {
    if (!impl_->open) return kOggNotOpen;
    int bitstream = 0;
    // The flags after the length ask for little-endian (0), 2-byte (2), signed (1) samples; the
    // index of the link that was read is discarded.
    return ov_read(&impl_->file, reinterpret_cast<char*>(out), bytes, 0, 2, 1, &bitstream);
}

// Reads the cursor without checking open, so after Close it still reports where decoding left it.
int64_t OggVorbisStream::ReadPosition() const { return impl_->cursor.position; }
