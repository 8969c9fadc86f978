#include "tools/lib/release_game_writer.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/lib/pack_writer.h"
#include "tools/lib/qkasm.h"

bool WriteDefaultEngineSettings(const std::string& folder, bool* kept, std::string* error) {
    const std::string path = folder + "/qkcfg.dat";
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (kept) *kept = exists;
    if (exists) return true;
    if (!(std::ofstream(path, std::ios::binary) << std::string(128, '\0'))) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool WriteReleaseGame(const std::string& folder, std::string_view configLine, std::string* error) {
    return WriteReleaseGameWithScript(folder, configLine, "  wait frames=60\n  goto SYSTEM_START\n", error);
}

bool WriteReleaseGameWithScript(const std::string& folder, std::string_view configLine, std::string_view startScript,
                                std::string* error) {
    std::string reason;
    if (!error) error = &reason;
    // 32 settings integers, all 0: a valid qkcfg.dat.
    std::error_code ec;
    std::filesystem::remove(folder + "/qkcfg.dat", ec);
    if (!WriteDefaultEngineSettings(folder, nullptr, error)) return false;
    const std::string text = ".config width=640 height=480 caption=\"Qokari test\" " + std::string(configLine) +
                             "\n.script main.txt\n*SYSTEM_START\n" + std::string(startScript);
    qkasm::AssembledGame game;
    if (!qkasm::AssembleText(text, game, error)) return false;
    std::vector<PackInputEntry> entries;
    for (const auto& [name, bytes] : game.files) {
        PackInputEntry entry;
        entry.name = "qkbin\\" + name;
        entry.data = bytes;
        entries.push_back(std::move(entry));
    }
    std::optional<BuiltPack> pack = BuildPack(entries, {}, error);
    if (!pack) return false;
    std::ofstream out(folder + "/data.qkp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(pack->bytes.data()), static_cast<std::streamsize>(pack->bytes.size()));
    if (!out) *error = "cannot write data.qkp";
    return bool(out);
}
