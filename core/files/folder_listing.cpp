/*
 * Lists host folders for the engine: each entry's name is converted to Shift-JIS, its folder flag
 * comes from stat, and the list is sorted so every run sees one order. ListHostFolders merges
 * several folders into one list, keeping the earliest folder's entry for each name equal without
 * ASCII case.
 */
#include "core/files/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/base/lead_byte.h"
#include "platform/text/cp932.h"

namespace {
struct DirClose {
    void operator()(DIR* d) const { closedir(d); }
};

void SortItems(std::vector<FolderItem>& items) {
    std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) {
        int c = CompareNoCaseSjis(a.name, b.name);
        // Names equal without case fall back to the byte-wise host name, so the order is total.
        return c != 0 ? c < 0 : a.hostName < b.hostName;
    });
}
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
        // A separator is added only when the path does not already end with "/".
        std::string full = hostPath + (hostPath.empty() || hostPath.back() != '/' ? "/" : "") + hostName;
        if (stat(full.c_str(), &st) != 0) continue;  // a dangling link or a vanished entry
        items.push_back({std::move(name), std::move(hostName), S_ISDIR(st.st_mode)});
    }
    SortItems(items);
    return items;
}

std::vector<FolderItem> ListHostFolders(const std::vector<std::string>& hostPaths) {
    if (hostPaths.size() == 1) return ListHostFolder(hostPaths.front());
    std::vector<FolderItem> items;
    std::unordered_set<std::string> earlier;  // names of the folders before, lower-cased
    for (const std::string& hostPath : hostPaths) {
        std::vector<FolderItem> own = ListHostFolder(hostPath);
        const size_t before = items.size();
        for (FolderItem& item : own)
            if (earlier.count(AsciiLowerSjis(item.name)) == 0) items.push_back(std::move(item));
        // Names join the set only after the whole folder is taken, so "A.png" and "a.png" in one
        // folder both stay.
        for (size_t i = before; i < items.size(); ++i) earlier.insert(AsciiLowerSjis(items[i].name));
    }
    SortItems(items);
    return items;
}
