// Ogg Vorbis decoding of a file image held in memory, through libvorbisfile's callback interface.
// The stream reads the bytes in place (they must outlive it) and keeps its own memory cursor, so a
// caller may open, seek, read and close a stream as often as it likes without copying the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Results passed through from the library (negative) that callers tell apart.
constexpr int kOggOk = 0;
constexpr int kOggHole = -3;         // a gap in the data; reading may go on
constexpr int kOggBadLink = -137;    // a link of a chained stream is broken
constexpr int kOggNotOpen = -1000;   // the call needs an open stream

struct OggStreamInfo {
    int channels = 0;
    long rate = 0;
};

// The cursor the memory callbacks move: where the next read starts in the file image.
struct OggMemoryCursor {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int64_t position = 0;
};

// The callbacks, usable on their own. Read copies min(size x count, bytes left) and returns the
// items copied as bytes / size (0 at or past the end). Seek takes origins 0 (start), 1 (current)
// and 2 (end) and refuses, with -1 and the cursor unmoved, any other origin and any target outside
// 0..size. Tell returns the cursor.
size_t OggMemRead(void* out, size_t size, size_t count, void* cursor);
int OggMemSeek(void* cursor, int64_t offset, int whence);
long OggMemTell(void* cursor);

class OggVorbisStream {
public:
    OggVorbisStream();
    ~OggVorbisStream();
    OggVorbisStream(const OggVorbisStream&) = delete;
    OggVorbisStream& operator=(const OggVorbisStream&) = delete;

    // Opens the stream over the image (the cursor starts at 0); 0 or the library's negative result.
    int Open(std::span<const uint8_t> image);
    bool IsOpen() const;
    void Close();

    bool Seekable();
    long Streams();
    // Channels and rate of the current link; false when there is none.
    bool Info(OggStreamInfo& out);
    double TimeTotal();
    int64_t PcmTotal();   // samples per channel of the whole stream; negative on failure
    int PcmSeek(int64_t sample);
    int TimeSeek(double seconds);
    int64_t PcmTell();
    // Reads up to `bytes` bytes of interleaved signed 16-bit little-endian PCM, whole frames only.
    // Returns the bytes written, 0 at the end, or a negative library result (kOggHole, kOggBadLink...).
    long Read(uint8_t* out, int bytes);
    // Where the memory cursor stands.
    int64_t ReadPosition() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
