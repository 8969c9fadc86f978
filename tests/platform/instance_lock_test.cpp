/*
 * Tests of InstanceLock and DefaultLockDir. A lock is held per name within a folder, so a second
 * lock object in the same process or a forked child sees it held until it is released, destroyed
 * or its holding process exits. Any name maps to one distinct lock file directly in the folder,
 * and DefaultLockDir picks the runtime folder only when it is private to the user, else a 0700
 * folder under /tmp.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/instance/instance_lock.h"
#include "temp_folder.h"

namespace {
// Runs body in a forked child and returns its exit code (body's result).
template <class Body>
int InChild(Body body) {
    // The child leaves with _exit so it ends with body's result without running the parent's exit
    // handlers; a child ended by a signal yields -1.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(InstanceLock, SecondLockInTheSameProcessSeesItHeld) {
    TempFolder dir;
    InstanceLock first, second, other;
    // A second object asking for the same name gets AlreadyHeld even in the holding process, and a
    // different name is locked on its own.
    EXPECT_EQ(first.TryAcquire(dir.path(), "qokari1"), InstanceLock::Acquired);
    EXPECT_EQ(second.TryAcquire(dir.path(), "qokari1"), InstanceLock::AlreadyHeld);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(other.TryAcquire(dir.path(), "qokari2"), InstanceLock::Acquired);
    first.Release();
    EXPECT_EQ(second.TryAcquire(dir.path(), "qokari1"), InstanceLock::Acquired);
    {
        InstanceLock moved = std::move(second);
        EXPECT_TRUE(moved.Held());
        EXPECT_EQ(first.TryAcquire(dir.path(), "qokari1"), InstanceLock::AlreadyHeld);
    }  // the moved-to lock released it on destruction
    EXPECT_EQ(first.TryAcquire(dir.path(), "qokari1"), InstanceLock::Acquired);
}

TEST(InstanceLock, OtherProcessSeesItHeldUntilTheHolderExits) {
    TempFolder dir;
    const std::string name = "/home/player/games/My Game/qokari";
    InstanceLock mine;
    ASSERT_EQ(mine.TryAcquire(dir.path(), name), InstanceLock::Acquired);
    // The child's TryAcquire result becomes its exit code, so it is compared against the enum
    // value directly.
    EXPECT_EQ(InChild([&] { return InstanceLock().TryAcquire(dir.path(), name); }), InstanceLock::AlreadyHeld);
    mine.Release();

    // The child takes it and keeps it until told to go; exit drops it however the child ends.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // The two pipes order the steps: the parent checks the lock only after the child reports
    // taking it, and the child keeps it until the parent writes.
    pid_t pid = fork();
    if (pid == 0) {
        InstanceLock held;
        char r = static_cast<char>(held.TryAcquire(dir.path(), name));
        (void)!write(toParent[1], &r, 1);
        char go;
        (void)!read(toChild[0], &go, 1);
        _exit(0);
    }
    char childResult = -1;
    ASSERT_EQ(read(toParent[0], &childResult, 1), 1);
    EXPECT_EQ(childResult, InstanceLock::Acquired);
    EXPECT_EQ(mine.TryAcquire(dir.path(), name), InstanceLock::AlreadyHeld);
    (void)!write(toChild[1], "x", 1);
    // Waiting for the child's exit means its lock is gone before the parent tries again.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(mine.TryAcquire(dir.path(), name), InstanceLock::Acquired);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST(InstanceLock, NamesBecomeOneSafeFileInTheLockFolder) {
    // Path separators, dot names, the empty name, a long name and an embedded NUL must each still
    // give a distinct file name with no '/' or NUL, the "qokari-" prefix and at most 128
    // characters.
    const std::string names[] = {"qokari1", "../../etc/passwd", "..", ".", "", "a/b", "a_b", "C:\\game\\qokari.exe",
                                 std::string("\x83\x5c\x83\x74\x83\x67", 6),  // ソフト
                                 std::string(1000, 'x'), std::string("nul\0byte", 8)};
    std::set<std::string> seen;
    for (const std::string& name : names) {
        std::string file = LockFileName(name);
        SCOPED_TRACE(file);
        EXPECT_EQ(file.find('/'), std::string::npos);
        EXPECT_EQ(file.find('\0'), std::string::npos);
        EXPECT_EQ(file.rfind("qokari-", 0), 0u);
        EXPECT_LE(file.size(), 128u);
        EXPECT_TRUE(seen.insert(file).second) << "two names share a lock file";
    }
    EXPECT_EQ(LockFileName("qokari1"), "qokari-n-qokari1.lock");

    TempFolder dir;
    InstanceLock lock;
    ASSERT_EQ(lock.TryAcquire(dir.path(), "../../escape"), InstanceLock::Acquired);
    // The folder holds only the lock file, so the "../" in the name reached no other place.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{LockFileName("../../escape")});
    EXPECT_EQ(lock.LockPath(), dir / LockFileName("../../escape"));
}

TEST(InstanceLock, MissingFolderFails) {
    InstanceLock lock;
    EXPECT_EQ(lock.TryAcquire("", "x"), InstanceLock::Failed);
    EXPECT_EQ(lock.TryAcquire("/nonexistent-qokari-folder", "x"), InstanceLock::Failed);
}

TEST(DefaultLockDir, RuntimeFolderElsePrivateTmpFolder) {
    // The test changes XDG_RUNTIME_DIR, so the old value is restored at the end.
    const char* saved = getenv("XDG_RUNTIME_DIR");
    std::string savedValue = saved ? saved : "";
    TempFolder runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    EXPECT_EQ(DefaultLockDir(), runtime.path());
    // A runtime folder that others may write into, or that is not the user's, is not trusted.
    const std::string fallback = "/tmp/qokari-" + std::to_string(getuid());
    // Group access alone (0750) is enough to reject the folder; only 0700 is accepted.
    ASSERT_EQ(chmod(runtime.path().c_str(), 0777), 0);
    EXPECT_EQ(DefaultLockDir(), fallback);
    ASSERT_EQ(chmod(runtime.path().c_str(), 0750), 0);
    EXPECT_EQ(DefaultLockDir(), fallback);
    ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
    // Only root can give the folder to another owner, so the owner check runs only then.
    if (getuid() == 0) {
        ASSERT_EQ(chown(runtime.path().c_str(), 12345, 12345), 0);
        EXPECT_EQ(DefaultLockDir(), fallback);
        ASSERT_EQ(chown(runtime.path().c_str(), 0, 0), 0);
    }
    EXPECT_EQ(DefaultLockDir(), runtime.path());

    unsetenv("XDG_RUNTIME_DIR");
    std::string dir = DefaultLockDir();
    EXPECT_EQ(dir, "/tmp/qokari-" + std::to_string(getuid()));
    struct stat st {};
    // lstat makes a symlink at the fallback path fail the directory check rather than pass through
    // it.
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (saved) setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
}
