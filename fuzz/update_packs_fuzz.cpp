// Several packs at once, as a game folder holds them: "data.qkp", "pac/more.qkp" and the update
// packs "update1.qkp" and "pac/update2.qkp", which replace entries of the same name. The input is up
// to four pieces, each a 16-bit little-endian length and that many bytes (a missing piece: no such
// file). The catalogue is built from the folder, then every name any directory holds is looked up and
// read.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/files/file_buffer.h"
#include "core/files/pack_archive.h"
#include "core/files/pack_format.h"
#include "core/system/engine_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pack_fixup.h"

namespace {
constexpr const char* kPackFiles[] = {"data.qkp", "pac/more.qkp", "update1.qkp", "pac/update2.qkp"};

std::string MakeFolder() {
    std::string pattern = "/dev/shm/qk-fuzz-packs-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        pattern = "/tmp/qk-fuzz-packs-XXXXXX";
        if (!mkdtemp(pattern.data())) return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(pattern + "/pac", ec);
    return pattern;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static const std::string folder = MakeFolder();
    if (folder.empty()) return 0;
    std::vector<std::vector<uint8_t>> pieces;
    size_t pos = 0;
    for (const char* name : kPackFiles) {
        const std::string path = folder + "/" + name;
        if (pos + 2 > size) {
            std::remove(path.c_str());
            continue;
        }
        const size_t len = std::min<size_t>(data[pos] | size_t(data[pos + 1]) << 8, size - pos - 2);
        std::vector<uint8_t> piece(data + pos + 2, data + pos + 2 + len);
        pos += 2 + len;
        FixPackHashes(piece);
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(piece.data(), 1, piece.size(), f);
            std::fclose(f);
        }
        pieces.push_back(std::move(piece));
    }
    g_ProgramFolder = folder;
    if (LoadPackDirectory() == 0) {
        for (const std::vector<uint8_t>& pack : pieces) {
            if (pack.size() < kPackHeaderSize) continue;
            const uint32_t count = LoadLe32(pack.data() + 8), dirSize = LoadLe32(pack.data() + 12);
            std::span<const uint8_t> dir =
                std::span(pack).subspan(kPackDirectoryOffset, std::min<size_t>(dirSize, pack.size() - kPackDirectoryOffset));
            size_t at = 0, n = 0;
            PackDirEntry e;
            for (uint32_t i = 0; i < count && ParsePackDirEntry(dir, at, e, &n); ++i, at += n) {
                FileBuffer buf;
                if (FindInPackIndex(buf, e.name) == 2) (void)ReadPackEntry(buf, e.name);
            }
        }
    }
    ClearPackIndex();
    g_ReleaseData = false;
    return 0;
}
