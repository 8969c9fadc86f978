// The movie decoder of VudoduZed over libogg and libtheoradec. Load demultiplexes the whole file
// once and keeps the Theora packets; a picture is decoded by feeding packets from the nearest
// keyframe at or before it (or from where the decoder stands, when that is nearer).
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/movie/vudoduzed.h"

namespace {

// The frame number given to vudoduzed_m_decodeframe is a tick counted at 30 per second, not a
// picture index. PictureOfTick and the totals convert between ticks and pictures through the
// stream's frame rate.
constexpr int64_t kTicksPerSecond = 30;
// Both the file read and the feed into the Ogg sync layer go in pieces of at most 64 KiB.
constexpr int64_t kReadChunk = 1 << 16;
// Coded frames are whole 16 x 16 blocks around the picture; more than this is not a real movie.
constexpr uint32_t kMaxCodedSide = kVzMaxSide + 16;

// Locates one stored Theora picture packet inside packetBytes. Its index in packets is its picture
// number, counted from the first non-header packet.
struct PacketRef {
    size_t offset = 0;
    size_t bytes = 0;
    bool keyframe = false;
};

}  // namespace

// Callback and mode fields survive Clear, so settings made with setvrevers or setdecodemode hold
// across init and load. Everything taken from a file is reset by Clear.
struct VzMovie {
    const void* file = nullptr;
    VzReadCallback read = nullptr;
    VzSizeCallback size = nullptr;
    void* frameBuffer = nullptr;
    VzRowCallback row = nullptr;
    VzResizeCallback resize = nullptr;
    // Nonzero writes picture row y to buffer row y; zero writes it to row height - 1 - y.
    int32_t topDown = 1;
    // Compared only with kVzDecodeOnly, which decodes pictures without writing them out.
    int32_t decodeMode = 0;

    bool loaded = false;
    th_info info{};
    th_comment comment{};
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    std::vector<uint8_t> packetBytes;
    std::vector<PacketRef> packets;
    std::vector<std::string> comments;

    int64_t decodedPicture = -1;  // last packet fed to the decoder
    int64_t writtenPicture = -1;  // last picture written out
    // Tick of the last successful decodeframe call; -1 until one succeeds.
    int32_t nowTick = -1;
    // Size last passed to the resize callback. The -1 values force a resize call before the first
    // picture is written.
    int32_t toldWidth = -1, toldHeight = -1;

    VzMovie() {
        th_info_init(&info);
        th_comment_init(&comment);
    }
    ~VzMovie() { Clear(); }

    // The decoder is freed before the setup it was built from. info and comment are cleared and
    // then initialised again so Demultiplex can fill them afresh.
    void Clear() {
        if (decoder) th_decode_free(decoder);
        decoder = nullptr;
        if (setup) th_setup_free(setup);
        setup = nullptr;
        th_info_clear(&info);
        th_comment_clear(&comment);
        th_info_init(&info);
        th_comment_init(&comment);
        packetBytes.clear();
        packets.clear();
        comments.clear();
        loaded = false;
        decodedPicture = writtenPicture = -1;
        nowTick = -1;
        toldWidth = toldHeight = -1;
    }
};

namespace {

// Reads at increasing offsets until size() bytes arrive or a read returns zero or less, then
// shrinks to what arrived. A read that reports more than asked counts only as the amount asked.
// Missing callbacks or a size of zero or less give an empty vector.
std::vector<uint8_t> ReadWholeFile(const void* file, VzReadCallback read, VzSizeCallback size) {
    std::vector<uint8_t> bytes;
    if (!read || !size) return bytes;
    const int64_t total = size(file);
    if (total <= 0) return bytes;
    bytes.resize(static_cast<size_t>(total));
    int64_t done = 0;
    while (done < total) {
        const int64_t want = std::min(kReadChunk, total - done);
        const int64_t got = read(file, bytes.data() + done, done, want);
        if (got <= 0) break;
        done += std::min(got, want);
    }
    bytes.resize(static_cast<size_t>(done));
    return bytes;
}

// The picture rectangle must fit inside the coded frame; the sums are taken in 64 bits so pic_x +
// pic_width cannot wrap. Both frame-rate terms must be positive because PictureOfTick and the
// totals divide by them.
bool HeaderSizesUsable(const th_info& info) {
    return info.pic_width >= 1 && info.pic_height >= 1 && info.pic_width <= static_cast<uint32_t>(kVzMaxSide) &&
           info.pic_height <= static_cast<uint32_t>(kVzMaxSide) && info.frame_width <= kMaxCodedSide &&
           info.frame_height <= kMaxCodedSide &&
           static_cast<uint64_t>(info.pic_x) + info.pic_width <= info.frame_width &&
           static_cast<uint64_t>(info.pic_y) + info.pic_height <= info.frame_height && info.fps_numerator > 0 &&
           info.fps_denominator > 0 && info.pixel_fmt != TH_PF_RSVD;
}

// Feeds the whole file through the Ogg layer and keeps the first Theora stream's headers and packets.
bool Demultiplex(VzMovie& m, const std::vector<uint8_t>& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool haveStream = false;
    bool headersDone = false;
    int serial = 0;

    // th_decode_headerin returns a positive value for each header it takes. Zero means the packet
    // is the first picture packet, which it leaves untouched, so it is stored like every later
    // one.
    auto takePacket = [&](ogg_packet& op) {
        if (!headersDone) {
            const int r = th_decode_headerin(&m.info, &m.comment, &m.setup, &op);
            if (r > 0) return;
            if (r < 0) return;  // a damaged header packet: the stream stays unusable
            headersDone = true;  // r == 0: the first picture packet
        }
        // The packet bytes are copied because libogg's packet memory belongs to the stream state
        // and is reused by later calls.
        PacketRef ref;
        ref.offset = m.packetBytes.size();
        ref.bytes = static_cast<size_t>(op.bytes);
        // DecodeTo walks back through these flags to find where decoding can start.
        ref.keyframe = th_packet_iskeyframe(&op) == 1;
        m.packetBytes.insert(m.packetBytes.end(), op.packet, op.packet + op.bytes);
        m.packets.push_back(ref);
    };

    size_t fed = 0;
    while (true) {
        ogg_page page;
        const int r = ogg_sync_pageout(&sync, &page);
        // Zero means the sync layer holds no whole page, so the next piece of the file is fed.
        // Once the whole file has been fed, the loop ends.
        if (r == 0) {
            if (fed >= bytes.size()) break;
            const size_t n = std::min<size_t>(kReadChunk, bytes.size() - fed);
            char* buffer = ogg_sync_buffer(&sync, static_cast<long>(n));
            if (!buffer) break;
            std::memcpy(buffer, bytes.data() + fed, n);
            ogg_sync_wrote(&sync, static_cast<long>(n));
            fed += n;
            continue;
        }
        if (r < 0) continue;  // skipped bytes before a page
        // Until a Theora stream is chosen, only beginning-of-stream pages count. Each one is
        // tested by handing its first packet to th_decode_headerin; a positive result marks the
        // Theora identification header.
        if (!haveStream) {
            if (!ogg_page_bos(&page)) continue;
            ogg_stream_state candidate;
            ogg_stream_init(&candidate, ogg_page_serialno(&page));
            ogg_stream_pagein(&candidate, &page);
            ogg_packet op;
            bool theora = false;
            if (ogg_stream_packetout(&candidate, &op) == 1)
                theora = th_decode_headerin(&m.info, &m.comment, &m.setup, &op) > 0;
            // The failed test may have written into info and comment, so both are reset before the
            // next candidate.
            if (!theora) {
                ogg_stream_clear(&candidate);
                th_info_clear(&m.info);
                th_comment_clear(&m.comment);
                th_info_init(&m.info);
                th_comment_init(&m.comment);
                continue;
            }
            // The stream state is copied by value, with its buffers. candidate is not cleared
            // afterwards; stream is cleared once at the end.
            stream = candidate;
            haveStream = true;
            serial = ogg_page_serialno(&page);
            while (ogg_stream_packetout(&stream, &op) == 1) takePacket(op);
            continue;
        }
        // Pages of every other logical stream, such as a sound track, are ignored.
        if (ogg_page_serialno(&page) != serial) continue;
        if (ogg_stream_pagein(&stream, &page) != 0) continue;
        ogg_packet op;
        int got;
        // A result of -1 marks a gap in the stream. The packet is skipped and reading goes on
        // until 0.
        while ((got = ogg_stream_packetout(&stream, &op)) != 0)
            if (got == 1) takePacket(op);
    }
    if (haveStream) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    // A movie loads only with complete headers, at least one picture packet and sizes that pass
    // HeaderSizesUsable.
    return haveStream && headersDone && m.setup && !m.packets.empty() && HeaderSizesUsable(m.info);
}

// Integer division rounds down, and ticks past the end give the last picture. Example at 24/1 fps:
// tick 45 gives 45 * 24 / 30 = picture 36.
int64_t PictureOfTick(const VzMovie& m, int64_t tick) {
    const int64_t picture = tick * m.info.fps_numerator / (kTicksPerSecond * m.info.fps_denominator);
    return std::min<int64_t>(picture, static_cast<int64_t>(m.packets.size()) - 1);
}

// A fresh decoder is built from the stored headers. decodedPicture -1 makes the next DecodeTo
// start at a keyframe.
bool ResetDecoder(VzMovie& m) {
    if (m.decoder) th_decode_free(m.decoder);
    m.decoder = th_decode_alloc(&m.info, m.setup);
    m.decodedPicture = -1;
    return m.decoder != nullptr;
}

// packetno counts the three header packets ahead of the pictures, and granulepos -1 leaves the
// position unknown. decodedPicture advances even when the packet fails.
bool FeedPacket(VzMovie& m, int64_t index) {
    const PacketRef& ref = m.packets[static_cast<size_t>(index)];
    ogg_packet op{};
    op.packet = m.packetBytes.data() + ref.offset;
    op.bytes = static_cast<long>(ref.bytes);
    op.granulepos = -1;
    op.packetno = index + 3;
    ogg_int64_t granule = 0;
    const int r = th_decode_packetin(m.decoder, &op, &granule);
    m.decodedPicture = index;
    return r == 0 || r == TH_DUPFRAME;
}

// Brings the decoder to picture `target`, starting at the nearest keyframe when that lies ahead of
// the decoder (or the decoder is past the target).
bool DecodeTo(VzMovie& m, int64_t target) {
    // Picture 0 is the starting point when no keyframe lies at or before the target.
    int64_t key = target;
    while (key > 0 && !m.packets[static_cast<size_t>(key)].keyframe) --key;
    // Going backwards needs a new decoder, because the decoder only moves forward.
    if (!m.decoder || target < m.decodedPicture) {
        if (!ResetDecoder(m)) return false;
    }
    // Example: keyframe 10 and target 20. If picture 14 was decoded, pictures 15 to 20 are fed; if
    // picture 5 was, feeding restarts at keyframe 10. When the target is already decoded, nothing
    // is fed.
    const int64_t start = std::max(key, m.decodedPicture + 1);
    bool ok = true;
    // Each packet in the range is fed even after one fails; ok records whether any failed.
    for (int64_t i = start; i <= target; ++i) ok = FeedPacket(m, i) && ok;
    return ok || m.decodedPicture == target;
}

// Takes the decoder's current picture and reports a size change to resize first. It then converts
// each row into the buffer the row callback returns, skipping rows for which it returns null.
bool WritePicture(VzMovie& m) {
    th_ycbcr_buffer ycbcr;
    if (th_decode_ycbcr_out(m.decoder, ycbcr) != 0) return false;
    const int32_t width = static_cast<int32_t>(m.info.pic_width);
    const int32_t height = static_cast<int32_t>(m.info.pic_height);
    if (width != m.toldWidth || height != m.toldHeight) {
        if (!m.resize || m.resize(m.frameBuffer, width, height) < 0) return false;
        m.toldWidth = width;
        m.toldHeight = height;
    }
    if (!m.row) return false;
    // 4:4:4 has no chroma subsampling, 4:2:2 halves chroma across and 4:2:0 halves it in both
    // directions. Every format other than 4:4:4 gets the horizontal shift.
    const int xShift = m.info.pixel_fmt == TH_PF_444 ? 0 : 1;
    const int yShift = m.info.pixel_fmt == TH_PF_420 ? 1 : 0;
    YCbCrPlane planes[3];
    for (int p = 0; p < 3; ++p) planes[p] = {ycbcr[p].data, ycbcr[p].stride};
    for (int32_t y = 0; y < height; ++y) {
        // Example with height 240 and topDown 0: picture row 0 goes to buffer row 239.
        uint8_t* out = m.row(m.frameBuffer, m.topDown ? y : height - 1 - y);
        if (!out) continue;
        ConvertYCbCrRowToBgra(planes, xShift, yShift, static_cast<int32_t>(m.info.pic_x),
                              static_cast<int32_t>(m.info.pic_y), y, width, out);
    }
    return true;
}

}  // namespace

// The nothrow form returns null instead of throwing when allocation fails.
VzMovie* vudoduzed_m_create() { return new (std::nothrow) VzMovie(); }
void vudoduzed_m_free(VzMovie* movie) { delete movie; }

int32_t vudoduzed_m_init(VzMovie* movie) {
    if (!movie) return 0;
    movie->Clear();
    return 1;
}

// The last argument is ignored. A failed demultiplex clears everything taken from the file and
// returns 0.
int32_t vudoduzed_m_load(VzMovie* movie, const void* file, VzReadCallback read, VzSizeCallback size,
                         void* frameBuffer, VzRowCallback row, VzResizeCallback resize, int32_t) {
    if (!movie) return 0;
    movie->Clear();
    movie->file = file;
    movie->read = read;
    movie->size = size;
    movie->frameBuffer = frameBuffer;
    movie->row = row;
    movie->resize = resize;
    const std::vector<uint8_t> bytes = ReadWholeFile(file, read, size);
    if (!Demultiplex(*movie, bytes)) {
        movie->Clear();
        return 0;
    }
    // The comments are copied with their lengths into strings, so vudoduzed_m_comment returns
    // NUL-terminated text. A negative length is read as zero.
    for (int i = 0; i < movie->comment.comments; ++i)
        movie->comments.emplace_back(movie->comment.user_comments[i],
                                     static_cast<size_t>(std::max(0, movie->comment.comment_lengths[i])));
    movie->loaded = true;
    return 1;
}

int32_t vudoduzed_m_exists(VzMovie* movie) { return movie && movie->loaded ? 1 : 0; }

// Returns 0 when the tick maps to the picture already written (only nowTick moves), 1 after
// producing a new picture and -1 on failure.
int32_t vudoduzed_m_decodeframe(VzMovie* movie, int32_t frame) {
    if (!movie || !movie->loaded || frame < 0) return -1;
    const int64_t picture = PictureOfTick(*movie, frame);
    if (picture == movie->writtenPicture) {
        movie->nowTick = frame;
        return 0;
    }
    if (!DecodeTo(*movie, picture)) return -1;
    // Decode-only mode still takes the picture out of the decoder but writes nothing.
    // writtenPicture is still set, so a later call for the same picture returns 0 without writing
    // it.
    if (movie->decodeMode == kVzDecodeOnly) {
        th_ycbcr_buffer ycbcr;
        if (th_decode_ycbcr_out(movie->decoder, ycbcr) != 0) return -1;
    } else if (!WritePicture(*movie)) {
        return -1;
    }
    movie->writtenPicture = picture;
    movie->nowTick = frame;
    return 1;
}

void vudoduzed_m_setvrevers(VzMovie* movie, int32_t topDown) {
    if (movie) movie->topDown = topDown != 0 ? 1 : 0;
}
void vudoduzed_m_setdecodemode(VzMovie* movie, int32_t mode) {
    if (movie) movie->decodeMode = mode;
}
int32_t vudoduzed_m_nowframe(VzMovie* movie) { return movie ? movie->nowTick : -1; }

// The tick count is rounded up. Example: 100 pictures at 24/1 gives (3000 + 23) / 24 = 125.
int32_t vudoduzed_m_totalframe(VzMovie* movie) {
    if (!movie || !movie->loaded) return 0;
    const int64_t num = movie->info.fps_numerator;
    const int64_t ticks = (static_cast<int64_t>(movie->packets.size()) * kTicksPerSecond * movie->info.fps_denominator +
                           num - 1) / num;
    return static_cast<int32_t>(std::min<int64_t>(ticks, INT32_MAX));
}

// Milliseconds are rounded down. Example: 100 pictures at 24/1 gives 100000 / 24 = 4166.
int32_t vudoduzed_m_totaltime(VzMovie* movie) {
    if (!movie || !movie->loaded) return 0;
    const int64_t ms = static_cast<int64_t>(movie->packets.size()) * 1000 * movie->info.fps_denominator /
                       movie->info.fps_numerator;
    return static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
}

int32_t vudoduzed_m_info(VzMovie* movie, VzMovieInfo* info) {
    if (!movie || !movie->loaded || !info) return 0;
    info->width = static_cast<int32_t>(movie->info.pic_width);
    info->height = static_cast<int32_t>(movie->info.pic_height);
    info->fpsNumerator = static_cast<int32_t>(movie->info.fps_numerator);
    info->fpsDenominator = static_cast<int32_t>(movie->info.fps_denominator);
    info->pictures = static_cast<int32_t>(std::min<size_t>(movie->packets.size(), INT32_MAX));
    return 1;
}

// The returned pointer stays valid until the next init, load or free, since Clear empties
// comments.
const char* vudoduzed_m_comment(VzMovie* movie, int32_t index) {
    if (!movie || index < 0 || static_cast<size_t>(index) >= movie->comments.size()) return nullptr;
    return movie->comments[static_cast<size_t>(index)].c_str();
}
