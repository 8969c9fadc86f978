#include "platform/instance/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
constexpr size_t kPlainNameMax = 64;
constexpr size_t kTailMax = 32;

bool IsSafeNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name.size() > kPlainNameMax || name.front() == '.') return false;
    for (unsigned char c : name)
        if (!IsSafeNameByte(c)) return false;
    return true;
}

uint64_t Fnv1a64(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Why path cannot hold this user's locks, for the player; "" when it can: a real folder (no link)
// of this user that no one else can enter.
std::string FolderProblem(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return path + " cannot be read: " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return path + " is a symbolic link, not a folder";
    if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
    if (st.st_uid != getuid()) return path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return path + " is open to other users (mode " + mode + ")";
    }
    return {};
}
}  // namespace

std::string LockFileName(std::string_view name) {
    if (IsPlainName(name)) return "qokari-n-" + std::string(name) + ".lock";
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
    // The end of a path names the program; keep it readable for whoever lists the folder.
    std::string tail;
    for (size_t i = name.size() > kTailMax ? name.size() - kTailMax : 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        tail += (IsSafeNameByte(c) && c != '.') ? static_cast<char>(c) : '_';
    }
    return "qokari-h-" + std::string(hex) + (tail.empty() ? "" : "-" + tail) + ".lock";
}

LockDirChoice FindLockDir() {
    std::string runtimeProblem = "XDG_RUNTIME_DIR is not set";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] != '\0') {
        // The runtime folder is trusted as /tmp's is: only when it is the user's own and private.
        const std::string problem =
            runtime[0] == '/' ? FolderProblem(runtime) : std::string(runtime) + " is not an absolute path";
        if (problem.empty()) return {runtime, {}};
        runtimeProblem = "XDG_RUNTIME_DIR " + problem;
    }
    const std::string dir = "/tmp/qokari-" + std::to_string(getuid());
    std::string problem;
    if (mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken bits away, never added any; set exactly 0700 all the same.
        chmod(dir.c_str(), 0700);
    } else if (errno != EEXIST) {
        problem = dir + " cannot be made: " + std::strerror(errno);
    }
    // Another user could have made it first in the shared /tmp: refuse anything but our own folder.
    if (problem.empty()) problem = FolderProblem(dir);
    if (problem.empty()) return {dir, {}};
    return {{}, problem + ", and " + runtimeProblem};
}

std::string DefaultLockDir() { return FindLockDir().path; }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)), path_(std::move(other.path_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::exchange(other.error_, 0);
        path_ = std::move(other.path_);
    }
    return *this;
}

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::Result InstanceLock::TryAcquire(const std::string& lockDir, std::string_view name) {
    Release();
    if (lockDir.empty()) {
        error_ = ENOENT;
        return Failed;
    }
    path_ = lockDir;
    if (path_.back() != '/') path_ += '/';
    path_ += LockFileName(name);
    // The file stays after release: removing it would race with a process that just opened it.
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = errno;
        return Failed;
    }
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return AlreadyHeld;
        error_ = err;
        return Failed;
    }
    fd_ = fd;
    return Acquired;
}

void InstanceLock::Release() {
    if (fd_ >= 0) {
        close(fd_);  // closing the only descriptor of the open file drops the flock
        fd_ = -1;
    }
    error_ = 0;
    path_.clear();
}
