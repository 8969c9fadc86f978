// Pack archives: finding the packs, the catalogue of all their entries, lookups and entry reads.
//
// Start-up builds the catalogue once (LoadPackDirectory); afterwards it is read-only. Packs are
// opened per lookup and per read and closed again at once. Lookups run under the file lock inside
// LoadFile; entry reads run on the file reader thread.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_buffer.h"

inline constexpr size_t kMaxPackFiles = 100;
inline constexpr uint64_t kMaxPackEntries = 200000;
inline constexpr size_t kMaxScanFolders = 1000;
inline constexpr int kMaxScanFolderDepth = 32;
inline constexpr size_t kUpdatePackSlots = 9;

// One pack: the name messages show (a Shift-JIS game path such as ".\pac\data.qkp") and the real
// file it is read from. A pack inside the program file starts at base; a pack file at 0.
struct PackFileRef {
    std::string path;
    std::string hostPath;
    uint64_t base = 0;
};

// One catalogue entry: the stored name hash, the pack that holds it and where its name length
// byte lies in that pack.
struct PackIndexEntry {
    uint32_t hash;
    uint32_t pack;
    uint64_t lengthOffset;
};

struct PackIndex {
    std::vector<PackFileRef> packs;                   // registration order; at most kMaxPackFiles
    uint64_t entryTotal = 0;                          // entries the registered packs announce
    std::vector<PackIndexEntry> entries;              // sorted by hash once loaded
    std::array<std::optional<PackFileRef>, kUpdatePackSlots> updateSlots;  // update1..update9
};

extern PackIndex g_PackIndex;
// Release data present: some pack holds "qkbin\qkcfg.qkn", or the data is appended to the program.
extern bool g_ReleaseData;

// Forgets every pack and the release flag (what a new run of the engine starts from).
void ClearPackIndex();

// Finds the packs (or takes the appended archive), reads every directory into the catalogue, lets
// update packs replace entries and sets the release flag. 0, or -1 after a report.
int LoadPackDirectory();
// Breadth-first over startFolder (a game path relative to the program folder, "." for the folder
// itself) and the folders named "pac" below it, down to maxDepth; update packs go to their slots,
// other packs are registered. 0, or -1 after a report.
int ScanPackFolders(std::string_view startFolder, int maxDepth);
// 0 when added or skipped (not a pack), -1 or -2 after a report.
int RegisterPackFile(const PackFileRef& pack);

// 2 and the buffer filled (source, pack entry and number, entry position, format) when found; 0 when
// not; -2 when the pack holding a candidate could not be opened.
int FindInPackIndex(FileBuffer& buffer, std::string_view name);
// Reads the entry that FindInPackIndex recorded into the buffer: 0, -2 damaged or not unpackable,
// -3 unreadable or out of memory. On failure the buffer holds no data.
int ReadPackEntry(FileBuffer& buffer, std::string_view name);

// An open pack: reads are relative to its base in the file.
class SubFile {
public:
    SubFile() = default;
    ~SubFile() { Close(); }
    SubFile(const SubFile&) = delete;
    SubFile& operator=(const SubFile&) = delete;

    bool Open(const std::string& hostPath, uint64_t base);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    uint64_t Size() const { return size_; }  // bytes from the base to the end of the file
    uint64_t Tell() const { return pos_; }
    bool Seek(uint64_t pos);
    // Reads exactly n bytes at the position and moves past them; false (position kept) otherwise.
    bool Read(void* dst, size_t n);
    bool ReadByte(uint8_t& b) { return Read(&b, 1); }
    bool ReadLe32(uint32_t& v);
    bool ReadLe64(uint64_t& v);

private:
    int fd_ = -1;
    uint64_t base_ = 0;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
};

bool OpenPack(SubFile& file, const PackFileRef& pack);

// Checks stored bytes against the entry's MurmurHash2 and, when they differ, rebuilds one damaged
// block from the repair record that follows them (the file is positioned there). 0 intact,
// 1 repaired, -1 damaged.
int VerifyAndRepairEntry(SubFile& pack, std::span<uint8_t> data, uint32_t check);

// Parsed directory entry (the reader's view; tools and tests use it to inspect packs).
struct PackDirEntry {
    uint32_t hash = 0;
    std::string name;
    uint8_t format = 0;
    uint8_t compressed = 0;
    uint32_t size = 0;
    uint32_t storedSize = 0;
    uint64_t offset = 0;
    uint32_t check = 0;
};
// Reads one directory entry from dir at pos; false when it would reach past the end.
bool ParsePackDirEntry(std::span<const uint8_t> dir, size_t pos, PackDirEntry& out, size_t* entrySize);
