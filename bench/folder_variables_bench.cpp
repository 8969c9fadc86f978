// Reading dir_save next to reading dir_program, 20,000 times a pass through the interpreter, from a
// game folder of 10,000 files: with the save folder not made yet, and shipped as "Save". A title
// screen that tests dir_save + "game.sd" every frame reads it this often in a few minutes; the save
// folder's lookup is remembered, so the two reads should cost about the same.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/core_bench_ratio.h"
#include "core/base/object_tree.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "core/system/settings.h"
#include "platform/files/host_path.h"
#include "script/command_slots.h"
#include "script/script_data.h"
#include "script/task_scheduler.h"
#include "tools/lib/qkasm.h"

namespace {
constexpr int kReadsPerPass = 20000;
constexpr int kFilesInGameFolder = 10000;

enum class SaveFolder { kNotMade, kShippedAsSave };

// A game folder of 10,000 files whose script reads one folder variable 20,000 times a pass.
class FolderGame {
public:
    FolderGame(const std::string& variable, SaveFolder saveFolder) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qkbenchXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        for (int i = 0; i < kFilesInGameFolder; ++i) std::ofstream(root_ / ("file" + std::to_string(i) + ".txt")) << i;
        if (saveFolder == SaveFolder::kShippedAsSave) std::filesystem::create_directory(root_ / "Save");
        g_ProgramFolder = root_.string();
        g_ProgramPaths.programFolder = GamePathOfHostPath(g_ProgramFolder) + "\\";
        LoadSaveFolderSetting();
        const std::string source = ".var str p = \"\"\n.script main.txt\n*SYSTEM_START\n  loop " +
                                   std::to_string(kReadsPerPass) + "\n    p = " + variable +
                                   "\n  next\n  wait frames=1\n  goto SYSTEM_START\n";
        qkasm::AssembledGame game;
        std::string error;
        if (!qkasm::AssembleText(source, game, &error) || !qkasm::WriteGameFolder(game, root_, &error)) {
            std::fprintf(stderr, "assembler: %s\n", error.c_str());
            std::abort();
        }
        g_QuitFlag.store(0);
        CreateObjectTrees();
        InitInterpreter();
        AttachTaskTreePayloads();
        if (LoadScriptData() != 0 || StartSystemTask() != 0) std::abort();
    }
    ~FolderGame() {
        DestroyObjectTrees();
        FreeScriptData();
        ResetFileSources();
        ClearRegisteredCommandHandlers();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        g_ProgramFolder.clear();
        g_ProgramPaths = ProgramPaths{};
        g_SaveFolder.clear();
        ForgetSaveFolderLookup();
    }

private:
    std::filesystem::path root_;
};

void ReadFolderVariable(benchmark::State& state, const std::string& variable, SaveFolder saveFolder) {
    FolderGame game(variable, saveFolder);
    RunTaskPasses();
    for (auto _ : state) RunTaskPasses();
    if (g_QuitFlag.load()) state.SkipWithError("the script reported an error");
    state.counters["reads_per_s"] = benchmark::Counter(kReadsPerPass, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DirSaveNotMade(benchmark::State& state) { ReadFolderVariable(state, "dir_save", SaveFolder::kNotMade); }
BENCHMARK(BM_DirSaveNotMade)->Unit(benchmark::kMillisecond);

void BM_DirSaveShippedAsSave(benchmark::State& state) { ReadFolderVariable(state, "dir_save", SaveFolder::kShippedAsSave); }
BENCHMARK(BM_DirSaveShippedAsSave)->Unit(benchmark::kMillisecond);

// Peer: dir_program, a text made once at the start.
void BM_DirProgramPeer(benchmark::State& state) { ReadFolderVariable(state, "dir_program", SaveFolder::kNotMade); }
BENCHMARK(BM_DirProgramPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    r.PrintRatio("dir_save (not made yet) / dir_program", "BM_DirSaveNotMade", "BM_DirProgramPeer");
    r.PrintRatio("dir_save (shipped as Save) / dir_program", "BM_DirSaveShippedAsSave", "BM_DirProgramPeer");
    benchmark::Shutdown();
    return 0;
}
