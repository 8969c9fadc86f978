// Feeds arbitrary bytes as a pack to the catalogue loader, then looks up and reads every entry the
// directory names (lookups, entry reads, repair and unpacking).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/errors/error_report.h"
#include "core/files/appended_archive.h"
#include "core/files/file_buffer.h"
#include "core/files/pack_archive.h"
#include "core/files/pack_format.h"
#include "platform/backend.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pack_fixup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    std::vector<uint8_t> pack(data, data + size);
    FixPackHashes(pack);
    int fd = memfd_create("pack", MFD_CLOEXEC);
    if (fd < 0 || write(fd, pack.data(), size) != static_cast<ssize_t>(size)) {
        if (fd >= 0) close(fd);
        return 0;
    }
    // The bytes stand as the archive appended to a program file, so no folder is scanned.
    ResetAppendedArchive();
    g_AppendedArchive.appended = true;
    g_AppendedArchive.resOffset = 0;
    g_AppendedArchive.programFile = "/proc/self/fd/" + std::to_string(fd);
    if (LoadPackDirectory() == 0 && size >= kPackHeaderSize) {
        std::span<const uint8_t> bytes(pack);
        uint32_t count = LoadLe32(data + 8), dirSize = LoadLe32(data + 12);
        std::span<const uint8_t> dir = bytes.subspan(kPackDirectoryOffset, std::min<size_t>(dirSize, size - kPackDirectoryOffset));
        size_t pos = 0;
        PackDirEntry e;
        size_t n = 0;
        for (uint32_t i = 0; i < count && ParsePackDirEntry(dir, pos, e, &n); ++i, pos += n) {
            FileBuffer buf;
            if (FindInPackIndex(buf, e.name) == 2) (void)ReadPackEntry(buf, e.name);
        }
    }
    ClearPackIndex();
    ResetAppendedArchive();
    ResetErrorReporting();
    close(fd);
    return 0;
}
