// The archive appended to a program file: the input stands for the whole file. Bytes 0..3 give the
// value O that the program would carry (taken modulo the file size + 5, so that 0, 4 and the end
// all come up); the check reads "QKER", the pack offset and the screen-saver flag at O, and a pack
// found there is catalogued and every entry it names is looked up and read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/files/appended_archive.h"
#include "core/files/file_buffer.h"
#include "core/files/pack_archive.h"
#include "core/files/pack_format.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pack_fixup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (size < 4) return 0;
    const uint32_t resOffset = static_cast<uint32_t>(LoadLe32(data) % (size + 5));
    std::vector<uint8_t> file(data, data + size);
    if (uint64_t(resOffset) + kAppendedArchiveHeaderSize <= size) {
        const uint64_t packAt = uint64_t(resOffset) + LoadLe32(data + resOffset + 4);
        if (packAt < size) FixPackHashes(std::span(file).subspan(static_cast<size_t>(packAt)));
    }
    data = file.data();
    int fd = memfd_create("program", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) == static_cast<ssize_t>(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (CheckAppendedArchiveIn(path, resOffset) == 1 && LoadPackDirectory() == 0) {
            for (const PackIndexEntry& e : std::vector<PackIndexEntry>(g_PackIndex.entries)) {
                // The name is read back from the directory, as a script would name it.
                const uint64_t at = uint64_t(resOffset) + g_AppendedArchive.packOffset + e.lengthOffset;
                if (at >= size) continue;
                const size_t len = DecodeNameLength(data[at]);
                if (len > size - at - 1) continue;
                const std::string name = UnscrambleName({data + at + 1, len});
                FileBuffer buf;
                if (FindInPackIndex(buf, name) == 2) (void)ReadPackEntry(buf, name);
            }
        }
    }
    ClearPackIndex();
    ResetAppendedArchive();
    g_ReleaseData = false;
    close(fd);
    return 0;
}
