/*
 * Builds the movie fixtures for tests with FFmpeg's libavformat and libavcodec, libjpeg, LAME and
 * EncodeTheoraClip. Muxer owns an output context, its encoders and one packet; callers add
 * encoders or streams, call Start, encode frames or write packets, then call Finish, and the
 * destructor frees whatever is left. EncodeMpeg interleaves picture and sound frames by time and
 * can switch sound encoders in mid-stream. Each Make function returns an empty vector on failure,
 * and main reports such a fixture as not made.
 */
#include "tools/movie_fixtures/movie_fixture_writers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <memory>
#include <span>

#include <unistd.h>

#include "tools/lib/picture_encoders.h"
#include "tools/lib/sound_codec_fixtures.h"
#include "tools/lib/theora_clip_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit samples of the fixture tone.
std::vector<int16_t> Tone(int rate, int channels, double seconds) {
    // Truncates to whole sample frames; for example 44100 × 0.3 gives 13230.
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<int16_t>(9000 * std::sin(2 * kPi * kFixtureToneHz * i / rate));
    return samples;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    // Empty when either part failed, so a half-made file never looks like a success.
    if (a.empty() || b.empty()) return {};
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A muxer writing into memory, with its encoders; frees everything it made.
struct Muxer {
    AVFormatContext* format = nullptr;
    std::vector<AVCodecContext*> encoders;
    // Allocated here; a failed allocation leaves ok false through the constructor.
    AVPacket* packet = av_packet_alloc();
    // Becomes false on the first failure and stays false; every later step then does nothing.
    bool ok = true;

    // Without a file the muxer writes into memory; formats that go back to patch their headers need
    // a file to seek in.
    std::string file;

    // ok holds only when the output context, the packet and the output (memory buffer or file) are
    // all set up.
    explicit Muxer(const char* formatName, std::string seekableFile = {}) : file(std::move(seekableFile)) {
        ok = avformat_alloc_output_context2(&format, nullptr, formatName, nullptr) >= 0 && packet &&
             (file.empty() ? avio_open_dyn_buf(&format->pb) : avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE)) >= 0;
    }
    ~Muxer() {
        for (AVCodecContext*& e : encoders) avcodec_free_context(&e);
        av_packet_free(&packet);
        // A memory output must be closed through avio_close_dyn_buf to release its buffer; Finish
        // sets pb to null, so this is skipped after it.
        if (format && format->pb && file.empty()) {
            uint8_t* buffer = nullptr;
            avio_close_dyn_buf(format->pb, &buffer);
            av_free(buffer);
        }
        // avio_closep nulls pb, so a second close after Finish does nothing.
        if (format && !file.empty()) avio_closep(&format->pb);
        avformat_free_context(format);
        // The temporary file is removed on every path, success or failure.
        if (!file.empty()) std::filesystem::remove(file);
    }

    // An encoder opened on the settings fill made; its stream is the stream given, or a new one.
    AVCodecContext* AddEncoder(AVCodecID id, const std::function<void(AVCodecContext*)>& fill, AVStream* stream = nullptr) {
        const AVCodec* codec = avcodec_find_encoder(id);
        AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx) {
            ok = false;
            return nullptr;
        }
        // Recorded before opening, so the destructor frees the context even when opening fails.
        encoders.push_back(ctx);
        // The settings must be in place before avcodec_open2 reads them.
        fill(ctx);
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            ok = false;
            return nullptr;
        }
        // A given stream is shared: its parameters and time base stay those set by the encoder
        // that made it.
        if (!stream) {
            stream = avformat_new_stream(format, nullptr);
            if (!stream || avcodec_parameters_from_context(stream->codecpar, ctx) < 0) ok = false;
            // The stream's time base starts as the encoder's; the muxer may change it when the
            // header is written, which is why Encode rescales.
            if (stream) stream->time_base = ctx->time_base;
        }
        // streamOf is kept parallel to encoders, one entry per encoder in the same order.
        streamOf.push_back(stream);
        return ctx;
    }

    AVStream* StreamOf(const AVCodecContext* ctx) const {
        for (size_t i = 0; i < encoders.size(); ++i)
            if (encoders[i] == ctx) return streamOf[i];
        return nullptr;
    }

    // Encodes a frame (null: flushes) and writes what comes out.
    void Encode(AVCodecContext* ctx, const AVFrame* frame) {
        if (!ok || avcodec_send_frame(ctx, frame) < 0) {
            ok = false;
            return;
        }
        AVStream* stream = StreamOf(ctx);
        // Drains every packet the encoder has ready; after a null frame this is the rest of its
        // output.
        while (avcodec_receive_packet(ctx, packet) == 0) {
            // Packet times are converted from the encoder's time base to the stream's.
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) ok = false;
        }
    }

    // Writes the header once; a failure is kept in ok so later calls stop.
    bool Start() { return ok = ok && avformat_write_header(format, nullptr) >= 0; }

    std::vector<uint8_t> Finish() {
        // The trailer is written before the bytes are collected, since some formats finish their
        // headers there.
        if (!ok || av_write_trailer(format) < 0) return {};
        if (!file.empty()) {
            // Closed first so the file is complete on disk before it is read back.
            avio_closep(&format->pb);
            std::ifstream in(file, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        uint8_t* buffer = nullptr;
        const int size = avio_close_dyn_buf(format->pb, &buffer);
        // Cleared so the destructor does not close the buffer a second time.
        format->pb = nullptr;
        // A negative size gives an empty vector.
        std::vector<uint8_t> bytes(buffer, buffer + std::max(size, 0));
        av_free(buffer);
        return bytes;
    }

    std::vector<AVStream*> streamOf;
};

struct FrameDeleter {
    // Lets FramePtr free frames with av_frame_free on every return.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// One MP2 frame of the tone at sample position start.
FramePtr SoundFrame(const AVCodecContext* ctx, int64_t start) {
    FramePtr frame(av_frame_alloc());
    frame->format = ctx->sample_fmt;
    // The frame holds exactly as many samples as the encoder's fixed frame size.
    frame->nb_samples = ctx->frame_size;
    frame->sample_rate = ctx->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    const int channels = ctx->ch_layout.nb_channels;
    for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] =
                static_cast<int16_t>(9000 * std::sin(2 * kPi * kFixtureToneHz * static_cast<double>(start + i) / ctx->sample_rate));
    // pts is the sample position, matching the 1/44100 time base set in Mp2Sound.
    frame->pts = start;
    return frame;
}

// A grey ramp that moves with the picture number.
FramePtr Picture(const AVCodecContext* ctx, int index) {
    FramePtr frame(av_frame_alloc());
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    for (int y = 0; y < ctx->height; ++y)
        for (int x = 0; x < ctx->width; ++x) frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(16 + (x + y + index * 4) % 200);
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < ctx->height / 2; ++y) std::memset(frame->data[plane] + y * frame->linesize[plane], 128, ctx->width / 2);
    // pts is the picture index, matching the 1/fps time base.
    frame->pts = index;
    return frame;
}

// MPEG-1 picture encoder settings: a key picture every 12, no B-pictures.
std::function<void(AVCodecContext*)> Mpeg1Pictures(int width, int height, int fps, int64_t bitRate) {
    return [=](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = {1, fps};
        c->framerate = {fps, 1};
        c->gop_size = 12;
        // Without B-pictures, pictures come out in the order they go in.
        c->max_b_frames = 0;
        c->bit_rate = bitRate;
    };
}

// MP2 sound encoder settings at 44100 Hz.
std::function<void(AVCodecContext*)> Mp2Sound(int channels) {
    return [channels](AVCodecContext* c) {
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        c->sample_rate = 44100;
        av_channel_layout_default(&c->ch_layout, channels);
        // 128 kbps for stereo, 64 kbps for mono.
        c->bit_rate = channels == 2 ? 128000 : 64000;
        c->time_base = {1, 44100};
    };
}

// A JPEG of one colour, written a row at a time (a large picture never exists whole).
std::vector<uint8_t> FlatJpeg(int width, int height) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 50, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // Every pixel gets the same RGB triple.
    for (size_t i = 0; i < row.size(); i += 3) row[i] = 200, row[i + 1] = 60, row[i + 2] = 30;
    JSAMPROW rows[1] = {row.data()};
    while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(buffer, buffer + length);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocated the output with malloc, so it is released with free after the bytes
    // are copied.
    std::free(buffer);
    return bytes;
}

// The JPEG with the size its frame header (SOF0) gives changed: a picture that says it is large
// but holds a small one's data.
std::vector<uint8_t> ResizedJpegHeader(std::vector<uint8_t> jpeg, int width, int height) {
    // Scans from just after the start-of-image marker for the baseline frame header FF C0; after
    // its 2-byte length and 1-byte precision come the height and width, each big-endian. Empty if
    // no such header is found.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8), jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8), jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    return {};
}

std::vector<uint8_t> SmallJpeg(int width, int height, int index) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // The pattern shifts with index, so each picture differs; byte values wrap modulo 256.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i / 3 + static_cast<size_t>(index) * 8) * 5);
    return EncodeJpeg(width, height, 3, rgb, 80, false);
}

// Encodes the pictures and the tone up to seconds, whichever of the two is earlier first, and
// finishes the file. soundAt names the sound encoder for a sample position (a change flushes the one
// before it); mark draws on each picture.
std::vector<uint8_t> EncodeMpeg(Muxer& mux, AVCodecContext* video, int fps, double seconds,
                                const std::function<AVCodecContext*(int64_t)>& soundAt,
                                const std::function<void(AVFrame*, int)>& mark) {
    // Must equal the 44100 Hz that Mp2Sound sets.
    constexpr int kRate = 44100;
    if (!mux.ok || !mux.Start()) return {};
    // Pictures round up, samples truncate: 25 fps for 1.5 s gives 38 pictures and 66150 samples.
    const auto pictures = static_cast<int>(std::ceil(fps * seconds));
    const auto samples = static_cast<int64_t>(kRate * seconds);
    int picture = 0;
    int64_t sample = 0;
    AVCodecContext* sound = nullptr;
    while (mux.ok && (picture < pictures || sample < samples)) {
        // Picture time picture/fps against sound time sample/kRate, cross-multiplied to stay in
        // integers; at 25 fps picture 1 (0.04 s) is due once sample reaches 1764.
        if (picture < pictures && picture * static_cast<int64_t>(kRate) <= sample * fps) {
            FramePtr f = Picture(video, picture);
            if (!f) return {};
            mark(f.get(), picture++);
            mux.Encode(video, f.get());
            continue;
        }
        AVCodecContext* enc = soundAt(sample);
        // When the encoder changes, the old one is flushed first, so its buffered packets reach
        // the shared stream before the new encoder's.
        if (sound && enc != sound) mux.Encode(sound, nullptr);
        sound = enc;
        FramePtr f = SoundFrame(enc, sample);
        if (!f) return {};
        mux.Encode(enc, f.get());
        // Sound advances in whole encoder frames, so the last frame can run past samples.
        sample += enc->frame_size;
    }
    // Flushes the picture encoder and the last sound encoder so every buffered packet is written
    // before the trailer.
    mux.Encode(video, nullptr);
    if (sound) mux.Encode(sound, nullptr);
    return mux.Finish();
}

}  // namespace

std::vector<uint8_t> MakeStereoToMonoMpeg() {
    constexpr int kFps = 25;
    Muxer mux("mpeg");
    AVCodecContext* video = mux.AddEncoder(AV_CODEC_ID_MPEG1VIDEO, Mpeg1Pictures(64, 48, kFps, 200000));
    AVCodecContext* stereo = mux.AddEncoder(AV_CODEC_ID_MP2, Mp2Sound(2));
    // The mono encoder writes into the stereo encoder's stream.
    AVCodecContext* mono = mux.ok ? mux.AddEncoder(AV_CODEC_ID_MP2, Mp2Sound(1), mux.StreamOf(stereo)) : nullptr;
    return EncodeMpeg(
        mux, video, kFps, 1.5, [&](int64_t sample) { return sample < 44100 ? stereo : mono; }, [](AVFrame*, int) {});
}

// A program stream as a common encoder makes one: MPEG-1 pictures at 25 a second, stereo MP2 sound.
// Its muxer puts a picture's sound most of a second after it in the file.
std::vector<uint8_t> MakeNumberedPicturesMpeg() {
    Muxer mux("mpeg");
    AVCodecContext* video = mux.AddEncoder(
        AV_CODEC_ID_MPEG1VIDEO, Mpeg1Pictures(kFixtureNumberedWidth, kFixtureNumberedHeight, kFixtureNumberedFps, 400000));
    AVCodecContext* sound = mux.AddEncoder(AV_CODEC_ID_MP2, Mp2Sound(2));
    return EncodeMpeg(
        mux, video, kFixtureNumberedFps, static_cast<double>(kFixtureNumberedPictures) / kFixtureNumberedFps,
        [&](int64_t) { return sound; },
        [](AVFrame* f, int picture) {
            // Each bit is a 16x16 square centred at FixtureNumberBitX(b) and kFixtureNumberBitY:
            // 235 (white) when set, 16 (black) otherwise; picture 5 has bits 0 and 2 white.
            for (int b = 0; b < kFixtureNumberBits; ++b)
                for (int y = kFixtureNumberBitY - 8; y < kFixtureNumberBitY + 8; ++y)
                    std::memset(f->data[0] + y * f->linesize[0] + FixtureNumberBitX(b) - 8, (picture >> b) & 1 ? 235 : 16, 16);
        });
}

std::vector<uint8_t> MakeStereoToMonoMp3() {
    // Two separate MP3 streams of 0.3 s joined back to back: stereo at 128 kbps, then mono at 64
    // kbps.
    return Concat(EncodeMp3(Tone(44100, 2, 0.3), 2, 44100, 128), EncodeMp3(Tone(44100, 1, 0.3), 1, 44100, 64));
}

std::vector<uint8_t> MakeRateChangeMp3() {
    // Each rate gets half of kFixtureRateChangeSeconds.
    const double half = kFixtureRateChangeSeconds / 2;
    return Concat(EncodeMp3(Tone(44100, 2, half), 2, 44100, 128), EncodeMp3(Tone(22050, 2, half), 2, 22050, 64));
}

std::vector<uint8_t> MakeOversizeMjpeg(bool wholeHugeLast) {
    constexpr int kFps = 50;
    const std::filesystem::path temp =
        std::filesystem::temp_directory_path() / ("movie_fixtures_" + std::to_string(::getpid()) + ".avi");
    Muxer mux("avi", temp.string());
    // The stream is set up by hand with no encoder, since the JPEGs are written as finished
    // packets.
    AVStream* stream = mux.ok ? avformat_new_stream(mux.format, nullptr) : nullptr;
    if (!stream) return {};
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    // The stream states the small size; the larger pictures differ only in their own JPEG headers.
    stream->codecpar->width = kFixtureSmallWidth;
    stream->codecpar->height = kFixtureSmallHeight;
    stream->time_base = {1, kFps};
    if (!mux.Start()) return {};
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < kFixtureSmallPictures; ++i) {
        pictures.push_back(SmallJpeg(kFixtureSmallWidth, kFixtureSmallHeight, i));
        // The 8200x16 picture follows the middle small picture.
        if (i == kFixtureSmallPictures / 2) pictures.push_back(FlatJpeg(8200, 16));
    }
    // Seeds get a 16x16 JPEG whose header claims the huge size, which keeps the seed file small.
    pictures.push_back(wholeHugeLast ? FlatJpeg(kFixtureHugeSide, kFixtureHugeSide)
                                    : ResizedJpegHeader(SmallJpeg(16, 16, 0), kFixtureHugeSide, kFixtureHugeSide));
    int64_t pts = 0;
    for (const std::vector<uint8_t>& jpeg : pictures) {
        if (jpeg.empty() || av_new_packet(mux.packet, static_cast<int>(jpeg.size())) < 0) return {};
        std::memcpy(mux.packet->data, jpeg.data(), jpeg.size());
        // One picture per tick of 1/50 s, with pts and dts equal since every picture stands alone.
        mux.packet->pts = mux.packet->dts = pts++;
        mux.packet->duration = 1;
        // Each MJPEG picture is marked as a key picture.
        mux.packet->flags |= AV_PKT_FLAG_KEY;
        mux.packet->stream_index = stream->index;
        // Converts to the stream's time base, which the muxer may have changed in Start.
        av_packet_rescale_ts(mux.packet, AVRational{1, kFps}, stream->time_base);
        // A single stream needs no interleaving, so packets are written directly.
        if (av_write_frame(mux.format, mux.packet) < 0) return {};
        // The packet is reset before the next picture is copied into it; on an early return the
        // Muxer destructor frees it.
        av_packet_unref(mux.packet);
    }
    return mux.Finish();
}

std::vector<uint8_t> MakeTheoraClip() {
    TheoraClipParams p;
    p.width = 32;
    p.height = 32;
    p.frames = 8;
    return EncodeTheoraClip(p, [](int frame, std::span<uint32_t> bgra) {
        // Opaque pixels with only green set, a ramp over the pixel index that shifts by 16 each
        // frame and wraps at 256.
        for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = 0xFF000000u | static_cast<uint32_t>((i + frame * 16) & 0xFF) << 8;
    });
}
