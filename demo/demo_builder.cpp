// Writes the demo game folder: engine settings now; scripts, pictures and sounds as they land.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/lib/game_config_writer.h"
#include "tools/lib/pack_writer.h"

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

// The game configuration qkbin\qkcfg.qkn: a 640 x 480 framed window, shown after the first frame.
static bool WriteGameConfig(const fs::path& data) {
    GameConfigFields config;
    config.caption = "Qokari demo";
    std::vector<uint8_t> bytes = GameConfigBytes(config);
    std::error_code ec;
    fs::create_directories(data / "qkbin", ec);
    std::ofstream f(data / "qkbin" / "qkcfg.qkn", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(f);
}

// The generators put the game's files into OUT_DIR/data; they are shipped packed, as a released game
// is: OUT_DIR/data.qkp beside the program.
static bool PackGameData(const fs::path& out) {
    std::error_code ec;
    fs::path data = out / "data";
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
    if (ec || !WriteEngineSettings(out) || !WriteGameConfig(out / "data")) {
        std::fprintf(stderr, "demo_builder: cannot write %s\n", out.c_str());
        return 1;
    }
    return PackGameData(out) ? 0 : 1;
}
