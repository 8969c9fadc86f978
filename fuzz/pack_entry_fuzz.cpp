// Feeds arbitrary bytes to the entry verifier: 4 bytes check, 2 bytes data length n, then n data
// bytes followed by whatever repair record the input holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/files/pack_archive.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (size < 6) return 0;
    uint32_t check = LoadLe32(data);
    size_t n = std::min<size_t>(size_t(data[4]) | size_t(data[5]) << 8, size - 6);
    int fd = memfd_create("entry", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data + 6, size - 6) == static_cast<ssize_t>(size - 6)) {
        SubFile file;
        std::vector<uint8_t> entry(n);
        if (file.Open("/proc/self/fd/" + std::to_string(fd), 0) && file.Read(entry.data(), n))
            (void)VerifyAndRepairEntry(file, entry, check);
    }
    close(fd);
    return 0;
}
