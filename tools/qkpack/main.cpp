// qkpack: packs a folder into a .qkp pack archive, or lists one.
//
//   qkpack [options] OUT.qkp FOLDER
//     --store            keep every entry as it is
//     --zlib             compress every entry with zlib
//     --auto             compress where it makes the entry smaller (default)
//     --no-repair        write no repair records
//     --version N        header version (default 555)
//     --damage NAME@OFF  after writing, xor the stored byte OFF of entry NAME with 0xFF (tests)
//     --settings         also write qkcfg.dat with the default engine settings beside OUT.qkp
//                        (kept when one is there), so that the folder starts as a game
//   qkpack --list PACK.qkp
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/files/pack_archive.h"
#include "platform/text/cp932.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/release_game_writer.h"

namespace {
// Exit status 2 marks a bad command line; failures while building or writing return 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: qkpack [--store|--zlib|--auto] [--no-repair] [--version N] [--damage NAME@OFFSET]... "
                 "[--settings] OUT.qkp FOLDER\n       qkpack --list PACK.qkp\n");
    return 2;
}

int List(const char* path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable path yields an empty vector, which the size check below reports as "not a
    // pack".
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < kPackHeaderSize || !std::equal(kPackMagic.begin(), kPackMagic.end(), bytes.begin())) {
        std::fprintf(stderr, "qkpack: %s is not a pack\n", path);
        return 1;
    }
    // The header holds three little-endian 32-bit fields after the magic, at bytes 4, 8 and 12;
    // they are printed before the directory's extent is checked.
    uint32_t version = LoadLe32(&bytes[4]), count = LoadLe32(&bytes[8]), dirSize = LoadLe32(&bytes[12]);
    std::printf("version %u, %u entries, directory %u bytes\n", version, count, dirSize);
    // The sum is widened to 64 bits so that a huge dirSize cannot wrap around and pass the check.
    if (kPackDirectoryOffset + uint64_t(dirSize) > bytes.size()) {
        std::fprintf(stderr, "qkpack: directory past the end of the file\n");
        return 1;
    }
    std::span<const uint8_t> dir(bytes.data() + kPackDirectoryOffset, dirSize);
    size_t pos = 0;
    // The entry count comes from the header, not from the directory's size; entries vary in
    // length, and ParsePackDirEntry reports each one's length in n so that pos reaches the next.
    // Bytes left after the last counted entry are not reported.
    for (uint32_t i = 0; i < count; ++i) {
        PackDirEntry e;
        size_t n = 0;
        if (!ParsePackDirEntry(dir, pos, e, &n)) {
            std::fprintf(stderr, "qkpack: entry %u reaches past the directory\n", i);
            return 1;
        }
        std::printf("%10u %10u %s fmt=%u off=%llu %s\n", e.size, e.storedSize, e.compressed ? "zlib " : "store",
                    e.format, static_cast<unsigned long long>(e.offset), SjisToUtf8Lossy(e.name).c_str());
        pos += n;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // "--list" counts only with exactly one path after it; in any other position it is an unknown
    // option and gives the usage text.
    if (argc == 3 && std::string(argv[1]) == "--list") return List(argv[2]);
    PackWriteOptions options;
    PackCompression compression = PackCompression::Auto;
    std::vector<std::pair<std::string, uint64_t>> damage;
    std::vector<std::string> positional;
    bool settings = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // When several compression flags are given, the last one wins.
        if (a == "--store") compression = PackCompression::Store;
        else if (a == "--zlib") compression = PackCompression::Zlib;
        else if (a == "--auto") compression = PackCompression::Auto;
        else if (a == "--no-repair") options.repairRecords = false;
        else if (a == "--settings") settings = true;
        else if (a == "--version" && i + 1 < argc) options.version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--damage" && i + 1 < argc) {
            std::string spec = argv[++i];
            size_t at = spec.rfind('@');
            if (at == std::string::npos) return Usage();
            // Names are matched in the pack's Shift-JIS form; a name with no such form is a usage
            // error.
            std::optional<std::string> name = Utf8ToSjis(spec.substr(0, at));
            if (!name) return Usage();
            damage.emplace_back(*name, std::strtoull(spec.c_str() + at + 1, nullptr, 10));
        } else if (!a.empty() && a[0] == '-') return Usage();
        else positional.push_back(a);
    }
    if (positional.size() != 2) return Usage();

    std::string error;
    std::vector<PackInputEntry> entries;
    if (!CollectFolderEntries(positional[1], entries, &error)) {
        std::fprintf(stderr, "qkpack: %s\n", error.c_str());
        return 1;
    }
    // One compression mode is applied to every collected entry, replacing whatever it had before.
    for (PackInputEntry& e : entries) e.compression = compression;
    std::optional<BuiltPack> pack = BuildPack(entries, options, &error);
    if (!pack) {
        std::fprintf(stderr, "qkpack: %s\n", error.c_str());
        return 1;
    }
    // Damage is applied to the built bytes in memory, in command-line order; a missing entry or an
    // offset past its stored bytes stops the run before anything is written.
    for (const auto& [name, offset] : damage) {
        if (!DamagePackEntry(*pack, name, offset)) {
            std::fprintf(stderr, "qkpack: no stored byte %llu in %s\n", static_cast<unsigned long long>(offset),
                         SjisToUtf8Lossy(name).c_str());
            return 1;
        }
    }
    const std::filesystem::path out(positional[0]);
    std::error_code ec;
    // A failure to create the folders is ignored here and shows up as the write failure below.
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
    if (!WriteBytesToFile(out, pack->bytes)) {
        std::fprintf(stderr, "qkpack: cannot write %s\n", positional[0].c_str());
        return 1;
    }
    if (settings) {
        // The settings file goes in the same folder as the pack, the current folder when OUT has
        // no folder part.
        const std::string folder = out.has_parent_path() ? out.parent_path().string() : std::string(".");
        bool kept = false;
        if (!WriteDefaultEngineSettings(folder, &kept, &error)) {
            std::fprintf(stderr, "qkpack: %s\n", error.c_str());
            return 1;
        }
        // An existing settings file is only reported, and the run still ends with status 0.
        if (kept) std::fprintf(stderr, "qkpack: %s/qkcfg.dat is there already; kept as it is\n", folder.c_str());
    }
    return 0;
}
