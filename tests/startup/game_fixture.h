// A released game folder for start-up tests: the engine settings qkcfg.dat and a pack "data.qkp"
// that holds the game configuration qkbin\qkcfg.qkn (a pack holding it is what makes data release
// data, so no script compiler is looked for).
#pragma once
#include <fstream>
#include <string>
#include <vector>

#include "tools/lib/game_config_writer.h"
#include "tools/lib/pack_writer.h"

inline bool WriteReleaseGame(const std::string& folder, const GameConfigFields& config = {}) {
    std::ofstream(folder + "/qkcfg.dat", std::ios::binary) << std::string(128, '\0');
    PackInputEntry entry;
    entry.name = "qkbin\\qkcfg.qkn";
    entry.data = GameConfigBytes(config);
    std::vector<PackInputEntry> entries{entry};
    std::optional<BuiltPack> pack = BuildPack(entries);
    if (!pack) return false;
    std::ofstream out(folder + "/data.qkp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(pack->bytes.data()), static_cast<std::streamsize>(pack->bytes.size()));
    return bool(out);
}
