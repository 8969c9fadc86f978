/*
 * Writes the files a released game needs for tests: qkcfg.dat, holding the settings integers as
 * 32-bit little-endian values, and data.qkp, a pack of the files assembled from a generated
 * script. WriteReleaseGameWithScript deletes any existing qkcfg.dat first, so it always ends up
 * with the defaults, while WriteDefaultEngineSettings called alone keeps an existing file.
 */
#include "tools/lib/release_game_writer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/lib/pack_writer.h"
#include "tools/lib/qkasm.h"

std::array<int32_t, kSettingsIntegers> DefaultEngineSettingsValues() {
    std::array<int32_t, kSettingsIntegers> v{};
    v[0] = 1;   // movie playback option
    v[1] = 1;   // read but not used
    v[2] = 1;   // SSE routines allowed
    v[3] = 1;   // SSE2 routines allowed; also lets the file command queue pre-loads
    v[4] = 1;   // multi-threaded drawing: up to 4 workers
    v[14] = 1;  // dithering when textures are 16-bit
    return v;   // 0 elsewhere: 7 the first scaling mode, 8 presentation with smoothing, the rest off
}

bool WriteDefaultEngineSettings(const std::string& folder, bool* kept, std::string* error) {
    const std::string path = folder + "/qkcfg.dat";
    std::error_code ec;
    // When the existence check itself fails, ec is set and exists is false, so the file is
    // written.
    const bool exists = std::filesystem::exists(path, ec);
    if (kept) *kept = exists;
    if (exists) return true;
    std::string bytes;
    for (int32_t value : DefaultEngineSettingsValues())
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(static_cast<uint32_t>(value) >> shift);
    if (!(std::ofstream(path, std::ios::binary) << bytes)) {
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
    // With no caller buffer, failures write into this local string, so later code can set *error
    // without checking for null.
    if (!error) error = &reason;
    // The default engine settings, as an author's game gets them.
    std::error_code ec;
    // Removed first because WriteDefaultEngineSettings keeps any file it finds; ec absorbs the
    // failure when there is nothing to remove.
    std::filesystem::remove(folder + "/qkcfg.dat", ec);
    if (!WriteDefaultEngineSettings(folder, nullptr, error)) return false;
    // The text sets a fixed 640x480 size and caption plus the caller's settings, names one script
    // and puts the caller's lines after the label; the default lines wait 60 frames and jump back
    // to the label, looping for ever.
    const std::string text = ".config width=640 height=480 caption=\"Qokari test\" " + std::string(configLine) +
                             "\n.script main.txt\n*SYSTEM_START\n" + std::string(startScript);
    qkasm::AssembledGame game;
    if (!qkasm::AssembleText(text, game, error)) return false;
    std::vector<PackInputEntry> entries;
    for (const auto& [name, bytes] : game.files) {
        PackInputEntry entry;
        // Each assembled file is stored in the pack under the qkbin folder, with a backslash
        // separator.
        entry.name = "qkbin\\" + name;
        entry.data = bytes;
        entries.push_back(std::move(entry));
    }
    std::optional<BuiltPack> pack = BuildPack(entries, {}, error);
    if (!pack) return false;
    std::ofstream out(folder + "/data.qkp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(pack->bytes.data()), static_cast<std::streamsize>(pack->bytes.size()));
    // Set only when the stream failed after opening or writing.
    if (!out) *error = "cannot write data.qkp";
    return bool(out);
}
