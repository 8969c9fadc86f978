/*
 * Makes a folder path by calling mkdir on each prefix in turn, ignoring EEXIST.
 */
#include "platform/files/folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace {
bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

bool CreateFolderChain(const std::string& hostPath) {
    if (hostPath.empty()) {
        errno = ENOENT;
        return false;
    }
    // Each prefix that ends before a "/" in turn, then the whole path.
    for (size_t i = 1; i <= hostPath.size(); ++i) {
        // For "/a/b" the prefixes tried are "/a" and then "/a/b".
        if (i < hostPath.size() && hostPath[i] != '/') continue;
        const std::string prefix = hostPath.substr(0, i);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    // A final component that already exists as a file also gives EEXIST, so this check is needed.
    if (!IsFolder(hostPath)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}
