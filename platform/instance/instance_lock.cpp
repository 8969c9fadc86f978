#include "platform/instance/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

bool IsPrivateFolderOfUser(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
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

std::string DefaultLockDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is trusted as /tmp's is: only when it is the user's own and private.
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolderOfUser(runtime)) return runtime;
    std::string dir = "/tmp/qokari-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken bits away, never added any; set exactly 0700 all the same.
        chmod(dir.c_str(), 0700);
    } else if (errno != EEXIST) {
        return {};
    }
    // Another user could have made it first in the shared /tmp: refuse anything but our own folder.
    if (!IsPrivateFolderOfUser(dir.c_str())) return {};
    return dir;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::Result InstanceLock::TryAcquire(const std::string& lockDir, std::string_view name) {
    Release();
    if (lockDir.empty()) return Failed;
    std::string path = lockDir;
    if (path.back() != '/') path += '/';
    path += LockFileName(name);
    // The file stays after release: removing it would race with a process that just opened it.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Failed;
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? AlreadyHeld : Failed;
    }
    fd_ = fd;
    path_ = std::move(path);
    return Acquired;
}

void InstanceLock::Release() {
    if (fd_ >= 0) {
        close(fd_);  // closing the only descriptor of the open file drops the flock
        fd_ = -1;
    }
    path_.clear();
}
