// Whole-file reads and atomic replacement.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/files/host_path.h"

namespace {
constexpr size_t kProbeBytes = 4096;
constexpr size_t kTempStemMax = 64;
constexpr mode_t kDefaultUmask = 022;
constexpr int kMaxLinkHops = 40;      // as the kernel's own limit on a chain of links
constexpr int kTempCreateTries = 4;   // a sweep may take a temp file between its creation and its lock
constexpr char kTempTag[] = ".tmp-";
constexpr size_t kTempRandomChars = 6;  // mkostemp's XXXXXX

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

namespace {
// The file a write to path lands in: path itself, or the end of its chain of symbolic links (which
// need not exist yet), so that a link the player made into another folder stays a link. False with
// errno ELOOP for a chain too long.
bool FinalLinkTarget(const std::string& path, std::string& out) {
    out = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = readlink(out.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
        link.resize(static_cast<size_t>(n));
        if (link[0] != '/') {
            const size_t slash = out.rfind('/');
            link = (slash == std::string::npos ? std::string() : out.substr(0, slash + 1)) + link;
        }
        out = std::move(link);
    }
    errno = ELOOP;
    return false;
}

struct TempName {
    std::string dir;
    std::string prefix;  // "." + stem + ".tmp-"
};

TempName TempNameOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    TempName t;
    t.dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    std::string stem = target.substr(slash == std::string::npos ? 0 : slash + 1);
    if (stem.size() > kTempStemMax) stem.resize(kTempStemMax);
    t.prefix = "." + stem + kTempTag;
    return t;
}

std::string JoinFolder(const std::string& dir, const std::string& name) {
    return (dir == "/" ? std::string() : dir) + "/" + name;
}

// A new temp file in the folder, locked for as long as it is open: the lock tells a sweep of stale
// temp files that a running process owns it. -1 with errno on failure.
int CreateLockedTemp(const TempName& t, std::string& path) {
    for (int attempt = 0; attempt < kTempCreateTries; ++attempt) {
        path = JoinFolder(t.dir, t.prefix + std::string(kTempRandomChars, 'X'));
        Fd fd(mkostemp(path.data(), O_CLOEXEC));
        if (fd.get() < 0) return -1;
        struct stat st {};
        if (flock(fd.get(), LOCK_EX) != 0 || fstat(fd.get(), &st) != 0) {
            const int err = errno;
            unlink(path.c_str());
            errno = err;
            return -1;
        }
        if (st.st_nlink > 0) return fd.Release();
        // A sweep removed it before the lock was taken: make another.
    }
    errno = EAGAIN;
    return -1;
}
}  // namespace

bool AtomicReplaceFile(const std::string& hostPath, std::span<const uint8_t> bytes) {
    if (hostPath.empty() || hostPath.back() == '/') {
        errno = EINVAL;
        return false;
    }
    std::string target;
    if (!FinalLinkTarget(hostPath, target)) return false;
    if (target.empty() || target.back() == '/') {
        errno = EINVAL;
        return false;
    }
    const TempName names = TempNameOf(target);

    struct stat old {};
    bool hadOld = stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Replacing a file needs the right to write it, not only the folder: a file made read-only stays.
    if (hadOld && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
    mode_t mode = hadOld ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());

    std::string temp;
    Fd fd(CreateLockedTemp(names, temp));
    if (fd.get() < 0) return false;
    // A second descriptor keeps the lock from the close (which reports a failed write-back) until
    // the rename is done.
    Fd lockHolder(dup(fd.get()));
    bool ok = lockHolder.get() >= 0 && WriteAll(fd.get(), bytes.data(), bytes.size()) && fchmod(fd.get(), mode) == 0 &&
              fsync(fd.get()) == 0;
    int err = ok ? 0 : errno;
    if (!fd.CloseChecked() && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), target.c_str()) == 0) return SyncFolder(names.dir);
    if (ok) err = errno;
    unlink(temp.c_str());
    errno = err;
    return false;
}

void RemoveStaleReplaceTemps(const std::string& hostPath) {
    std::string target;
    if (hostPath.empty() || !FinalLinkTarget(hostPath, target) || target.empty() || target.back() == '/') return;
    const TempName names = TempNameOf(target);
    DIR* dir = opendir(names.dir.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> candidates;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.size() == names.prefix.size() + kTempRandomChars && name.substr(0, names.prefix.size()) == names.prefix)
            candidates.emplace_back(name);
    }
    closedir(dir);
    for (const std::string& name : candidates) {
        const std::string path = JoinFolder(names.dir, name);
        Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd.get() < 0) continue;
        struct stat held {}, named {};
        if (fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        // A writer that is still running holds its lock; one that was killed holds nothing.
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlink(path.c_str());
    }
}

int OpenRegularFile(const std::string& hostPath) {
    // Non-blocking open: opening a FIFO for reading would otherwise wait for a writer forever.
    Fd fd(open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return -1;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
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
