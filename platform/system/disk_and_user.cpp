/*
 * Reports the free space on the file system that holds a path, walking up to the nearest existing
 * folder, and whether the process runs as root.
 */
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/system_info.h"

// Each failed lookup cuts the last component: "/home/u/new/file" tries "/home/u/new", then
// "/home/u". Only a missing entry or a non-folder component continues the walk. A relative path
// with no slash gives nothing.
std::optional<uint64_t> DiskFreeBytes(const std::string& hostPath) {
    std::string path = hostPath;
    struct statvfs st {};
    while (!path.empty() && statvfs(path.c_str(), &st) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || path == "/") return std::nullopt;
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return std::nullopt;
        path.resize(slash == 0 ? 1 : slash);
    }
    if (path.empty()) return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

bool UserIsAdministrator() { return geteuid() == 0; }
