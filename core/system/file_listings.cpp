/*
 * Builds the list of file names that scripts get from game folders and from packs, and hands it
 * over as the dropped-file names. Both listing functions feed Add. Add keeps the names in order,
 * together with a lower-cased set that lets pack entries already listed be skipped, and it stops
 * all adding once kMaxListedNames is reached. Pack listing reads each registered pack's directory
 * itself, because the catalogue entries hold no names.
 */
#include "core/system/file_listings.h"

#include <algorithm>
#include <cstdint>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/files/folder_listing.h"
#include "core/files/pack_archive.h"
#include "core/files/pack_format.h"
#include "core/windows/dropped_files.h"

namespace {
constexpr ErrorCode kErrPackOpen = 901040;
// "リストが %d 個に達しました. 取得を中断します。"
constexpr char kListFullMessage[] =
    "\x83\x8a\x83X\x83g\x82\xaa %d \x8c\xc2\x82\xc9\x92" "B\x82\xb5\x82\xdc\x82\xb5\x82\xbd. \x8e\xe6\x93\xbe\x82\xf0"
    "\x92\x86\x92" "f\x82\xb5\x82\xdc\x82\xb7\x81" "B";

// Adds a name; false once the list is full (the player is told when it fills).
bool Add(ListedNames& list, std::string name) {
    // Once the list is full, later calls add nothing and show nothing, so the message appears only
    // once.
    if (list.full) return false;
    list.folded.insert(AsciiLowerSjis(name));
    list.names.push_back(std::move(name));
    // The name that fills the list is still kept and counted; false tells the caller to stop.
    if (list.names.size() >= kMaxListedNames) {
        list.full = true;
        ShowMessage("", kListFullMessage, static_cast<int>(kMaxListedNames));
        return false;
    }
    return true;
}

bool EndsWithExtension(std::string_view name, std::string_view extension) {
    // An empty extension accepts every file.
    if (extension.empty()) return true;
    // There must be room for the dot as well: "a.txt" with "txt" compares ".txt".
    if (name.size() < extension.size() + 1) return false;
    const std::string_view tail = name.substr(name.size() - extension.size() - 1);
    return tail[0] == '.' && EqualNoCaseSjis(tail.substr(1), extension);
}

std::string_view First(std::string_view s, size_t n) { return s.substr(0, std::min(n, s.size())); }

// Reads the pack's directory, refusing one that does not fit the file or its announced entries.
bool ReadDirectory(SubFile& file, uint32_t& count, std::vector<uint8_t>& dir) {
    uint8_t header[kPackHeaderSize];
    if (!file.Read(header, sizeof header)) return false;
    // The entry count and the directory size are little-endian at header bytes 8 and 12.
    count = static_cast<uint32_t>(header[8] | header[9] << 8 | header[10] << 16 | uint32_t(header[11]) << 24);
    const uint32_t size = static_cast<uint32_t>(header[12] | header[13] << 8 | header[14] << 16 | uint32_t(header[15]) << 24);
    // Refuses a directory that reaches past the file, or an entry count whose 27 fixed bytes each
    // cannot fit in the directory; the 64-bit product cannot overflow.
    if (kPackDirectoryOffset + uint64_t(size) > file.Size() || uint64_t(count) * kDirEntryFixedSize > size) return false;
    dir.resize(size);
    // The header ends where the directory starts, so the seek only restates the position.
    return file.Seek(kPackDirectoryOffset) && file.Read(dir.data(), dir.size());
}
}  // namespace

int ListFolderFiles(ListedNames& list, std::string_view folder, std::string_view extension, bool includeFolders) {
    if (list.full) return 0;
    // An empty folder means the program folder itself.
    const std::vector<std::string> hosts = ResolveGameFolders(folder.empty() ? std::string_view(".") : folder);
    for (const FolderItem& item : ListHostFolders(hosts)) {
        bool more = true;
        if (item.isFolder) {
            // Folders are listed only on request and get a trailing "/"; the result is 0 even when
            // the list fills.
            if (includeFolders) more = Add(list, item.name + "/");
        } else if (EndsWithExtension(item.name, extension)) {
            more = Add(list, item.name);
        }
        if (!more) break;
    }
    return 0;
}

int ListPackEntries(ListedNames& list, std::string_view prefix) {
    // Only the first kPackPrefixBytes of the prefix and of each entry name are compared, ignoring
    // ASCII case.
    const std::string_view want = First(prefix, kPackPrefixBytes);
    for (const PackFileRef& pack : g_PackIndex.packs) {
        if (list.full) break;
        SubFile file;
        // A pack that cannot be opened ends the whole listing with -1 after the report, while
        // names already added stay in the list.
        if (!OpenPack(file, pack)) {
            ShowErrorF(kErrPackOpen, 1, pack.path);
            return -1;
        }
        uint32_t count = 0;
        std::vector<uint8_t> dir;
        // A directory that does not fit skips only that pack.
        if (!ReadDirectory(file, count, dir)) continue;
        size_t pos = 0;
        for (uint32_t i = 0; i < count && !list.full; ++i) {
            PackDirEntry entry;
            size_t size = 0;
            // An entry that would run past the directory ends the scan of this pack.
            if (!ParsePackDirEntry(dir, pos, entry, &size)) break;
            pos += size;
            if (!EqualNoCaseSjis(First(entry.name, kPackPrefixBytes), want)) continue;
            // Skips names already listed from folders or earlier packs, ignoring ASCII case; the
            // result of Add is not needed because the loop checks full.
            if (list.folded.count(AsciiLowerSjis(entry.name)) != 0) continue;
            Add(list, entry.name);
        }
    }
    return 0;
}

// Only the names go on, in listing order; the folded set is dropped.
void ReplaceFileList(const ListedNames& list) { ReplaceDroppedFileNames(list.names); }
