// Runs a piece of a test in a forked child as an ordinary user. Root may write any file whatever its
// mode, so what a player meets with a read-only file can only be seen without root; as root (CI) the
// child drops to the user "nobody" first, and the test hands its folders to that user.
#pragma once
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace unprivileged {

struct User {
    uid_t uid;
    gid_t gid;
};

// The user the child runs as: this process's own when it is not root, else "nobody"; nothing when
// root and no such user exists.
inline std::optional<User> ChildUser() {
    if (geteuid() != 0) return User{geteuid(), getegid()};
    const passwd* pw = getpwnam("nobody");
    if (!pw || pw->pw_uid == 0) return std::nullopt;
    return User{pw->pw_uid, pw->pw_gid};
}

// Gives the path and everything below it to the child's user (as root; otherwise it is ours already).
inline void HandOver(const std::filesystem::path& path) {
    const std::optional<User> user = ChildUser();
    if (geteuid() != 0 || !user) return;
    lchown(path.c_str(), user->uid, user->gid);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path))
        lchown(e.path().c_str(), user->uid, user->gid);
}

constexpr int kCouldNotDrop = 125;

// The exit status of body run in a child as the user above (body's return value), kCouldNotDrop when
// the child could not become that user, or -1 when it died.
inline int Run(const std::function<int()>& body) {
    const std::optional<User> user = ChildUser();
    if (!user) return kCouldNotDrop;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(user->gid, user->gid, user->gid) != 0 ||
                               setresuid(user->uid, user->uid, user->uid) != 0 || geteuid() == 0))
            _exit(kCouldNotDrop);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace unprivileged
