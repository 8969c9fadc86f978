// Folder and pack listings into the file list that scripts read (reserved variables 14 and 15, the
// list dropped files also fill).
#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A listing stops when it holds this many names, after telling the player once.
constexpr size_t kMaxListedNames = 8192;
// Pack entries match when their first bytes up to this many equal the prefix's (without case).
constexpr size_t kPackPrefixBytes = 9;

struct ListedNames {
    std::vector<std::string> names;  // Shift-JIS
    std::set<std::string> folded;    // lower-cased names, for the pack listing's duplicate test
    bool full = false;               // the limit was reached and the player told
};

// The entries of a folder (a game path, "\" separators): files whose name ends with "." and the
// extension (without case; every file when it is empty) and, when includeFolders, folders as
// "name/". A folder that exists in several cases is listed as one: what each holds, each name once.
// Always 0; a folder that does not exist lists nothing.
int ListFolderFiles(ListedNames& list, std::string_view folder, std::string_view extension, bool includeFolders);
// The entry names of every registered pack, in registration order, that match the prefix; names
// already listed (without case) are skipped. 0, or -1 after reporting 901040 (fatal) for a pack that
// cannot be opened. A pack whose header or directory cannot be read lists nothing.
int ListPackEntries(ListedNames& list, std::string_view prefix);
// Makes the names the file list as they stand (a folder keeps its "/").
void ReplaceFileList(const ListedNames& list);
