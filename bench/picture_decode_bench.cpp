// Decoding a 1920 x 1080 picture of each format through the engine's decoders, against the
// library's own decode of the same file with no engine work (no BGRA conversion, no
// normalisation, no records). BMP and GIF are our own code; their peer is a memcpy of the
// decoded picture's bytes (the bandwidth floor). The normalisation pass is measured against a
// memcpy of the same pixels. Each benchmark reports ms per picture and the ratio to its peer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <spng.h>
#include <webp/decode.h>

#include "layers/pictures/picture_decoders.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/gif_writer.h"
#include "tools/lib/picture_encoders.h"

namespace {

// Sizes are shared by every generated file. kPixels is computed in size_t, so 1920 * 1080 =
// 2,073,600 and the byte counts built from it (times 3 or 4) never go through int arithmetic.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// A photo-like picture: smooth ramps with a little texture.
uint8_t Sample(int x, int y, int channel) {
    // The noise term keeps the top 4 bits of a product mix of x and y, so it adds 0..15. The sum
    // is then truncated to 8 bits, so the ramps wrap every 256. For example, x = 16, y = 10,
    // channel 1 gives 2 + 2 + 60 = 64 plus the noise.
    const uint32_t noise = (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 28;
    return static_cast<uint8_t>((x / 8 + y / 5 + channel * 60) + noise);
}

// Packed RGB, rows top-down, 3 bytes per pixel, 6,220,800 bytes in all. The reserve keeps
// push_back from reallocating as it fills.
std::vector<uint8_t> Rgb() {
    std::vector<uint8_t> rgb;
    rgb.reserve(kPixels * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(Sample(x, y, c));
    return rgb;
}

// Bytes are stored B, G, R from Sample channels 2, 1, 0. Alpha is 0 in every column whose x is a
// multiple of 7 and 255 elsewhere, so about one pixel in seven is fully transparent for the
// normalisation pass and the WebP encoder to meet.
std::vector<uint8_t> Bgra() {
    std::vector<uint8_t> bgra;
    bgra.reserve(kPixels * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            bgra.insert(bgra.end(), {Sample(x, y, 2), Sample(x, y, 1), Sample(x, y, 0), static_cast<uint8_t>(x % 7 ? 255 : 0)});
    return bgra;
}

// The function-local static encodes once, on the first call, so the encode never lands in a timed
// loop. Each value is packed as 0x00RRGGBB from Sample channels 0, 1 and 2 and written at 24 bits
// per pixel.
const std::vector<uint8_t>& BmpFile() {
    static const std::vector<uint8_t> file = [] {
        BmpSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.bitCount = 24;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                spec.values.push_back(uint32_t{Sample(x, y, 0)} << 16 | uint32_t{Sample(x, y, 1)} << 8 | Sample(x, y, 2));
        return EncodeBmp(spec);
    }();
    return file;
}

// Palette entry i is (i, 255 - i, i * 3 truncated to 8 bits). The indices are Sample channel 0,
// which is always 0..255, so every index has a palette entry.
const std::vector<uint8_t>& GifFile() {
    static const std::vector<uint8_t> file = [] {
        GifSpec spec;
        spec.screenWidth = kWidth;
        spec.screenHeight = kHeight;
        for (int i = 0; i < 256; ++i)
            spec.globalPalette.insert(spec.globalPalette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
        GifImageSpec image;
        image.width = kWidth;
        image.height = kHeight;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) image.indices.push_back(Sample(x, y, 0));
        spec.images.push_back(std::move(image));
        return EncodeGif(spec);
    }();
    return file;
}

const std::vector<uint8_t>& PngFile() {
    static const std::vector<uint8_t> file = [] {
        PngSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        // Colour type 2 is PNG truecolour without alpha, which matches the 3-byte samples that
        // Rgb() gives.
        spec.colourType = 2;
        spec.samples = Rgb();
        return EncodePng(spec);
    }();
    return file;
}

const std::vector<uint8_t>& JpegFile() {
    // Quality 90 with 3 components from the same RGB samples; built once, like the other files.
    static const std::vector<uint8_t> file = EncodeJpeg(kWidth, kHeight, 3, Rgb(), 90, false);
    return file;
}

const std::vector<uint8_t>& WebpFile() {
    // The lossy WebP is encoded from Bgra(), so it carries the transparent columns too.
    static const std::vector<uint8_t> file = EncodeWebpLossy(kWidth, kHeight, Bgra(), 85);
    return file;
}

// Peers: each library's decode with its own output and nothing else.
void PeerPng(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    // libspng is first asked for the RGBA8 size, and out is resized to it before the decode.
    // Because out persists across iterations, only the first resize allocates. SPNG_DECODE_TRNS
    // applies any tRNS chunk to alpha.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    size_t bytes = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &bytes);
    out.resize(bytes);
    spng_decode_image(ctx, out.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    spng_ctx_free(ctx);
}

void PeerJpeg(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    // With the standard error manager, a fatal libjpeg error goes to its default error_exit rather
    // than returning to this function.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The stride is width times output components, e.g. 1920 * 3 = 5760 bytes for this RGB file.
    const size_t stride = static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
    out.resize(stride * cinfo.output_height);
    // output_scanline advances by the rows each call reads, so the row pointer is recomputed every
    // pass and each scanline lands at its own offset in out.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // finish must come before destroy. finish completes the decode, destroy then releases the
    // decompressor's memory.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

void PeerWebp(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    // The buffer is sized from the known picture size rather than from the file, with a stride of
    // kWidth * 4 bytes, so the file must be exactly kWidth x kHeight.
    out.resize(kPixels * 4);
    WebPDecodeRGBAInto(file.data(), file.size(), out.data(), out.size(), kWidth * 4);
}

void PeerCopy(const std::vector<uint8_t>&, std::vector<uint8_t>& out) {
    // This copies a fixed 8,294,400-byte buffer whatever the file is. ClobberMemory keeps the
    // compiler from dropping the copy as unused.
    static const std::vector<uint8_t> source(kPixels * 4, 0x5A);
    out.resize(source.size());
    std::memcpy(out.data(), source.data(), source.size());
    benchmark::ClobberMemory();
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times ours and the peer in alternation, so that both see the same machine state.
template <class Ours, class Peer>
void RunAgainstPeer(benchmark::State& state, Ours ours, Peer peer) {
    double oursTotal = 0;
    double peerTotal = 0;
    // Each iteration times ours and then the peer, back to back. Only ours is handed to
    // SetIterationTime, so with UseManualTime the framework's own time column covers ours alone.
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ours();
        const auto t1 = std::chrono::steady_clock::now();
        peer();
        const auto t2 = std::chrono::steady_clock::now();
        oursTotal += Seconds(t1 - t0);
        peerTotal += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    // These are averages per iteration: 0.5 s over 100 iterations gives 5 ms per picture. The
    // ratio falls back to 0 when no peer time was measured, instead of dividing by zero.
    const double n = static_cast<double>(state.iterations());
    state.counters["ms_per_picture"] = oursTotal / n * 1000.0;
    state.counters["peer_ms"] = peerTotal / n * 1000.0;
    state.counters["ratio_to_peer"] = peerTotal > 0 ? oursTotal / peerTotal : 0.0;
}

void BenchDecode(benchmark::State& state, const std::vector<uint8_t>& file, int format,
                 void (*peer)(const std::vector<uint8_t>&, std::vector<uint8_t>&)) {
    // peerOut lives outside the loop, so the peer's output buffer is reused and only its first
    // resize allocates.
    std::vector<uint8_t> peerOut;
    RunAgainstPeer(
        state,
        [&] {
            DecodedPicture picture;
            DecodeReport report;
            // DecodeOptions{} gives the default engine options. A nonzero status marks the run as
            // failed instead of timing a broken decode.
            if (DecodePicture(file, format, "bench", DecodeOptions{}, picture, report) != 0) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(picture.pixels.get());
        },
        [&] {
            peer(file, peerOut);
            benchmark::DoNotOptimize(peerOut.data());
        });
}

// BMP and GIF have no library peer, so they are set against PeerCopy, which ignores the file. The
// other three use their own library's decode.
void BM_DecodeBmp24(benchmark::State& state) { BenchDecode(state, BmpFile(), kFormatBmp, PeerCopy); }
void BM_DecodeGif(benchmark::State& state) { BenchDecode(state, GifFile(), kFormatGif, PeerCopy); }
void BM_DecodePng(benchmark::State& state) { BenchDecode(state, PngFile(), kFormatPng, PeerPng); }
void BM_DecodeJpeg(benchmark::State& state) { BenchDecode(state, JpegFile(), kFormatJpg, PeerJpeg); }
void BM_DecodeWebp(benchmark::State& state) { BenchDecode(state, WebpFile(), kFormatWebp, PeerWebp); }

void BM_NormaliseTransparentPixels(benchmark::State& state) {
    // Bgra() supplies the transparent seventh columns that NormaliseTransparentPixels acts on.
    std::vector<uint8_t> bgra = Bgra();
    std::vector<uint8_t> copy(bgra.size());
    // Normalising in place again does the same work: the same lanes match and are rewritten.
    RunAgainstPeer(
        state,
        [&] {
            // The pass runs in place on a 32-bit view of the bytes, one lane per pixel, over all
            // 2,073,600 pixels.
            NormaliseTransparentPixels(reinterpret_cast<uint32_t*>(bgra.data()), kPixels);
            benchmark::ClobberMemory();
        },
        [&] {
            // The peer copies the same 8,294,400 bytes into a separate buffer.
            std::memcpy(copy.data(), bgra.data(), bgra.size());
            benchmark::ClobberMemory();
        });
}

}  // namespace

// Each registration uses manual time, so the reported milliseconds are ours; the peer shows only
// in the counters.
BENCHMARK(BM_DecodeBmp24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGif)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWebp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormaliseTransparentPixels)->UseManualTime()->Unit(benchmark::kMillisecond);
