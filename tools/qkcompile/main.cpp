// qkcompile: the stand-in script compiler. Installed as system/ZEDid/ZEDid.exe of a game, it is
// started by the engine with the argument "qk", does the bridge's hand-shake and hands over the
// .qkn files of a folder as the compiled tables.
//
// Settings come from qkcompile.cfg beside the program (one key=value a line; all optional):
//   source=DIR     folder whose .qkn files are handed over (relative to the engine's folder; "qkbin")
//   work=DIR       work folder reported to the engine (default: the engine's own folder)
//   result=N       result reported (default 1: compiled)
//   suffix=TEXT    suffix of the mapping names when the engine names none in QOKARI_COMPILER_MAPPING
//   exit-early=1   end before announcing the output        (faults for tests)
//   garble=1       hand over a record that overruns the block
//   unterminated-folder=1  leave the folder field without a NUL
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/files/compiler_bridge.h"
#include "core/files/file_buffer.h"
#include "platform/text/cp932.h"
#include "tools/lib/compiler_handshake.h"

namespace fs = std::filesystem;

namespace {
std::map<std::string, std::string> ReadSettings(const fs::path& file) {
    std::map<std::string, std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '#') out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::vector<CompilerOutputFile> CollectTables(const fs::path& folder) {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && EndsWithNoCase(it->path().filename().string(), ".qkn")) paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    std::vector<CompilerOutputFile> files;
    for (const fs::path& p : paths) {
        std::optional<std::string> name = Utf8ToSjis(p.filename().string());
        if (!name) continue;
        std::ifstream in(p, std::ios::binary);
        files.push_back({"qkbin\\" + *name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    return files;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "qk") {
        std::fprintf(stderr, "usage: %s qk   (started by the engine)\n", argv[0]);
        return 2;
    }
    auto settings = ReadSettings(fs::path(argv[0]).parent_path() / "qkcompile.cfg");
    auto flag = [&](const char* key) { return settings.count(key) && settings[key] == "1"; };

    // The engine names its run's blocks in the environment.
    const char* fromEngine = std::getenv(kCompilerMappingEnv);
    const std::string suffix = fromEngine ? std::string(fromEngine) : settings["suffix"];
    CompilerHandshake handshake;
    if (!handshake.Open(suffix)) {
        std::fprintf(stderr, "qkcompile: no engine is waiting for compiled data\n");
        return 1;
    }
    fs::path engineFolder = handshake.EngineFolder();
    fs::path source = settings.count("source") ? fs::path(settings["source"]) : fs::path("qkbin");
    if (source.is_relative()) source = engineFolder / source;

    HandshakeOptions options;
    options.mappingSuffix = suffix;
    if (settings.count("result")) options.result = static_cast<uint32_t>(std::strtoul(settings["result"].c_str(), nullptr, 10));
    if (settings.count("work")) options.workFolder = settings["work"];
    options.exitBeforeReady = flag("exit-early");
    options.garbleBlock = flag("garble");
    options.unterminatedFolder = flag("unterminated-folder");
    return handshake.Deliver(CollectTables(source), options);
}
