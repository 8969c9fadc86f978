// Pack archives: building the catalogue of 100 packs x 2,000 entries (the start-up cost; the goal is
// well under 100 ms), reading stored and zlib entries, and the repair path. Peers in the same run:
// reading the same bytes with pread (for the catalogue and the entry reads) and memcpy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/files/file_buffer.h"
#include "core/base/byte_reader.h"
#include "core/files/pack_archive.h"
#include "core/files/pack_format.h"
#include "core/system/engine_state.h"
#include "tools/lib/pack_writer.h"

namespace fs = std::filesystem;

namespace {
// 100 packs times 2,000 entries gives 200,000 catalogue entries.
constexpr int kPacks = 100;
constexpr int kEntriesPerPack = 2000;
// 4 << 20 = 4,194,304 bytes, one 4 MiB entry.
constexpr size_t kEntryBytes = 4 << 20;

// A linear congruential generator: each byte is taken from bits 16..23 of the new state, so the
// same seed always gives the same bytes.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

// Picture-like data: runs and gradients that zlib packs to about a third.
std::vector<uint8_t> Picture(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t seed = 7;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // A ramp that steps every 4 bytes plus 0..7 from the state's top three bits; the sum can
        // reach 262 and wraps when cast to a byte.
        v[i] = static_cast<uint8_t>((i / 4 % 256) + ((seed >> 28) & 7));
    }
    return v;
}

// A fresh temporary directory: mkdtemp replaces the XXXXXX in the string's own buffer; if it fails
// path_ stays empty and nothing is removed, and remove_all with an error_code reports failures
// without throwing.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qk-pack-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// 100 packs of 2,000 small entries each.
struct IndexGame {
    Folder folder;
    IndexGame() {
        PackWriteOptions options;
        options.repairRecords = false;
        // Files data0.qkp to data99.qkp; names include both pack and entry number, so no name
        // repeats across packs, and each 16-byte body is seeded with p * 7919 + e.
        for (int p = 0; p < kPacks; ++p) {
            std::vector<PackInputEntry> entries;
            for (int e = 0; e < kEntriesPerPack; ++e)
                entries.push_back({"cg\\ev" + std::to_string(p) + "_" + std::to_string(e) + ".png", Noise(16, p * 7919 + e),
                                   PackCompression::Store});
            WriteBytesToFile(folder.path() + "/data" + std::to_string(p) + ".qkp", BuildPack(entries, options)->bytes);
        }
    }
};

// One 4 MiB entry stored, one zlib-packed, one stored with a damaged byte.
struct EntryGame {
    Folder folder;
    std::vector<uint8_t> data = Picture(kEntryBytes);
    EntryGame() {
        std::vector<PackInputEntry> entries = {{"stored.bin", data, PackCompression::Store},
                                               {"zlib.bin", data, PackCompression::Zlib},
                                               {"damaged.bin", data, PackCompression::Store}};
        // Built with default options, unlike the catalogue packs, which turn repairRecords off;
        // the damage is placed at byte 2,097,152 of damaged.bin, the middle of the entry.
        BuiltPack pack = *BuildPack(entries);
        DamagePackEntry(pack, "damaged.bin", kEntryBytes / 2);
        WriteBytesToFile(folder.path() + "/data.qkp", pack.bytes);
    }
};

// Each data set is built on first use and reused by every later benchmark.
IndexGame& Index() {
    static IndexGame game;
    return game;
}
EntryGame& Entries() {
    static EntryGame game;
    return game;
}

// The cleared index makes the next LoadPackDirectory start from the new folder alone.
void UseFolder(const std::string& path) {
    g_ProgramFolder = path;
    ClearPackIndex();
}

void BM_LoadCatalogue(benchmark::State& state) {
    UseFolder(Index().folder.path());
    for (auto _ : state) {
        // The catalogue is rebuilt in every iteration; the entries counter is read once after the
        // loop.
        if (LoadPackDirectory() != 0) state.SkipWithError("catalogue did not load");
        benchmark::DoNotOptimize(g_PackIndex.entries.data());
    }
    state.counters["entries"] = static_cast<double>(g_PackIndex.entries.size());
}
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond);

// Peer: only reading the 100 directories, with no parsing, sorting or duplicate check.
void BM_PeerReadDirectories(benchmark::State& state) {
    IndexGame& game = Index();
    std::vector<uint8_t> buf;
    for (auto _ : state) {
        for (int p = 0; p < kPacks; ++p) {
            // The peer reads a 16-byte header, takes the 32-bit value at offset 12 as the
            // directory size, copied in host byte order, then reads that many bytes from offset
            // 32.
            int fd = open((game.folder.path() + "/data" + std::to_string(p) + ".qkp").c_str(), O_RDONLY);
            uint8_t head[16];
            if (pread(fd, head, 16, 0) != 16) state.SkipWithError("short read");
            uint32_t dirSize;
            std::memcpy(&dirSize, head + 12, 4);
            buf.resize(dirSize);
            if (pread(fd, buf.data(), dirSize, 32) != static_cast<ssize_t>(dirSize)) state.SkipWithError("short read");
            close(fd);
            benchmark::DoNotOptimize(buf.data());
        }
    }
}
BENCHMARK(BM_PeerReadDirectories)->Unit(benchmark::kMillisecond);

// A second pack of 32,000 entries, once with their own hashes and once all storing one hash (a
// hostile or damaged pack): the load of the second must stay of the order of the first.
constexpr int kHostileEntries = 32000;
struct HashGame {
    Folder distinct, same;
    HashGame() {
        PackWriteOptions options;
        options.repairRecords = false;
        // Both folders get the same one-entry data.qkp; more.qkp carries the 32,000 entries, and
        // only the same folder's copy is altered.
        std::vector<PackInputEntry> base{{"qkbin\\qkcfg.qkn", Noise(16, 1), PackCompression::Store}};
        std::vector<PackInputEntry> many;
        for (int e = 0; e < kHostileEntries; ++e)
            many.push_back({"se\\v" + std::to_string(e) + ".ogg", Noise(8, e), PackCompression::Store});
        BuiltPack second = *BuildPack(many, options);
        for (const Folder* f : {&distinct, &same}) WriteBytesToFile(f->path() + "/data.qkp", BuildPack(base, options)->bytes);
        WriteBytesToFile(distinct.path() + "/more.qkp", second.bytes);
        // Writes the first name's hash, little-endian, into each directory entry of the second
        // pack, so all entries store one hash while their names differ; the distinct folder
        // already has the unaltered bytes.
        const uint32_t one = PackNameHash(many[0].name);
        for (const PackEntryLayout& e : second.layout) StoreLe32(second.bytes.data() + e.dirEntryOffset, one);
        WriteBytesToFile(same.path() + "/more.qkp", second.bytes);
    }
};
HashGame& Hashes() {
    static HashGame game;
    return game;
}
void LoadTwoPacks(benchmark::State& state, const std::string& folder) {
    UseFolder(folder);
    for (auto _ : state) {
        if (LoadPackDirectory() != 0) state.SkipWithError("catalogue did not load");
        benchmark::DoNotOptimize(g_PackIndex.entries.data());
    }
    state.counters["entries"] = static_cast<double>(g_PackIndex.entries.size());
    // Clears whatever the loads reported, so the next benchmark starts without it.
    ResetErrorReporting();
}
void BM_LoadPackOfDistinctHashes(benchmark::State& state) { LoadTwoPacks(state, Hashes().distinct.path()); }
void BM_LoadPackOfOneStoredHash(benchmark::State& state) { LoadTwoPacks(state, Hashes().same.path()); }
BENCHMARK(BM_LoadPackOfDistinctHashes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPackOfOneStoredHash)->Unit(benchmark::kMillisecond);

// The catalogue is loaded once before timing; each iteration looks the entry up (2 counts as
// found), reads it into a fresh buffer (0 counts as success), and so includes the allocation.
void ReadEntry(benchmark::State& state, const char* name) {
    UseFolder(Entries().folder.path());
    if (LoadPackDirectory() != 0) state.SkipWithError("catalogue did not load");
    for (auto _ : state) {
        FileBuffer buf;
        if (FindInPackIndex(buf, name) != 2 || ReadPackEntry(buf, name) != 0) state.SkipWithError("entry did not read");
        benchmark::DoNotOptimize(buf.data.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEntryBytes));
    ResetErrorReporting();
}
void BM_ReadStoredEntry(benchmark::State& state) { ReadEntry(state, "stored.bin"); }
void BM_ReadZlibEntry(benchmark::State& state) { ReadEntry(state, "zlib.bin"); }
void BM_ReadDamagedEntry(benchmark::State& state) { ReadEntry(state, "damaged.bin"); }
BENCHMARK(BM_ReadStoredEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadZlibEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDamagedEntry)->Unit(benchmark::kMillisecond);

// Peers for the entry reads: pread of the same number of bytes into a fresh allocation, and memcpy.
void BM_PeerPread(benchmark::State& state) {
    int fd = open((Entries().folder.path() + "/data.qkp").c_str(), O_RDONLY);
    for (auto _ : state) {
        // A fresh allocation in each iteration, like ReadEntry's new FileBuffer; it reads
        // kEntryBytes from the start of the pack file.
        std::unique_ptr<uint8_t[]> buf = AllocFileBytes(kEntryBytes);
        if (pread(fd, buf.get(), kEntryBytes, 0) != static_cast<ssize_t>(kEntryBytes)) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.get());
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEntryBytes));
}
BENCHMARK(BM_PeerPread)->Unit(benchmark::kMillisecond);

void BM_PeerMemcpy(benchmark::State& state) {
    std::vector<uint8_t> src = Picture(kEntryBytes), dst(kEntryBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kEntryBytes);
        // Makes the compiler treat the copied bytes as used, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEntryBytes));
}
BENCHMARK(BM_PeerMemcpy)->Unit(benchmark::kMillisecond);
}  // namespace
