#include "core/files/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/base/lead_byte.h"
#include "platform/text/cp932.h"

namespace {
struct DirClose {
    void operator()(DIR* d) const { closedir(d); }
};
}  // namespace

std::vector<FolderItem> ListHostFolder(const std::string& hostPath) {
    std::vector<FolderItem> items;
    std::unique_ptr<DIR, DirClose> dir(opendir(hostPath.c_str()));
    if (!dir) return items;
    while (dirent* e = readdir(dir.get())) {
        std::string hostName = e->d_name;
        if (hostName == "." || hostName == "..") continue;
        std::string name = HostNameToSjis(hostName);
        struct stat st {};
        std::string full = hostPath + (hostPath.empty() || hostPath.back() != '/' ? "/" : "") + hostName;
        if (stat(full.c_str(), &st) != 0) continue;  // a dangling link or a vanished entry
        items.push_back({std::move(name), std::move(hostName), S_ISDIR(st.st_mode)});
    }
    std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) {
        int c = CompareNoCaseSjis(a.name, b.name);
        return c != 0 ? c < 0 : a.hostName < b.hostName;
    });
    return items;
}
