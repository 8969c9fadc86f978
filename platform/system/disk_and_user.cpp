#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/system/system_info.h"

std::optional<uint64_t> DiskFreeBytes(const std::string& hostPath) {
    struct statvfs st {};
    if (hostPath.empty() || statvfs(hostPath.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

bool UserIsAdministrator() { return geteuid() == 0; }
