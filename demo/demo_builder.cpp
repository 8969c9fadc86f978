// Writes the demo game folder: the engine settings beside the program, and the game data (scripts
// assembled from demo/scripts, generated pictures and sounds) packed into data.qkp as a released game is.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/demo_assets.h"
#include "demo/demo_story.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/qkasm.h"

namespace fs = std::filesystem;

static bool WriteEngineSettings(const fs::path& dir) {
    // 32 little-endian integers; the values the configuration tool writes for a default machine.
    std::vector<int32_t> v(32, 0);
    v[0] = 1; v[1] = 1; v[2] = 1; v[3] = 1; v[4] = 1;  // SSE, SSE2, multi-threaded drawing
    v[7] = 0;   // scaling mode: fit with borders
    v[8] = 2;   // processor presentation, smoothing on
    v[14] = 1;
    std::ofstream f(dir / "qkcfg.dat", std::ios::binary);
    for (int32_t x : v) {
        uint8_t b[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
        f.write(reinterpret_cast<const char*>(b), 4);
    }
    return bool(f);
}

// The game data is gathered in OUT_DIR-data, then shipped packed as a released game is: OUT_DIR/data.qkp.
static fs::path StagingFolder(const fs::path& out) { return out.parent_path() / (out.filename().string() + "-data"); }

// Assembles every demo/scripts/*.qks, in name order, into the staging folder's qkbin.
static bool AssembleScripts(const fs::path& source, const fs::path& data) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(source / "scripts", ec))
        if (e.path().extension() == ".qks") files.push_back(e.path());
    if (files.empty()) return true;
    std::sort(files.begin(), files.end());
    std::vector<qkasm::SourceFile> sources;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        sources.push_back({f.filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
    }
    qkasm::AssembledGame game;
    std::vector<qkasm::Diagnostic> errors;
    if (!qkasm::Assemble(sources, game, errors)) {
        std::fprintf(stderr, "demo_builder: %s\n", qkasm::FormatDiagnostics(errors).c_str());
        return false;
    }
    std::string error;
    if (!qkasm::WriteGameFolder(game, data, &error)) {
        std::fprintf(stderr, "demo_builder: %s\n", error.c_str());
        return false;
    }
    return true;
}

static bool PackGameData(const fs::path& out) {
    std::error_code ec;
    fs::path data = StagingFolder(out);
    if (!fs::is_directory(data, ec) || fs::is_empty(data, ec)) return true;
    std::string error;
    if (!PackFolder(data, out / "data.qkp", {}, PackCompression::Auto, &error)) {
        std::fprintf(stderr, "demo_builder: %s\n", error.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo_builder SOURCE_DIR OUT_DIR\n");
        return 2;
    }
    fs::path out = argv[2];
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec || !WriteEngineSettings(out)) {
        std::fprintf(stderr, "demo_builder: cannot write %s\n", out.c_str());
        return 1;
    }
    std::string error;
    fs::path data = StagingFolder(out);
    fs::remove_all(data, ec);
    if (!WriteDemoAssets(data, &error) || !WriteDemoStoryPicture(data, &error)) {
        std::fprintf(stderr, "demo_builder: %s\n", error.c_str());
        return 1;
    }
    if (!AssembleScripts(argv[1], data)) return 1;
    return PackGameData(out) ? 0 : 1;
}
