// A save killed at a random moment (kill -9 of a process that saves in a loop) leaves the old file
// or the new one, each complete: never a broken save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/compression/compression.h"
#include "script/save/save_blocks.h"
#include "script/save/save_commands.h"
#include "script/save/save_file_image.h"
#include "tests/script/save/save_test_support.h"

namespace {
using namespace save_test;

constexpr int kTries = 25;
constexpr int kMaxDelayMs = 40;
constexpr uint32_t kElements = 60000;  // about half a megabyte per save

uint64_t Element(uint64_t generation, uint64_t k) { return (generation * 0x9E3779B97F4A7C15ull) ^ (k * 0xBF58476D1CE4E5B9ull); }

// Blocks 1 (the generation) and 2 (a whole integer array derived from it).
void BuildGeneration(uint64_t generation) {
    auto block = [](const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> packed(SnpCompressedLength(payload.size()));
        size_t n = packed.size();
        SnpCompress(payload.data(), payload.size(), packed.data(), &n);
        std::vector<uint8_t> b(12);
        b[0] = kRecordVariable;
        b[1] = 1;
        StoreLe32(&b[4], static_cast<uint32_t>(n));
        StoreLe32(&b[8], static_cast<uint32_t>(payload.size()));
        b.insert(b.end(), packed.begin(), packed.begin() + n);
        return b;
    };
    auto put = [](std::vector<uint8_t>& out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    std::vector<uint8_t> one, many;
    put(one, 1, 4), put(one, 0, 4), put(one, 8, 4), put(one, generation, 8);
    put(many, 1, 4), put(many, 1, 4), put(many, kElements, 4), put(many, kElements * 8, 4);
    for (uint64_t k = 0; k < kElements; ++k) put(many, Element(generation, k), 8);
    BlockOf(1).bytes = block(one);
    BlockOf(2).bytes = block(many);
}

// The generation a complete file holds; -1 when the file is not a complete save of one generation.
int64_t GenerationOf(const std::vector<uint8_t>& file) {
    SaveDataFile index;
    if (ReadSaveFileIndex(file, index) != SaveReadResult::Ok || index.damaged) return -1;
    const SaveRecordView* one = index.Find(1);
    const SaveRecordView* many = index.Find(2);
    if (!one || !many || index.records.size() != 2) return -1;
    std::vector<uint8_t> a(one->unpackedSize), b(many->unpackedSize);
    if (!UnpackSnp(one->packed, a) || !UnpackSnp(many->packed, b) || a.size() != 20 || b.size() != 16 + kElements * 8)
        return -1;
    const uint64_t generation = LoadLe32(&a[12]) | uint64_t(LoadLe32(&a[16])) << 32;
    for (uint64_t k = 0; k < kElements; ++k) {
        const uint64_t v = LoadLe32(&b[16 + k * 8]) | uint64_t(LoadLe32(&b[20 + k * 8])) << 32;
        if (v != Element(generation, k)) return -1;
    }
    return static_cast<int64_t>(generation);
}

TEST(SaveCrash, AKillDuringASaveLoopNeverLeavesABrokenSave) {
    script_test::TempGame game;
    const std::string folder = (game.root() / "save").string();
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/crash.sd";
    BuildGeneration(0);
    ASSERT_EQ(WriteBlocksToSaveFile(path, "crash.sd", "save"), 0);

    std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    int64_t last = 0;
    uint64_t next = 1;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const uint64_t first = next;
        int saved[2];
        ASSERT_EQ(pipe(saved), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves generation after generation until it is killed, telling the parent after each.
            close(saved[0]);
            for (uint64_t g = first;; ++g) {
                BuildGeneration(g);
                if (WriteBlocksToSaveFile(path, "crash.sd", "save") != 0) _exit(3);
                const char done = 1;
                if (write(saved[1], &done, 1) < 0) _exit(4);
            }
        }
        close(saved[1]);
        // The last attempt waits for a finished save, so the file surely moved on however slow the
        // machine is; the others kill at a random moment.
        if (attempt == kTries - 1) {
            char done = 0;
            ASSERT_EQ(read(saved[0], &done, 1), 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % kMaxDelayMs));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(saved[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself: " << status;

        const int64_t generation = GenerationOf(ReadBytes(path));
        ASSERT_GE(generation, 0) << "attempt " << attempt << ": the save file is broken";
        // The old complete file (no save finished since) or a newer complete one.
        ASSERT_GE(generation, last);
        last = generation;
        next = static_cast<uint64_t>(generation) + 1 + 1000000;  // the next child's generations are fresh
    }
    // The children did save: the file moved on from its first generation.
    EXPECT_GT(last, 0);
    // The temp files of the killed saves go with the next save that works.
    BuildGeneration(next);
    ASSERT_EQ(WriteBlocksToSaveFile(path, "crash.sd", "save"), 0);
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().filename(), "crash.sd") << "left beside the save";
    FreeDataBlocks(-1);
}

}  // namespace
