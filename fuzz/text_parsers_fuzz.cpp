// The small readers of outside text. Byte 0 picks one; the rest is its input.
//   0 resource names (as scripts give them) normalised, then located as a picture, a sound and a file
//     in a small game folder (disk only)
//   1 host paths: resolved and mapped for creation below that folder, case-insensitively
//   2 CP932: Shift-JIS to UTF-8 and back, and UTF-8 to Shift-JIS and back
//   3 /proc/meminfo text
//   4 user-dirs.dirs text
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/files/file_buffer.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/files/host_path.h"
#include "platform/system/system_info.h"
#include "platform/text/cp932.h"
#include "script/reserved_variables.h"

namespace {
// A game folder with a few files and folders, names in several cases and in Shift-JIS.
std::string MakeFolder() {
    std::string pattern = "/dev/shm/qk-fuzz-paths-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        pattern = "/tmp/qk-fuzz-paths-XXXXXX";
        if (!mkdtemp(pattern.data())) return {};
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(pattern + "/cg/Sub", ec);
    fs::create_directories(pattern + "/\xe8\x83\x8c\xe6\x99\xaf", ec);  // 背景
    for (const char* f : {"/cg/bg.png", "/cg/BG.PNG", "/cg/Sub/a.bmp", "/se.ogg", "/\xe8\x83\x8c\xe6\x99\xaf/x.wav", "/data.txt"})
        if (std::FILE* out = std::fopen((pattern + f).c_str(), "wb")) std::fclose(out);
    return pattern;
}

const std::string& Folder() {
    static const std::string folder = MakeFolder();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (size == 0 || Folder().empty()) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: {
        g_ProgramFolder = Folder();
        (void)NormaliseResourceName(text);
        for (int kind : {kResourcePicture, kResourceSound, kResourceAny}) {
            FileBuffer buf;
            std::string found;
            (void)LocateResourceFile(buf, found, text, kind);
        }
        break;
    }
    case 1: {
        ResolveOptions options;
        options.allowAbsolute = (size > 1 && (data[1] & 1)) != 0;
        (void)ResolveExistingPath(Folder(), text, options);
        (void)ResolveExistingFolders(Folder(), text, options);
        const std::string create = MapPathForCreate(Folder(), text, options);
        (void)create;
        break;
    }
    case 2: {
        if (std::optional<std::string> utf8 = SjisToUtf8(text)) {
            std::optional<std::string> back = Utf8ToSjis(*utf8);
            (void)back;
        }
        (void)SjisToUtf8Lossy(text);
        if (std::optional<std::string> sjis = Utf8ToSjis(text)) (void)SjisToUtf8(*sjis);
        // Any host name comes back from the engine's form as it went in.
        if (SjisToHostName(HostNameToSjis(text)) != text) __builtin_trap();
        (void)SjisToHostName(text);
        break;
    }
    case 3: {
        MemoryStatus status;
        if (ParseMemInfo(text, status) && status.availableBytes > status.totalBytes) __builtin_trap();
        break;
    }
    case 4:
        for (const char* key : {"XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR"}) (void)ParseUserDirsEntry(text, key, "/home/player");
        break;
    }
    return 0;
}
