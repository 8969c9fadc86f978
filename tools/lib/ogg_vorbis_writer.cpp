/*
 * Encodes interleaved 16-bit PCM with libvorbis, wraps the packets in Ogg pages and appends each
 * page's header and body to one byte vector. The three Vorbis header packets are flushed first so
 * they sit on pages of their own. The samples then go in chunks of 1024 frames, with blocks
 * analysed and paged after each chunk, until a zero-length write marks the end of the stream. A
 * bad channel count, a non-positive rate or a failed encoder set-up returns an empty vector.
 */
#include "tools/lib/ogg_vorbis_writer.h"

#include <algorithm>

#include <vorbis/vorbisenc.h>

namespace {

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(std::span<const int16_t> samples, int channels, long rate, float quality) {
    std::vector<uint8_t> out;
    if (channels < 1 || channels > 2 || rate <= 0) return out;

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // A fixed serial number for the one logical stream.
    ogg_stream_init(&os, 0x51C0);

    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);

    // Whole frames only: an odd sample count with two channels drops the last sample.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    constexpr size_t kChunk = 1024;
    size_t done = 0;
    bool ended = false;
    while (!ended) {
        // done only grows by n, so frames - done is what is left; empty input gets 0 on the first
        // pass and encodes a stream with no audio.
        const size_t n = std::min(kChunk, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);  // end of stream
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        // Drained after every write, including the final end-of-stream write, so the last blocks
        // come out too.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        // The zero-length write was the last one and its packets were drained above, so the loop
        // ends even without an EOS page; the flush after the loop writes whatever is still
        // buffered.
        if (n == 0) ended = true;
    }
    while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);

    // Torn down in the reverse order of set-up.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}
