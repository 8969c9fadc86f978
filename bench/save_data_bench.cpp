// Save data: building the block of a 1920 x 1080 picture (the engine's libdeflate against zlib's
// compress2 at the same level, and a memcpy of the pixels as the bandwidth floor), rewriting one
// record of a 50 MB save file (against writing and syncing the same 50 MB with no save work), and a
// whole save of every variable of a game plus one 1920 x 1080 picture into a new file (the goal: one
// 16 ms frame on one core).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/core_bench_ratio.h"
#include "core/base/byte_reader.h"
#include "core/base/object_tree.h"
#include "layers/cg_layer.h"
#include "platform/compression/compression.h"
#include "script/save/save_blocks.h"
#include "script/save/save_commands.h"
#include "script/save/save_data.h"
#include "script/script_data.h"
#include "script/script_variable.h"

namespace {
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPictureBytes = size_t(kWidth) * kHeight * 4;
constexpr size_t kBigFileBytes = 50u << 20;

// A screen-like picture: smooth ramps with a little texture, opaque.
uint8_t Sample(int x, int y, int channel) {
    const uint32_t noise = (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 28;
    return static_cast<uint8_t>((x / 8 + y / 5 + channel * 60) + noise);
}

CgLayer& Picture() {
    static CgLayer* layer = [] {
        auto* l = new CgLayer;
        PixelBlock block = AllocPictureBlock(kWidth, kHeight);
        uint8_t* p = block.get();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x, p += 4) {
                p[0] = Sample(x, y, 0), p[1] = Sample(x, y, 1), p[2] = Sample(x, y, 2), p[3] = 255;
            }
        ReplaceCgPixels(l, std::move(block), kWidth, kHeight);
        return l;
    }();
    return *layer;
}

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qk-save-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every variable of a mid-sized game: 3000 single integers, 200 integer arrays of 100, 500 reals,
// 800 texts of 40 bytes and 20 text arrays of 50, all of scope 1.
void MakeGameVariables() {
    static bool made = false;
    if (made) return;
    made = true;
    uint32_t n = kFirstUserVariable;
    g_Variables.assign(n + 5000, ScriptVariable{});
    auto scope = [](uint32_t v) { FindVariable(v)->scope = 1; };
    for (int i = 0; i < 3000; ++i, ++n) DeclareIntVariable(n, 0, {}, i * 7919), scope(n);
    for (int i = 0; i < 200; ++i, ++n) DeclareIntVariable(n, 1, {100}, i), scope(n);
    for (int i = 0; i < 500; ++i, ++n) DeclareRealVariable(n, 0, {}, i * 0.25), scope(n);
    for (int i = 0; i < 800; ++i, ++n) DeclareStringVariable(n, 0, {}, std::string(40, char('a' + i % 26))), scope(n);
    for (int i = 0; i < 20; ++i, ++n) DeclareStringVariable(n, 1, {50}, "\x82\xa0\x82\xa2 text of a choice"), scope(n);
}

void BM_PictureBlockLibdeflate(benchmark::State& state) {
    std::vector<uint8_t> block;
    for (auto _ : state) {
        BuildDataBlock(Picture(), block);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["packed_MB"] = double(block.size()) / (1 << 20);
}
BENCHMARK(BM_PictureBlockLibdeflate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureBlockZlib(benchmark::State& state) {
    std::vector<uint8_t> raw, block;
    for (auto _ : state) {
        SerializePicture(Picture(), raw);
        uLongf room = compressBound(raw.size());
        block.resize(12 + room);
        compress2(block.data() + 12, &room, raw.data(), raw.size(), 9);
        block.resize(12 + room);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["packed_MB"] = double(block.size()) / (1 << 20);
}
BENCHMARK(BM_PictureBlockZlib)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same payload at other levels: what the level costs and saves (the block uses level 9).
void BM_PictureDeflateLevel(benchmark::State& state) {
    std::vector<uint8_t> raw, out;
    SerializePicture(Picture(), raw);
    out.resize(ZlibPackBound(raw.size()));
    size_t packed = 0;
    for (auto _ : state) {
        packed = out.size();
        ZlibPack(out.data(), &packed, raw.data(), raw.size(), static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["packed_MB"] = double(packed) / (1 << 20);
}
BENCHMARK(BM_PictureDeflateLevel)->Arg(1)->Arg(4)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyPicture(benchmark::State& state) {
    std::vector<uint8_t> out(kPictureBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), Picture().pixelBytes(), kPictureBytes);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 50 MB save file of 50 records of a megabyte each; one small record is rewritten.
void BM_Rewrite50MB(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.path() + "/big.sd";
    std::vector<uint8_t> filler(1 << 20);
    for (size_t i = 0; i < filler.size(); ++i) filler[i] = uint8_t(i * 2654435761u >> 24);
    for (uint32_t dno = 1; dno <= 50; ++dno) {
        std::vector<uint8_t>& b = BlockOf(dno).bytes;
        b = {kRecordVariable, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        b.insert(b.end(), filler.begin(), filler.end());
        StoreLe32(&b[4], uint32_t(filler.size()));
        StoreLe32(&b[8], uint32_t(filler.size()));
    }
    WriteBlocksToSaveFile(path, "big.sd", "save");
    std::vector<uint8_t> small = {kRecordVariable, 1, 0, 0, 20, 0, 0, 0, 20, 0, 0, 0};
    small.resize(32, 7);
    for (auto _ : state) {
        BlockOf(3).bytes = small;
        if (WriteBlocksToSaveFile(path, "big.sd", "save") != 0) state.SkipWithError("write failed");
    }
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_Rewrite50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The peer: the same 50 MB written to a temp file, synced and renamed over, with no save work.
void BM_Write50MBAndSync(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.path() + "/big.bin";
    std::vector<uint8_t> bytes(kBigFileBytes + 4112 + 50 * 16, 1);
    for (auto _ : state) {
        const std::string temp = path + ".tmp";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        fsync(fd);
        close(fd);
        rename(temp.c_str(), path.c_str());
    }
}
BENCHMARK(BM_Write50MBAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Blocks of every variable (one list per type) and the picture, as the save command builds them.
void BuildEveryBlock() {
    BuildListBlock(kVarInt, 1, BlockOf(1).bytes);
    BuildListBlock(kVarReal, 1, BlockOf(2).bytes);
    BuildListBlock(kVarString, 1, BlockOf(3).bytes);
    BuildDataBlock(Picture(), BlockOf(4).bytes);
}

void BM_BuildEveryVariableAndAPicture(benchmark::State& state) {
    MakeGameVariables();
    for (auto _ : state) {
        BuildEveryBlock();
        FreeDataBlocks(-1);
    }
}
BENCHMARK(BM_BuildEveryVariableAndAPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveEveryVariableAndAPicture(benchmark::State& state) {
    MakeGameVariables();
    Folder folder;
    const std::string path = folder.path() + "/all.sd";
    for (auto _ : state) {
        BuildEveryBlock();
        if (WriteBlocksToSaveFile(path, "all.sd", "save") != 0) state.SkipWithError("write failed");
    }
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_SaveEveryVariableAndAPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("picture block, libdeflate / zlib", "BM_PictureBlockLibdeflate/real_time",
                        "BM_PictureBlockZlib/real_time");
    reporter.PrintRatio("picture block, libdeflate / memcpy", "BM_PictureBlockLibdeflate/real_time",
                        "BM_MemcpyPicture/real_time");
    reporter.PrintRatio("50 MB rewrite / plain 50 MB write+sync", "BM_Rewrite50MB/iterations:10/real_time",
                        "BM_Write50MBAndSync/iterations:10/real_time");
    reporter.PrintRatio("whole save / memcpy of the picture", "BM_SaveEveryVariableAndAPicture/real_time",
                        "BM_MemcpyPicture/real_time");
    benchmark::Shutdown();
    return 0;
}
