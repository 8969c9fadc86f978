// Listing a host folder with the names the engine sees (Shift-JIS).
#pragma once
#include <string>
#include <vector>

struct FolderItem {
    std::string name;      // Shift-JIS
    std::string hostName;  // the real name (UTF-8)
    bool isFolder = false;
};

// The entries of a host folder but "." and "..", ordered by name without regard to ASCII case (then
// byte-wise), so every run sees them in one order. Names that have no Shift-JIS form are left out:
// no game path can name them. Empty when the folder cannot be read.
std::vector<FolderItem> ListHostFolder(const std::string& hostPath);
// The entries of host folders that a game sees as one (case twins, in the order a read tries them),
// in the same order: a name that an earlier folder holds in any case is left out of the later ones,
// since a game path of it reaches the earlier one.
std::vector<FolderItem> ListHostFolders(const std::vector<std::string>& hostPaths);
