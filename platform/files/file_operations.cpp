/*
 * Checks and changes single files and folders on host paths through POSIX calls; each function
 * answers false or nothing for an empty path. CopyFileReplacing reads the whole source into
 * memory, then hands the bytes to AtomicReplaceFile.
 */
#include "platform/files/file_operations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/host_path.h"

bool CreateFolder(const std::string& hostPath) {
    if (hostPath.empty()) return false;
    if (::mkdir(hostPath.c_str(), 0777) == 0) return true;
    // A mkdir that fails with EEXIST still succeeds, but only when the entry already there is a
    // folder; a file of that name gives false.
    return errno == EEXIST && IsFolder(hostPath);
}

bool RemoveFolder(const std::string& hostPath) { return !hostPath.empty() && ::rmdir(hostPath.c_str()) == 0; }

bool RemoveFile(const std::string& hostPath) {
    struct stat st {};
    // lstat, not stat: a link to a folder is not S_ISDIR here, so the link itself is unlinked.
    if (hostPath.empty() || ::lstat(hostPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(hostPath.c_str()) == 0;
}

bool CopyFileReplacing(const std::string& fromHostPath, const std::string& toHostPath) {
    if (fromHostPath.empty() || toHostPath.empty()) return false;
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(fromHostPath);
    if (!bytes) return false;
    return AtomicReplaceFile(toHostPath, *bytes);
}

std::optional<uint64_t> RegularFileSize(const std::string& hostPath) {
    struct stat st {};
    if (hostPath.empty() || ::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool IsFolder(const std::string& hostPath) {
    struct stat st {};
    return !hostPath.empty() && ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExecutableFile(const std::string& hostPath) {
    struct stat st {};
    return !hostPath.empty() && ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(hostPath.c_str(), X_OK) == 0;
}
