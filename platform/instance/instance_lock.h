// Named single-instance locks: a non-blocking flock on a lock file in a private folder. The lock
// belongs to the open file, so a second InstanceLock on the same name sees it held, in this process
// as in any other, and it vanishes when the holder exits however it exits.
#pragma once
#include <string>
#include <string_view>

class InstanceLock {
public:
    enum Result { Acquired, AlreadyHeld, Failed };

    InstanceLock() = default;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Takes the lock called name (any bytes, for instance a program path) in the existing folder
    // lockDir. A lock this object already holds is released first.
    Result TryAcquire(const std::string& lockDir, std::string_view name);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // Host path of the lock file: while held, or the one the last try could not take.
    const std::string& LockPath() const { return path_; }
    // The system's error number of the last try that gave Failed; 0 after any other result.
    int LastError() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

// The lock file's name for a lock name: always one safe file name. Plain short names stay readable
// ("qokari-n-<name>.lock"); any other name becomes a 64-bit hash with a cleaned readable tail
// ("qokari-h-<16 hex>-<tail>.lock"), so no name can reach outside the lock folder.
std::string LockFileName(std::string_view name);

// Where the locks live: $XDG_RUNTIME_DIR when it names a folder, else /tmp/qokari-<uid>, created
// with mode 0700. Either is refused unless it is a real folder of this user that no one else can
// enter: another user's folder would let that user hold, and so stop, every game of this one.
struct LockDirChoice {
    std::string path;     // the folder; empty when none can be had
    std::string problem;  // then, for the player: which folder was refused and why (UTF-8)
};
LockDirChoice FindLockDir();
// FindLockDir's folder alone; "" when there is none.
std::string DefaultLockDir();
