#include "core/files/pack_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include "core/base/byte_reader.h"
#include "core/base/hash.h"
#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/appended_archive.h"
#include "core/files/folder_listing.h"
#include "core/files/pack_format.h"
#include "core/system/engine_state.h"
#include "platform/compression/compression.h"
#include "platform/files/host_path.h"

PackIndex g_PackIndex;
bool g_ReleaseData = false;

namespace {
// パックファイルの調査に失敗しました。
constexpr const char kPackSurveyFailed[] =
    "\x83p\x83""b\x83N\x83t\x83@\x83""C\x83\x8b\x82\xcc\x92\xb2\x8d\xb8\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81""B";

constexpr std::string_view kReleaseMarkerName = "qkbin\\qkcfg.qkn";
// Deflate cannot expand a stored byte into more than this many bytes.
constexpr uint64_t kMaxDeflateRatio = 1032;

constexpr ErrorCode kErrEntryNoMemory = 104030;
constexpr ErrorCode kErrDamagedEntry = 104100;
constexpr ErrorCode kErrTooManyFolders = 104110;
constexpr ErrorCode kErrFoldersTooDeep = 104111;
constexpr ErrorCode kErrPackVersion = 104120;
constexpr ErrorCode kErrTooManyPacks = 104130;
constexpr ErrorCode kErrTooManyEntries = 104140;
constexpr ErrorCode kErrDuplicateName = 104150;
constexpr ErrorCode kErrUnpackRoom = 900040;
constexpr ErrorCode kErrUnpack = 106010;
constexpr ErrorCode kErrPackOpen = 901040;

// "update1" to "update9": the file name of a pack path without folder and extension.
int UpdateSlotOf(std::string_view path) {
    std::string_view file = path.substr(FileNameStart(path));
    size_t dot = file.rfind('.');
    if (dot != std::string_view::npos) file = file.substr(0, dot);
    if (file.size() != 7 || !EqualNoCaseSjis(file.substr(0, 6), "update")) return 0;
    return (file[6] >= '1' && file[6] <= '9') ? file[6] - '0' : 0;
}

// Name bytes at a catalogue entry, decoded; empty optional when the directory cannot hold them.
std::optional<std::string> NameAt(std::span<const uint8_t> dir, size_t lengthPos) {
    if (lengthPos >= dir.size()) return std::nullopt;
    size_t len = DecodeNameLength(dir[lengthPos]);
    if (len > dir.size() - lengthPos - 1) return std::nullopt;
    return UnscrambleName(dir.subspan(lengthPos + 1, len));
}

struct LoadedEntry {
    PackIndexEntry entry;
    uint32_t order;  // registration order of the entry, over all packs
    bool alive = true;
};

// The stored name bytes decoded and lower-cased into key: the form that names equal without case
// share. False when the directory cannot hold them.
bool NameKeyAt(std::span<const uint8_t> dir, size_t lengthPos, std::string& key) {
    if (lengthPos >= dir.size()) return false;
    const size_t len = DecodeNameLength(dir[lengthPos]);
    if (len > dir.size() - lengthPos - 1) return false;
    key.resize(len);
    for (size_t k = 0; k < len; ++k) key[k] = static_cast<char>(UnscrambleNameByte(dir[lengthPos + 1 + k]));
    for (size_t k = 0; k < len;) {
        const size_t n = CharLength(key, k);
        if (n == 1 && key[k] >= 'A' && key[k] <= 'Z') key[k] = static_cast<char>(key[k] - 'A' + 'a');
        k += n;
    }
    return true;
}

// Reads one pack's directory into entries. An entry whose stored hash is not its name's can never
// be found by its name; it is left out, so that it cannot collide with the entries it claims to be.
int ReadPackDirectory(uint32_t packNumber, std::vector<LoadedEntry>& entries, std::vector<uint8_t>& dir) {
    const PackFileRef& ref = g_PackIndex.packs[packNumber];
    SubFile file;
    if (!OpenPack(file, ref)) {
        ShowErrorF(kErrPackOpen, 1, ref.path);
        return -1;
    }
    uint8_t header[16];
    uint32_t count = 0, dirSize = 0;
    bool ok = file.Read(header, sizeof header);
    if (ok) {
        count = LoadLe32(header + 8);
        dirSize = LoadLe32(header + 12);
        // The directory must lie inside the file and hold the announced entries.
        ok = kPackDirectoryOffset + uint64_t(dirSize) <= file.Size() &&
             uint64_t(count) * kDirEntryFixedSize <= dirSize;
    }
    if (ok) {
        dir.resize(dirSize);
        ok = file.Seek(kPackDirectoryOffset) && file.Read(dir.data(), dir.size());
    }
    if (!ok) {
        ShowMessage("", kPackSurveyFailed);
        return -1;
    }
    size_t pos = 0;
    std::string key;  // reused: most names fit its room after the first
    for (uint32_t i = 0; i < count; ++i) {
        size_t len = pos + kDirEntryFixedSize <= dir.size() ? DecodeNameLength(dir[pos + kDirEntryLengthOffset]) : 0;
        if (pos + kDirEntryFixedSize > dir.size() || dir.size() - pos - kDirEntryFixedSize < len) {
            ShowMessage("", kPackSurveyFailed);
            return -1;
        }
        NameKeyAt(dir, pos + kDirEntryLengthOffset, key);
        const uint32_t hash = LoadLe32(dir.data() + pos);
        // Without a "/" (never a trail byte) the lower-cased name is already the lookup name.
        const uint32_t own = key.find('/') == std::string::npos ? MurmurHash2(key, 0) : PackNameHash(key);
        if (hash == own) {
            if (key == kReleaseMarkerName) g_ReleaseData = true;
            uint64_t lengthOffset = kPackDirectoryOffset + pos + kDirEntryLengthOffset;
            entries.push_back({{hash, packNumber, lengthOffset}, static_cast<uint32_t>(entries.size())});
        }
        pos += kDirEntryFixedSize + len;
    }
    return 0;
}

// Stable LSD radix sort on the 32-bit hash (three passes of 11 bits): entries of equal hash keep
// their registration order, which the duplicate check relies on. A comparison sort took most of
// the catalogue's load time at 200,000 entries.
void SortByHashStable(std::vector<LoadedEntry>& entries) {
    constexpr int kBits = 11;
    constexpr size_t kBuckets = size_t(1) << kBits;
    std::vector<LoadedEntry> scratch(entries.size());
    for (int shift = 0; shift < 32; shift += kBits) {
        std::vector<size_t> start(kBuckets + 1, 0);
        for (const LoadedEntry& e : entries) ++start[((e.entry.hash >> shift) & (kBuckets - 1)) + 1];
        for (size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
        for (const LoadedEntry& e : entries) scratch[start[(e.entry.hash >> shift) & (kBuckets - 1)]++] = e;
        entries.swap(scratch);
    }
}

// Entries of equal name (without case): an update pack replaces the earlier entry; anywhere else
// the name is a duplicate. Works on entries sorted by hash, equal hashes in registration order:
// each run of one hash is ordered by name (stably), so equal names sit together and one pass finds
// them, however many entries share a hash.
int ResolveDuplicates(std::vector<LoadedEntry>& entries, const std::vector<std::vector<uint8_t>>& dirs) {
    auto dirPos = [](const PackIndexEntry& e) { return static_cast<size_t>(e.lengthOffset - kPackDirectoryOffset); };
    std::vector<std::pair<std::string, LoadedEntry>> group;
    for (size_t start = 0; start < entries.size();) {
        size_t end = start + 1;
        while (end < entries.size() && entries[end].entry.hash == entries[start].entry.hash) ++end;
        if (end - start > 1) {
            // Each name of the run decoded once; a stable sort keeps equal names in registration order.
            group.clear();
            for (size_t i = start; i < end; ++i) {
                std::string key;
                NameKeyAt(dirs[entries[i].entry.pack], dirPos(entries[i].entry), key);
                group.emplace_back(std::move(key), entries[i]);
            }
            std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 1; i < group.size(); ++i) {
                if (group[i].first != group[i - 1].first) continue;
                const PackIndexEntry& e = group[i].second.entry;
                if (UpdateSlotOf(g_PackIndex.packs[e.pack].path) == 0) {
                    ShowErrorF(kErrDuplicateName, 0, NameAt(dirs[e.pack], dirPos(e)).value_or(""));
                    return -1;
                }
                group[i - 1].second.alive = false;
            }
            for (size_t i = start; i < end; ++i) entries[i] = group[i - start].second;
        }
        start = end;
    }
    return 0;
}

void ClearTarget(FileBuffer& buffer) { buffer.FreeData(); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// SubFile

bool SubFile::Open(const std::string& hostPath, uint64_t base) {
    Close();
    int fd = OpenRegularFile(hostPath);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < base) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    base_ = base;
    size_ = static_cast<uint64_t>(st.st_size) - base;
    pos_ = 0;
    return true;
}

void SubFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = pos_ = base_ = 0;
}

bool SubFile::Seek(uint64_t pos) {
    if (fd_ < 0 || pos > size_) return false;
    pos_ = pos;
    return true;
}

bool SubFile::Read(void* dst, size_t n) {
    if (fd_ < 0 || n > size_ - pos_) return false;
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(base_ + pos_ + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    pos_ += n;
    return true;
}

bool SubFile::ReadLe32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = LoadLe32(b);
    return true;
}

bool SubFile::ReadLe64(uint64_t& v) {
    uint8_t b[8];
    if (!Read(b, 8)) return false;
    v = uint64_t(LoadLe32(b)) | uint64_t(LoadLe32(b + 4)) << 32;
    return true;
}

bool OpenPack(SubFile& file, const PackFileRef& pack) { return file.Open(pack.hostPath, pack.base); }

// ---------------------------------------------------------------------------------------------
// Directory

bool ParsePackDirEntry(std::span<const uint8_t> dir, size_t pos, PackDirEntry& out, size_t* entrySize) {
    if (pos > dir.size() || dir.size() - pos < kDirEntryFixedSize) return false;
    size_t len = DecodeNameLength(dir[pos + kDirEntryLengthOffset]);
    if (dir.size() - pos < kDirEntryFixedSize + len) return false;
    ByteReader r(dir.subspan(pos, kDirEntryFixedSize + len));
    std::span<const uint8_t> name;
    uint8_t lengthByte = 0;
    r.u32(out.hash);
    r.u8(lengthByte);
    r.span(len, name);
    out.name = UnscrambleName(name);
    r.u8(out.format);
    r.u8(out.compressed);
    r.u32(out.size);
    r.u32(out.storedSize);
    r.u64(out.offset);
    r.u32(out.check);
    if (entrySize) *entrySize = kDirEntryFixedSize + len;
    return true;
}

void ClearPackIndex() {
    g_PackIndex = PackIndex{};
    g_ReleaseData = false;
}

int RegisterPackFile(const PackFileRef& pack) {
    SubFile file;
    if (!OpenPack(file, pack)) {
        ShowErrorF(kErrPackOpen, 1, pack.path);
        return -2;
    }
    uint8_t head[12];
    // Too short to hold a header, or another magic: not a pack.
    if (!file.Read(head, sizeof head) || std::memcmp(head, kPackMagic.data(), kPackMagic.size()) != 0) return 0;
    uint32_t version = LoadLe32(head + 4);
    uint32_t count = LoadLe32(head + 8);
    if (version < kPackMinVersion) {
        ShowErrorF(kErrPackVersion, 1, pack.path);
        return -1;
    }
    if (g_PackIndex.packs.size() >= kMaxPackFiles) {
        ShowErrorF(kErrTooManyPacks, 1, static_cast<int>(kMaxPackFiles));
        return -1;
    }
    if (g_PackIndex.entryTotal + count > kMaxPackEntries) {
        ShowErrorF(kErrTooManyEntries, 1, static_cast<int>(kMaxPackEntries));
        return -1;
    }
    g_PackIndex.packs.push_back(pack);
    g_PackIndex.entryTotal += count;
    return 0;
}

int ScanPackFolders(std::string_view startFolder, int maxDepth) {
    struct Queued {
        std::string path;      // game path, for messages
        std::string hostPath;  // real folder
        int depth;
    };
    std::optional<std::string> startHost = ResolveExistingPath(g_ProgramFolder, startFolder);
    if (!startHost) return 0;
    std::deque<Queued> queue;
    size_t queuedEver = 1;
    queue.push_back({std::string(startFolder), *startHost, 1});
    while (!queue.empty()) {
        Queued folder = std::move(queue.front());
        queue.pop_front();
        for (const FolderItem& item : ListHostFolder(folder.hostPath)) {
            std::string path = folder.path + "\\" + item.name;
            if (item.isFolder) {
                if (!EqualNoCaseSjis(item.name, "pac") || folder.depth > maxDepth) continue;
                if (queuedEver >= kMaxScanFolders) {
                    ShowError(kErrTooManyFolders, 1);
                    return -1;
                }
                if (folder.depth >= kMaxScanFolderDepth) {
                    ShowError(kErrFoldersTooDeep, 1);
                    return -1;
                }
                ++queuedEver;
                queue.push_back({std::move(path), folder.hostPath + "/" + item.hostName, folder.depth + 1});
                continue;
            }
            if (!EndsWithNoCase(item.name, ".qkp")) continue;
            // Messages show the path lower-cased; the file is opened by its real name.
            PackFileRef ref{AsciiLowerSjis(path), folder.hostPath + "/" + item.hostName, 0};
            if (int slot = UpdateSlotOf(item.name); slot != 0) {
                g_PackIndex.updateSlots[slot - 1] = std::move(ref);
                continue;
            }
            if (RegisterPackFile(ref) != 0) return -1;
        }
    }
    return 0;
}

int LoadPackDirectory() {
    ClearPackIndex();
    if (g_AppendedArchive.appended) {
        g_ReleaseData = true;
        PackFileRef ref{"", g_AppendedArchive.programFile, g_AppendedArchive.resOffset + g_AppendedArchive.packOffset};
        if (RegisterPackFile(ref) != 0) return -1;
    } else if (ScanPackFolders(".", 1) != 0) {
        return -1;
    }
    for (const auto& slot : g_PackIndex.updateSlots)
        if (slot && RegisterPackFile(*slot) != 0) return -1;

    std::vector<LoadedEntry> entries;
    std::vector<std::vector<uint8_t>> dirs(g_PackIndex.packs.size());
    entries.reserve(static_cast<size_t>(g_PackIndex.entryTotal));
    for (uint32_t p = 0; p < g_PackIndex.packs.size(); ++p)
        if (ReadPackDirectory(p, entries, dirs[p]) != 0) return -1;

    SortByHashStable(entries);
    if (ResolveDuplicates(entries, dirs) != 0) return -1;
    g_PackIndex.entries.clear();
    g_PackIndex.entries.reserve(entries.size());
    for (const LoadedEntry& e : entries)
        if (e.alive) g_PackIndex.entries.push_back(e.entry);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Lookup and read

int FindInPackIndex(FileBuffer& buffer, std::string_view name) {
    std::string want = PackLookupName(name);
    uint32_t h = MurmurHash2(want, 0);
    const auto& entries = g_PackIndex.entries;
    auto [first, last] = std::equal_range(entries.begin(), entries.end(), PackIndexEntry{h, 0, 0},
                                          [](const PackIndexEntry& a, const PackIndexEntry& b) { return a.hash < b.hash; });
    for (auto it = first; it != last; ++it) {
        SubFile file;
        if (!OpenPack(file, g_PackIndex.packs[it->pack])) return -2;
        uint8_t lengthByte = 0;
        if (!file.Seek(it->lengthOffset) || !file.ReadByte(lengthByte)) continue;
        uint8_t stored[kMaxPackNameLength + 1];
        size_t len = DecodeNameLength(lengthByte);
        if (!file.Read(stored, len + 1)) continue;  // the name and the format byte
        if (PackLookupName(UnscrambleName({stored, len})) != want) continue;
        buffer.source = kSourcePack;
        buffer.format = stored[len];
        buffer.packNumber = static_cast<int32_t>(it->pack);
        buffer.packEntry = static_cast<int32_t>(it - entries.begin());
        buffer.entryPosition = file.Tell();
        return 2;
    }
    return 0;
}

int VerifyAndRepairEntry(SubFile& pack, std::span<uint8_t> data, uint32_t check) {
    if (MurmurHash2(data.data(), data.size(), 0) == check) return 0;
    uint32_t paritySize = 0, blocks = 0;
    if (!pack.ReadLe32(paritySize) || paritySize == 0) return -1;
    // A record that does not describe exactly these bytes cannot repair them.
    if (paritySize != kRepairBlockSize || !pack.ReadLe32(blocks) || blocks != RepairBlockCount(data.size()))
        return -1;
    std::vector<uint8_t> crcs(size_t(blocks) * 2);
    std::array<uint8_t, kRepairBlockSize> parity;
    if (!pack.Read(crcs.data(), crcs.size()) || !pack.Read(parity.data(), parity.size())) return -1;

    std::array<uint8_t, kRepairBlockSize> syndrome = ComputeRepairParity(data);
    for (size_t k = 0; k < kRepairBlockSize; ++k) syndrome[k] ^= parity[k];
    for (uint32_t j = 0; j < blocks; ++j) {
        size_t start = size_t(j) * kRepairBlockSize;
        size_t n = std::min<size_t>(kRepairBlockSize, data.size() - start);
        uint16_t want = static_cast<uint16_t>(crcs[2 * j] | crcs[2 * j + 1] << 8);
        if (RepairBlockCrc(data.subspan(start, n)) == want) continue;
        // The other blocks are right, so the parity's difference is this block's error.
        for (size_t k = 0; k < n; ++k) data[start + k] ^= syndrome[k];
    }
    return MurmurHash2(data.data(), data.size(), 0) == check ? 1 : -1;
}

int ReadPackEntry(FileBuffer& buffer, std::string_view name) {
    ClearTarget(buffer);
    if (buffer.packNumber < 0 || static_cast<size_t>(buffer.packNumber) >= g_PackIndex.packs.size()) return -2;
    const PackFileRef& ref = g_PackIndex.packs[static_cast<size_t>(buffer.packNumber)];
    SubFile file;
    if (!OpenPack(file, ref)) {
        ShowErrorF(kErrPackOpen, 1, ref.path);
        return -3;
    }
    auto damaged = [&] {
        ClearTarget(buffer);
        ShowErrorF(kErrDamagedEntry, 1, ref.path, name);
        return -2;
    };
    uint8_t tail[kDirEntryTailSize];
    if (!file.Seek(buffer.entryPosition) || !file.Read(tail, sizeof tail)) return damaged();
    ByteReader r(tail, sizeof tail);
    uint8_t compressed = 0;
    uint32_t size = 0, storedSize = 0, check = 0;
    uint64_t offset = 0;
    r.u8(compressed);
    r.u32(size);
    r.u32(storedSize);
    r.u64(offset);
    r.u32(check);
    // The entry must describe bytes that this file holds and a size they can give.
    if (compressed > kPackZlib || offset > file.Size() || storedSize > file.Size() - offset) return damaged();
    if (compressed == kPackStored && size != storedSize) return damaged();
    if (compressed == kPackZlib && size > uint64_t(storedSize) * kMaxDeflateRatio + kRepairBlockSize) return damaged();

    std::unique_ptr<uint8_t[]> data = AllocFileBytes(size);
    if (!data) {
        ShowErrorF(kErrEntryNoMemory, 1, name);
        return -3;
    }
    if (!file.Seek(offset)) return damaged();

    if (compressed == kPackStored) {
        if (!file.Read(data.get(), size) || VerifyAndRepairEntry(file, {data.get(), size}, check) < 0) return damaged();
        buffer.data = std::move(data);
        buffer.size = size;
        return 0;
    }

    std::unique_ptr<uint8_t[]> stored = AllocFileBytes(storedSize);
    if (!stored) {
        ShowErrorF(kErrEntryNoMemory, 1, name);
        return -3;
    }
    if (!file.Read(stored.get(), storedSize)) return damaged();
    for (int attempt = 0;; ++attempt) {
        size_t outLen = size;
        int rc = ZlibUnpack(data.get(), &outLen, stored.get(), storedSize);
        // Bytes that unpack to another length than the entry's are as damaged as bytes that do not unpack.
        if (rc == kZlibOk && outLen != size) rc = kZlibDataError;
        if (rc == kZlibOk) break;
        if (rc == kZlibBufError) {
            ShowErrorF(kErrUnpackRoom, 1, name);
            return -2;
        }
        if (rc != kZlibDataError) {
            ShowErrorF(kErrUnpack, 1, name);
            return -2;
        }
        if (attempt > 0 || VerifyAndRepairEntry(file, {stored.get(), storedSize}, check) < 0) return damaged();
    }
    buffer.data = std::move(data);
    buffer.size = size;
    return 0;
}
