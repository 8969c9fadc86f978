/*
 * The running copy binds a Unix stream socket file in the lock folder, named from a hash of its
 * instance name, and Poll drains the connections waiting on it. A second start only connects and
 * closes. No data ever passes, so the connection alone is the request.
 */
#include "platform/window/raise_signal.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
// Mixes each byte in with xor and then multiply, so the same instance name always gives the same
// socket name, whatever its length.
uint64_t Fnv1a64(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // sun_path must also hold the closing NUL, so a path that fills it exactly is refused rather
    // than cut short.
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string SocketPath(const std::string& lockDir, std::string_view instanceName) {
    return lockDir + "/" + RaiseSocketName(instanceName);
}
}  // namespace

std::string RaiseSocketName(std::string_view instanceName) {
    char name[40];
    // The prefix, 16 hex digits and the suffix make 30 bytes, plus the NUL, which fits in 40.
    std::snprintf(name, sizeof name, "qokari-r-%016llx.sock", static_cast<unsigned long long>(Fnv1a64(instanceName)));
    return name;
}

RaiseSignalListener::~RaiseSignalListener() { Close(); }

bool RaiseSignalListener::Open(const std::string& lockDir, std::string_view instanceName) {
    Close();
    if (lockDir.empty()) return false;
    std::string path = SocketPath(lockDir, instanceName);
    sockaddr_un addr;
    if (!MakeAddress(path, &addr)) return false;
    // Non-blocking, so accept4 in Poll returns at once when no request is waiting.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // bind fails on a path that already exists, so a socket file left behind by a copy that died
    // is removed first.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void RaiseSignalListener::Close() {
    if (fd_ < 0) return;
    close(fd_);
    unlink(path_.c_str());
    fd_ = -1;
    path_.clear();
}

bool RaiseSignalListener::Poll() {
    if (fd_ < 0) return false;
    bool any = false;
    for (;;) {
        // Loops until accept4 fails, which includes an empty queue. Each connection is closed
        // unread, so several requests in one frame count as one.
        int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) break;
        close(client);
        any = true;
    }
    return any;
}

bool SendRaiseSignal(const std::string& lockDir, std::string_view instanceName) {
    if (lockDir.empty()) return false;
    sockaddr_un addr;
    if (!MakeAddress(SocketPath(lockDir, instanceName), &addr)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // connect succeeds only while a copy is listening; a socket file left by a copy that died is
    // refused.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}
