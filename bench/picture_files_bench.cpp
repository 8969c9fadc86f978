// QKG decoding per codec with one and two workers against libspng decoding the same picture as
// PNG, and against the Snp parts unpacked by plain threads (what two threads can gain here at all); a 1280 x 720 frame of a JPEG frame sequence against a fresh libjpeg decode of the same JPEG;
// saving 1920 x 1080 as PNG, JPEG and WebP against the in-memory encode alone; and a layer load
// that hits the pre-load cache against one that reads and decodes the file.
#include <benchmark/benchmark.h>

#include <spng.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "core/base/object_tree.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "core/threads/worker_pool.h"
#include "layers/cg_layer.h"
#include "layers/cg_picture_load.h"
#include "layers/game_picture_files.h"
#include "layers/layer_tree.h"
#include "layers/pictures/jpeg_frame_sequence.h"
#include "layers/pictures/picture_writers.h"
#include "layers/pictures/preload_cache.h"
#include "layers/pictures/qkg_decoder.h"
#include "platform/compression/compression.h"
#include "platform/pictures/jpeg_codec.h"
#include "platform/pictures/png_codec.h"
#include "platform/pictures/webp_codec.h"
#include "tools/lib/jpeg_sequence_writer.h"
#include "tools/lib/picture_encoders.h"
#include "tools/lib/qkg_writer.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// This is the same generator as in the decode bench, so the pictures here follow the same ramps
// and noise.
uint8_t Sample(int x, int y, int channel) {
    const uint32_t noise = (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 28;
    return static_cast<uint8_t>((x / 8 + y / 5 + channel * 60) + noise);
}

std::vector<uint8_t> Bgra(int w, int h) {
    std::vector<uint8_t> bgra;
    bgra.reserve(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bgra.insert(bgra.end(), {Sample(x, y, 2), Sample(x, y, 1), Sample(x, y, 0), 255});
    return bgra;
}

const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> p = Bgra(kWidth, kHeight);
    return p;
}

const std::vector<uint8_t>& Qkg(int codec) {
    // One file per codec, encoded on the first request. An empty slot means not yet built. codec
    // must be 0..3, the size of the array.
    static std::vector<uint8_t> files[4];
    if (files[codec].empty()) files[codec] = EncodeQkg(kWidth, kHeight, Picture(), codec);
    return files[codec];
}

const std::vector<uint8_t>& Png() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> out;
        // Encoded once from the same BGRA picture, so libspng and the QKG decoder work on
        // identical pixels.
        PngEncodeBgra(Picture().data(), kWidth, kHeight, false, 6, out);
        return out;
    }();
    return file;
}

void BM_QkgDecode(benchmark::State& state) {
    // range(0) is the codec and range(1) the worker count. A pool is started only for more than
    // one worker, while StopWorkerThreads runs either way, leaving no pool behind.
    const int codec = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    InstallQkgDecoder();
    if (workers > 1) StartWorkerThreads(workers);
    const std::vector<uint8_t>& file = Qkg(codec);
    for (auto _ : state) {
        DecodedPicture picture;
        DecodeReport report;
        if (DecodeQkg(file, "bench", picture, report) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(picture.pixels.get());
    }
    StopWorkerThreads();
    // This is the size of the encoded QKG file in KiB, so each codec's speed can be read alongside
    // its size.
    state.counters["file_kb"] = static_cast<double>(file.size()) / 1024.0;
}

// The ceiling of two workers on this machine: the Snp file's two parts unpacked by two plain
// threads (one of them the caller) into a block that is already mapped, with no pool and no checks.
void BM_SnpPartsTwoThreads(benchmark::State& state) {
    // Codec 2 is the Snp one. The file is read as a header of kQkgHeaderBytes, then part 1 of
    // h.packed[0] bytes, then part 2 of h.packed[1] bytes. Part 2 unpacks at byte h.unpacked[0] of
    // the 8,294,400-byte output, so both unpacked sizes together must fit in it.
    const std::vector<uint8_t>& file = Qkg(2);
    QkgHeader h;
    ReadQkgHeader(file, h);
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    const uint8_t* part1 = file.data() + kQkgHeaderBytes;
    const uint8_t* part2 = part1 + h.packed[0];
    for (auto _ : state) {
        // A new thread is created and joined in every iteration, so thread start-up is inside the
        // measured time.
        std::thread second([&] {
            // n starts as the expected unpacked size of part 2 and is passed by pointer to
            // SnpUncompress.
            size_t n = static_cast<size_t>(h.unpacked[1]);
            SnpUncompress(part2, static_cast<size_t>(h.packed[1]), out.data() + h.unpacked[0], &n);
        });
        size_t n = static_cast<size_t>(h.unpacked[0]);
        SnpUncompress(part1, static_cast<size_t>(h.packed[0]), out.data(), &n);
        // The join comes before DoNotOptimize so both halves of out are written when the iteration
        // ends.
        second.join();
        benchmark::DoNotOptimize(out.data());
    }
}

// The same two unpacks run one after the other on the caller's thread. This is the one-thread side
// of the ceiling ratio printed in main.
void BM_SnpPartsOneThread(benchmark::State& state) {
    const std::vector<uint8_t>& file = Qkg(2);
    QkgHeader h;
    ReadQkgHeader(file, h);
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    const uint8_t* part1 = file.data() + kQkgHeaderBytes;
    for (auto _ : state) {
        size_t n = static_cast<size_t>(h.unpacked[0]);
        SnpUncompress(part1, static_cast<size_t>(h.packed[0]), out.data(), &n);
        n = static_cast<size_t>(h.unpacked[1]);
        SnpUncompress(part1 + h.packed[0], static_cast<size_t>(h.packed[1]), out.data() + h.unpacked[0], &n);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_SpngDecodePng(benchmark::State& state) {
    const std::vector<uint8_t>& file = Png();
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        // A fresh context is made and freed each iteration. The buffer is sized as 1920 * 1080 *
        // 4, which is what an RGBA8 decode of this file needs. Flag 0 asks for no tRNS handling.
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, file.data(), file.size());
        spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, 0);
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
}

// ---- Frame sequences ----

const std::vector<uint8_t>& FrameJpeg() {
    // A 1280 x 720 RGB frame at quality 85, encoded once. It matches the root layer size used by
    // the sequence benchmark.
    static const std::vector<uint8_t> jpeg = [] {
        std::vector<uint8_t> rgb;
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x)
                for (int c = 0; c < 3; ++c) rgb.push_back(Sample(x, y, c));
        return EncodeJpeg(1280, 720, 3, rgb, 85);
    }();
    return jpeg;
}

void BM_FrameSequenceFrame(benchmark::State& state) {
    // The order matters: the object trees must exist before the root layers, and g_LayerTree.root
    // must exist before the "W0/anim" child node and its CG layer. DestroyObjectTrees tears
    // everything down at the end.
    CreateObjectTrees();
    CreateRootLayers(1280, 720);
    ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/anim", false, 1);
    CgLayer* layer = CreateCgLayer(node);
    auto anime = std::make_unique<JpegAnime>();
    // The sequence holds the same JPEG twice. After parsing, the layer takes ownership of it
    // through the unique_ptr.
    ParseJpegAnime(BuildJpegSequence({{FrameJpeg(), {}}, {FrameJpeg(), {}}}, 0, {0, 0, 0}), *anime);
    layer->frameSequence = std::move(anime);
    int64_t frame = 0;
    for (auto _ : state) {
        if (ShowJpegAnimeFrame(node, frame) != 0) state.SkipWithError("frame failed");
        // frame alternates 0, 1, 0, …, so each iteration shows a different frame from the one
        // before.
        frame ^= 1;
    }
    DestroyObjectTrees();
}

uint8_t* AllocInto(void* context, int w, int h) {
    // This is the allocation callback for the decoder. The context is the output vector, resized
    // to w * h * 4 (3,686,400 bytes for 1280 x 720). Resizing to the same size again does not
    // reallocate.
    auto* v = static_cast<std::vector<uint8_t>*>(context);
    v->resize(static_cast<size_t>(w) * h * 4);
    return v->data();
}

void BM_FreshJpegDecode(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // Each iteration decodes the JPEG from the start, as a plain single picture would be
        // decoded.
        if (JpegDecodeBgra(FrameJpeg(), PictureTarget{&out, AllocInto}) != JpegDecodeStatus::kOk)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// ---- Writers ----

struct TempFolder {
    TempFolder() {
        // mkdtemp replaces the trailing XXXXXX in pattern in place and creates that folder.
        // g_ProgramFolder is pointed at it so saves and loads use relative names inside it.
        std::string pattern = (std::filesystem::temp_directory_path() / "qk-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
        saved = g_ProgramFolder;
        g_ProgramFolder = path;
    }
    ~TempFolder() {
        // The old program folder is restored before the removal. The error_code overload keeps a
        // failed removal from throwing out of the destructor.
        g_ProgramFolder = saved;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path, saved;
};

CgLayer* PictureLayer() {
    // The static layer is filled once and refilled only when it has no pixel block or a different
    // width. The copy is the 8,294,400-byte picture.
    static CgLayer layer;
    if (!layer.pixelBlock || layer.width != kWidth) {
        ReplaceCgPixels(&layer, AllocPictureBlock(kWidth, kHeight), kWidth, kHeight);
        std::memcpy(layer.pixelBytes(), Picture().data(), Picture().size());
    }
    return &layer;
}

void BM_SavePng(benchmark::State& state) {
    TempFolder folder;
    // SavePNG takes the level after the name, while SaveJPEG takes the quality before it. The
    // argument order differs per writer.
    for (auto _ : state)
        if (SavePNG(PictureLayer(), "shot.png", 5) != 0) state.SkipWithError("save failed");
}
void BM_SaveJpeg(benchmark::State& state) {
    TempFolder folder;
    for (auto _ : state)
        if (SaveJPEG(PictureLayer(), 90, "shot.jpg") != 0) state.SkipWithError("save failed");
}
void BM_SaveWebp(benchmark::State& state) {
    TempFolder folder;
    for (auto _ : state)
        if (SaveWEBP(PictureLayer(), "shot.webp", 90) != 0) state.SkipWithError("save failed");
}
// The in-memory peers encode the same layer pixels with the same settings as the saves (5 for PNG,
// 90 for JPEG and WebP), so main's ratios set the save path against the encode alone.
void BM_EncodePngInMemory(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) PngEncodeBgra(PictureLayer()->pixelBytes(), kWidth, kHeight, false, 5, out);
}
void BM_EncodeJpegInMemory(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) JpegEncodeBgra(PictureLayer()->pixelBytes(), kWidth, kHeight, 90, out);
}
void BM_EncodeWebpInMemory(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) WebpEncodeBgra(PictureLayer()->pixelBytes(), kWidth, kHeight, 90, out);
}

// ---- Pre-load hits ----

uint64_t g_HitDecodes = 0;

void BM_LayerLoad(benchmark::State& state) {
    // range(0) is 1 for the run with a pre-loaded picture and 0 for the one that reads and decodes
    // the file.
    const bool cached = state.range(0) != 0;
    TempFolder folder;
    {
        std::ofstream f(folder.path + "/bg.png", std::ios::binary);
        f.write(reinterpret_cast<const char*>(Png().data()), static_cast<std::streamsize>(Png().size()));
    }
    // Preload state is cleared and the cache probe and copier installed before any preload, so the
    // cached run finds only its own entry.
    ClearPreloadState();
    SetPictureCacheProbe(FindInPictureCache);
    SetCachedPictureCopier(CopyCachedPicture);
    if (cached) PreloadPicture({"bg", 0, 0});
    const uint64_t decodesBefore = GetPreloadCounters().decodes;
    CreateObjectTrees();
    CreateRootLayers(64, 64);
    CgLayer* layer = CreateCgLayer(CreateChildNode(g_LayerTree.root, "W0/bg", false, 1));
    for (auto _ : state)
        if (LoadCgPicture(layer, "bg") != 0) state.SkipWithError("load failed");
    // Only the cached run records g_HitDecodes: the decodes counted during its loop, which main
    // prints.
    if (cached) g_HitDecodes = GetPreloadCounters().decodes - decodesBefore;
    DestroyObjectTrees();
    // The hooks are reset to nullptr and the state cleared so the next run starts from nothing.
    SetPictureCacheProbe(nullptr);
    SetCachedPictureCopier(nullptr);
    ClearPreloadState();
}

}  // namespace

// 4 codecs times 2 worker counts gives 8 runs, named "BM_QkgDecode/<codec>/<workers>/real_time".
BENCHMARK(BM_QkgDecode)->ArgsProduct({{0, 1, 2, 3}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnpPartsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnpPartsTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpngDecodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameSequenceFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreshJpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePngInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJpegInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveWebp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeWebpInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arg(1) is registered first, so the cached run comes before the uncached one.
BENCHMARK(BM_LayerLoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The index into this array is the codec number passed to Qkg and to BM_QkgDecode, so "Snp" is
    // 2.
    const char* codecs[] = {"raw", "zlib", "Snp", "WebP"};
    for (int c = 0; c < 4; ++c) {
        const std::string one = "BM_QkgDecode/" + std::to_string(c) + "/1/real_time";
        const std::string two = "BM_QkgDecode/" + std::to_string(c) + "/2/real_time";
        reporter.PrintRatio(std::string("QKG ") + codecs[c] + " 1 worker / 2 workers", one, two);
    }
    reporter.PrintRatio("plain Snp parts, 1 thread / 2 threads (the machine's ceiling)",
                        "BM_SnpPartsOneThread/real_time", "BM_SnpPartsTwoThreads/real_time");
    // libspng on the same picture is set against the Snp QKG decode (codec 2) with 1 and then 2
    // workers.
    reporter.PrintRatio("libspng PNG / QKG Snp, 1 worker", "BM_SpngDecodePng/real_time", "BM_QkgDecode/2/1/real_time");
    reporter.PrintRatio("libspng PNG / QKG Snp, 2 workers", "BM_SpngDecodePng/real_time", "BM_QkgDecode/2/2/real_time");
    reporter.PrintRatio("sequence frame / fresh libjpeg decode", "BM_FrameSequenceFrame/real_time",
                        "BM_FreshJpegDecode/real_time");
    reporter.PrintRatio("SavePNG / in-memory PNG encode", "BM_SavePng/real_time", "BM_EncodePngInMemory/real_time");
    reporter.PrintRatio("SaveJPEG / in-memory JPEG encode", "BM_SaveJpeg/real_time", "BM_EncodeJpegInMemory/real_time");
    reporter.PrintRatio("SaveWEBP / in-memory WebP encode", "BM_SaveWebp/real_time", "BM_EncodeWebpInMemory/real_time");
    reporter.PrintRatio("layer load, file read and decoded / pre-load hit", "BM_LayerLoad/0/real_time",
                        "BM_LayerLoad/1/real_time");
    // This prints how many decodes the pre-loaded run's loop caused.
    std::printf("pre-load hits decoded %llu pictures\n", static_cast<unsigned long long>(g_HitDecodes));
    benchmark::Shutdown();
    return 0;
}
