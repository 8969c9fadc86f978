// Whole-file reads and atomic replacement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/files/host_path.h"

namespace {
constexpr size_t kProbeBytes = 4096;
constexpr size_t kTempStemMax = 64;
constexpr mode_t kDefaultUmask = 022;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports the result: close can report a failed write-back.
    bool CloseChecked() {
        int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

// The process umask without changing it: umask() can only be read by setting it, which races with
// other threads creating files.
mode_t CurrentUmask() {
    FILE* f = std::fopen("/proc/self/status", "re");
    if (f == nullptr) return kDefaultUmask;
    char line[256];
    mode_t mask = kDefaultUmask;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(f);
    return mask;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

FolderSyncFn g_FolderSync = nullptr;  // tests stand in for fsync of the folder

// Whether the rename is on disk. A file system that cannot sync folders at all (EINVAL) is taken as
// done; any other failure (an I/O error) means the new name may be lost at a crash.
bool SyncFolder(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int rc = g_FolderSync ? g_FolderSync(fd) : fsync(fd);
    bool ok = rc == 0 || errno == EINVAL;
    close(fd);
    return ok;
}
}  // namespace

void SetFolderSyncForTests(FolderSyncFn fn) { g_FolderSync = fn; }

bool AtomicReplaceFile(const std::string& hostPath, std::span<const uint8_t> bytes) {
    if (hostPath.empty() || hostPath.back() == '/') return false;
    size_t slash = hostPath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash);
    std::string stem = hostPath.substr(slash == std::string::npos ? 0 : slash + 1);
    if (stem.size() > kTempStemMax) stem.resize(kTempStemMax);

    struct stat old {};
    bool hadOld = stat(hostPath.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) return false;
    mode_t mode = hadOld ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());

    std::string temp = (dir == "/" ? std::string() : dir) + "/." + stem + ".tmp-XXXXXX";
    Fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    bool ok = WriteAll(fd.get(), bytes.data(), bytes.size()) && fchmod(fd.get(), mode) == 0 &&
              fsync(fd.get()) == 0;
    ok = fd.CloseChecked() && ok;
    if (ok && rename(temp.c_str(), hostPath.c_str()) == 0) return SyncFolder(dir);
    unlink(temp.c_str());
    return false;
}

int OpenRegularFile(const std::string& hostPath) {
    // Non-blocking open: opening a FIFO for reading would otherwise wait for a writer forever.
    Fd fd(open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return -1;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return -1;
    int fl = fcntl(fd.get(), F_GETFL);
    if (fl == -1 || fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) == -1) return -1;
    return fd.Release();
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& hostPath) {
    Fd fd(OpenRegularFile(hostPath));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return std::nullopt;
    // off_t is 64-bit; make sure the size fits before it becomes an allocation.
    uint64_t size = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> data;
    if (size > std::numeric_limits<ptrdiff_t>::max() || size > data.max_size()) return std::nullopt;
    try {
        data.resize(static_cast<size_t>(size));
        size_t used = 0;
        for (;;) {
            ssize_t n;
            if (used < data.size()) {
                n = read(fd.get(), data.data() + used, data.size() - used);
                if (n > 0) used += static_cast<size_t>(n);
            } else {
                // Full at the size fstat gave: read on in case the file grew meanwhile.
                uint8_t more[kProbeBytes];
                n = read(fd.get(), more, sizeof more);
                if (n > 0) {
                    data.insert(data.end(), more, more + n);
                    used = data.size();
                }
            }
            if (n == 0) break;
            if (n < 0 && errno != EINTR) return std::nullopt;
        }
        data.resize(used);  // shrank meanwhile: keep what was there
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    return data;
}
