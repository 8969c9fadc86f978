/*
 * Encodes frames produced by a callback into one Ogg Theora stream held in memory. The encoder is
 * set up with the picture size rounded up to 16, and the header packets are paged out first. For
 * each frame the callback fills a BGRA picture, which is converted to 4:2:0 Y, Cb and Cr planes,
 * submitted, and its packets are paged out. A final flush writes the last partial page, and a
 * rejected frame clears the whole output.
 */
#include "tools/lib/theora_clip_writer.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <algorithm>
#include <cmath>

namespace {

// An Ogg page is written as its header bytes followed by its body bytes.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Rounds to nearest and clamps to a byte: 256.4 becomes 255, -3 becomes 0.
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::vector<uint8_t> EncodeTheoraClip(const TheoraClipParams& p, const TheoraFrameSource& source) {
    std::vector<uint8_t> out;
    if (p.width <= 0 || p.height <= 0 || p.frames <= 0 || !source) return out;
    // Rounds up to a multiple of 16; for example 33 becomes 48, while the picture size keeps 33.
    const int fw = (p.width + 15) & ~15;
    const int fh = (p.height + 15) & ~15;

    th_info info;
    th_info_init(&info);
    info.frame_width = static_cast<uint32_t>(fw);
    info.frame_height = static_cast<uint32_t>(fh);
    info.pic_width = static_cast<uint32_t>(p.width);
    info.pic_height = static_cast<uint32_t>(p.height);
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = static_cast<uint32_t>(p.fpsNumerator);
    info.fps_denominator = static_cast<uint32_t>(p.fpsDenominator);
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.target_bitrate = 0;
    info.quality = p.quality;
    int shift = 0;
    while ((1 << (shift + 1)) <= std::max(1, p.keyframeInterval)) ++shift;
    info.keyframe_granule_shift = shift;
    th_enc_ctx* enc = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!enc) return out;

    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x51b0);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet op;
    ogg_page page;
    bool first = true;
    // Each call yields one header packet until the encoder has none left.
    while (th_encode_flushheader(enc, &comment, &op) > 0) {
        ogg_stream_packetin(&stream, &op);
        if (first) {  // the identification header alone on the first page
            while (ogg_stream_flush(&stream, &page) > 0) AppendPage(out, page);
            first = false;
        }
    }
    while (ogg_stream_flush(&stream, &page) > 0) AppendPage(out, page);
    th_comment_clear(&comment);

    std::vector<uint32_t> bgra(static_cast<size_t>(p.width) * p.height);
    // Y 16 with Cb and Cr 128 is studio-range black, which fills the padding outside the picture.
    std::vector<uint8_t> y(static_cast<size_t>(fw) * fh, 16), cb(static_cast<size_t>(fw / 2) * (fh / 2), 128),
        cr(static_cast<size_t>(fw / 2) * (fh / 2), 128);
    bool ok = true;
    for (int f = 0; f < p.frames && ok; ++f) {
        // Each frame starts opaque black, so the callback need not write every pixel.
        std::fill(bgra.begin(), bgra.end(), 0xFF000000u);
        source(f, bgra);
        // Chroma is averaged over each 2x2 block of picture pixels for 4:2:0.
        std::vector<double> sumB(cb.size(), 0), sumR(cr.size(), 0);
        std::vector<int> count(cb.size(), 0);
        for (int j = 0; j < p.height; ++j) {
            for (int i = 0; i < p.width; ++i) {
                const uint32_t px = bgra[static_cast<size_t>(j) * p.width + i];
                const double b = px & 0xFF, g = (px >> 8) & 0xFF, r = (px >> 16) & 0xFF;
                // BT.601 weights; luma is then scaled into 16 to 235, so white (255) becomes 235,
                // and colour differences into a 224-wide range around 128.
                const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
                y[static_cast<size_t>(j) * fw + i] = ToByte(16 + luma * 219.0 / 255.0);
                const size_t c = static_cast<size_t>(j / 2) * (fw / 2) + i / 2;
                sumB[c] += 128 + (b - luma) / 1.772 * 224.0 / 255.0;
                sumR[c] += 128 + (r - luma) / 1.402 * 224.0 / 255.0;
                ++count[c];
            }
        }
        for (size_t c = 0; c < cb.size(); ++c) {
            // Blocks with no picture pixels lie in the padding and keep the 128 set above.
            if (count[c] == 0) continue;
            cb[c] = ToByte(sumB[c] / count[c]);
            cr[c] = ToByte(sumR[c] / count[c]);
        }
        th_ycbcr_buffer buf;
        buf[0] = {fw, fh, fw, y.data()};
        buf[1] = {fw / 2, fh / 2, fw / 2, cb.data()};
        buf[2] = {fw / 2, fh / 2, fw / 2, cr.data()};
        if (th_encode_ycbcr_in(enc, buf) != 0) ok = false;
        // The final frame is flagged so the encoder marks its last packet as the end of the
        // stream.
        const int last = f == p.frames - 1 ? 1 : 0;
        while (ok && th_encode_packetout(enc, last, &op) > 0) {
            ogg_stream_packetin(&stream, &op);
            while (ogg_stream_pageout(&stream, &page) > 0) AppendPage(out, page);
        }
    }
    while (ogg_stream_flush(&stream, &page) > 0) AppendPage(out, page);
    ogg_stream_clear(&stream);
    th_encode_free(enc);
    if (!ok) out.clear();
    return out;
}
