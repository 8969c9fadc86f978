// A released game folder for start-up tests: the engine settings qkcfg.dat and a pack "data.qkp"
// that holds the compiled tables of a small script (a pack holding qkbin\qkcfg.qkn is what makes
// data release data, so no script compiler is looked for).
#pragma once
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib/pack_writer.h"
#include "tools/lib/qkasm.h"

// configLine: more ".config" settings, e.g. "thread=1".
inline bool WriteReleaseGame(const std::string& folder, std::string_view configLine = "") {
    std::ofstream(folder + "/qkcfg.dat", std::ios::binary) << std::string(128, '\0');
    const std::string text = ".config width=640 height=480 caption=\"Qokari test\" " + std::string(configLine) +
                             "\n.script main.txt\n*SYSTEM_START\n  wait frames=60\n  goto SYSTEM_START\n";
    qkasm::AssembledGame game;
    std::string error;
    if (!qkasm::AssembleText(text, game, &error)) return false;
    std::vector<PackInputEntry> entries;
    for (const auto& [name, bytes] : game.files) {
        PackInputEntry entry;
        entry.name = "qkbin\\" + name;
        entry.data = bytes;
        entries.push_back(std::move(entry));
    }
    std::optional<BuiltPack> pack = BuildPack(entries);
    if (!pack) return false;
    std::ofstream out(folder + "/data.qkp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(pack->bytes.data()), static_cast<std::streamsize>(pack->bytes.size()));
    return bool(out);
}
