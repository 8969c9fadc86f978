/*
 * Makes GSM and MP3 test sound with libgsm and LAME, and decodes GSM and MPEG audio with libgsm
 * and libmpg123 as references. GSM uses the WAV49 option, where each 65-byte block holds two
 * 160-sample frames and the codec state carries a nibble from the first frame into the second, so
 * both frames of a block go through one state in order. EncodeMp3 configures LAME for constant bit
 * rate and returns nothing on any failure; ReferenceDecodeMpeg returns whatever samples came out
 * before decoding stopped.
 */
#include "tools/lib/sound_codec_fixtures.h"

#include <algorithm>
#include <memory>

#include <gsm.h>
#include <lame/lame.h>
#include <mpg123.h>

namespace {

// 65 bytes is 32 plus 33 for the two frames of a block; 320 samples is two 160-sample frames.
constexpr size_t kGsmBlockBytes = 65;
constexpr size_t kGsmBlockSamples = 320;
constexpr size_t kGsmFrameSamples = 160;

// Lets unique_ptr free the libgsm state on every return path.
struct GsmDestroy {
    void operator()(gsm_state* g) const { gsm_destroy(g); }
};

std::unique_ptr<gsm_state, GsmDestroy> Wav49Gsm() {
    std::unique_ptr<gsm_state, GsmDestroy> g(gsm_create());
    int one = 1;
    gsm_option(g.get(), GSM_OPT_WAV49, &one);
    return g;
}

}  // namespace

std::vector<uint8_t> EncodeGsmWav49(std::span<const int16_t> samples) {
    // Rounds up to whole blocks; for example 321 samples give 2 blocks, 640 padded samples and 130
    // output bytes.
    const size_t blocks = (samples.size() + kGsmBlockSamples - 1) / kGsmBlockSamples;
    std::vector<gsm_signal> padded(blocks * kGsmBlockSamples, 0);
    std::copy(samples.begin(), samples.end(), padded.begin());
    std::vector<uint8_t> out(blocks * kGsmBlockBytes);
    auto g = Wav49Gsm();
    for (size_t b = 0; b < blocks; ++b) {
        gsm_signal* in = padded.data() + b * kGsmBlockSamples;
        gsm_byte* block = out.data() + b * kGsmBlockBytes;
        // The encoder writes 32 bytes and keeps a nibble, then 33 bytes that start with it.
        gsm_encode(g.get(), in, block);
        gsm_encode(g.get(), in + kGsmFrameSamples, block + 32);
    }
    return out;
}

std::vector<int16_t> ReferenceDecodeGsmWav49(std::span<const uint8_t> blocks) {
    // A mutable copy, since gsm_decode takes a non-const byte pointer.
    std::vector<uint8_t> copy(blocks.begin(), blocks.end());
    // Trailing bytes short of a whole block are ignored.
    const size_t count = copy.size() / kGsmBlockBytes;
    std::vector<int16_t> out(count * kGsmBlockSamples);
    auto g = Wav49Gsm();
    for (size_t b = 0; b < count; ++b) {
        gsm_decode(g.get(), copy.data() + b * kGsmBlockBytes, out.data() + b * kGsmBlockSamples);
        gsm_decode(g.get(), copy.data() + b * kGsmBlockBytes + 33, out.data() + b * kGsmBlockSamples + kGsmFrameSamples);
    }
    return out;
}

std::vector<uint8_t> EncodeMp3(std::span<const int16_t> samples, int channels, int rate, int kbps) {
    // Only mono and stereo are supported; any other count returns empty before LAME is touched.
    if (channels != 1 && channels != 2) return {};
    lame_global_flags* gf = lame_init();
    if (!gf) return {};
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    lame_set_brate(gf, kbps);
    lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
    // No VBR tag frame, so the output holds only audio frames.
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_quality(gf, 5);
    std::vector<uint8_t> out;
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return {};
    }
    // Counts whole sample frames; an odd trailing sample of a stereo input is dropped.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    std::vector<short> pcm(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(frames * channels));
    // 1.25 × frames + 7200 is LAME's documented worst case for one encode call; the extra 8192
    // leaves room for the flush reusing this buffer.
    std::vector<unsigned char> buf(frames * 5 / 4 + 7200 + 8192);
    // The mono path passes the same buffer as left and right channel.
    int n = channels == 2 ? lame_encode_buffer_interleaved(gf, pcm.data(), static_cast<int>(frames), buf.data(),
                                                           static_cast<int>(buf.size()))
                          : lame_encode_buffer(gf, pcm.data(), pcm.data(), static_cast<int>(frames), buf.data(),
                                               static_cast<int>(buf.size()));
    if (n >= 0) {
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        n = lame_encode_flush(gf, buf.data(), static_cast<int>(buf.size()));
        if (n >= 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    lame_close(gf);
    // n is negative if either the encode or the flush failed, and the partial output is then
    // discarded.
    if (n < 0) return {};
    return out;
}

std::vector<int16_t> ReferenceDecodeMpeg(std::span<const uint8_t> stream, int channels, long rate) {
    mpg123_init();
    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    std::vector<int16_t> out;
    if (!mh) return out;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears every accepted output format, then allows only the requested rate and channel count
    // in signed 16-bit.
    mpg123_format_none(mh);
    mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // Feed mode: the whole stream is handed over once, and decoding stops when the decoder asks
    // for more input.
    mpg123_open_feed(mh);
    mpg123_feed(mh, stream.data(), stream.size());
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int rc = mpg123_decode_frame(mh, &frame, &audio, &bytes);
        const auto* s = reinterpret_cast<const int16_t*>(audio);
        // Samples are taken before the return code is checked, so the audio of the call that ends
        // the loop is still kept.
        if (bytes > 0) out.insert(out.end(), s, s + bytes / 2);
        // Any code other than OK or a format change ends decoding, including the need-more-input
        // code after the last frame.
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(mh);
    return out;
}
