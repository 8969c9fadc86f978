// Interim reader: the game folder on disk, the game path's "\" taken as "/". The file loader with its
// packs, compiler files and case-insensitive lookup replaces the body of these two functions
// (LoadFile with report and locate on, and LoadErrorTexts) once it is part of the engine.
#include "script/script_data_files.h"

#include <fstream>
#include <iterator>
#include <string>

#include "core/engine_state.h"
#include "core/error_report.h"

namespace {
constexpr ErrorCode kErrFileMissing = 104060;
constexpr const char kErrorTextFile[] = "qkbin\\qke.qkn";

std::string HostPath(std::string_view gamePath) {
    std::string path = g_ProgramFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    for (char c : gamePath) path += (c == '\\') ? '/' : c;
    return path;
}
}  // namespace

std::optional<std::vector<uint8_t>> ReadScriptDataFile(std::string_view gamePath, bool report) {
    std::ifstream in(HostPath(gamePath), std::ios::binary);
    if (!in) {
        if (report) ShowErrorF(kErrFileMissing, 1, gamePath);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

int LoadScriptErrorTexts() {
    std::optional<std::vector<uint8_t>> file = ReadScriptDataFile(kErrorTextFile, true);
    if (!file) return -1;
    SetErrorTextFile(std::move(*file));
    return 0;
}

// Interim: the desktop query of the platform layer replaces this fixed size once it is part of the
// engine.
void QueryPrimaryScreenSize(int32_t& width, int32_t& height) {
    constexpr int32_t kFallbackWidth = 1280;
    constexpr int32_t kFallbackHeight = 720;
    width = kFallbackWidth;
    height = kFallbackHeight;
}
