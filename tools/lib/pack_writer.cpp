/*
 * Builds pack archives in memory and writes them to disk. BuildPack writes the header, then one
 * directory entry per input with a zeroed tail, then each entry's stored bytes followed by a
 * repair record or a zero word, going back to fill each tail once the data's place is known;
 * layout records where every entry landed. PackFolder feeds it the sorted files of a folder
 * through CollectFolderEntries and saves the result with WriteBytesToFile. DamagePackEntry flips
 * bits in a built pack's stored data.
 */
#include "tools/lib/pack_writer.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/base/byte_reader.h"
#include "core/base/hash.h"
#include "core/base/lead_byte.h"
#include "core/files/file_buffer.h"
#include "platform/compression/compression.h"
#include "platform/text/cp932.h"

namespace fs = std::filesystem;

namespace {
// Appends lowest byte first; Set32 and Set64 overwrite bytes that are already reserved.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Set32(std::vector<uint8_t>& out, size_t pos, uint32_t v) { StoreLe32(out.data() + pos, v); }
// Low word first, so the 64-bit value is little-endian as a whole.
void Set64(std::vector<uint8_t>& out, size_t pos, uint64_t v) {
    StoreLe32(out.data() + pos, static_cast<uint32_t>(v));
    StoreLe32(out.data() + pos + 4, static_cast<uint32_t>(v >> 32));
}

// error may be null; the caller still gets false or nullopt.
void Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The stored form of one entry: its bytes as written and whether they are zlib data.
struct StoredEntry {
    std::vector<uint8_t> bytes;
    uint8_t compressed = kPackStored;
};

StoredEntry StoreEntry(const PackInputEntry& e, int level) {
    StoredEntry s;
    if (e.compression != PackCompression::Store) {
        // Sized by ZlibPackBound so the packer has room for its worst case; len comes back as the
        // number of bytes used.
        std::vector<uint8_t> packed(ZlibPackBound(e.data.size()));
        size_t len = packed.size();
        // Zlib keeps the packed form even when it is larger; any other mode apart from Store keeps
        // it only when it is strictly smaller, so 100 bytes that pack to 100 are stored as they
        // are. A failed pack also falls back to storing.
        if (ZlibPack(packed.data(), &len, e.data.data(), e.data.size(), level) == kZlibOk &&
            (e.compression == PackCompression::Zlib || len < e.data.size())) {
            packed.resize(len);
            s.bytes = std::move(packed);
            s.compressed = kPackZlib;
            return s;
        }
    }
    s.bytes = e.data;
    return s;
}

void AppendRepairRecord(std::vector<uint8_t>& out, std::span<const uint8_t> stored) {
    // Block size, block count, one 16-bit CRC per block with the lowest byte first, then the
    // parity bytes.
    Put32(out, kRepairBlockSize);
    Put32(out, static_cast<uint32_t>(RepairBlockCount(stored.size())));
    for (size_t pos = 0; pos < stored.size(); pos += kRepairBlockSize) {
        // The last block may be short: two and a half blocks of data give three CRCs, the last one
        // over half a block.
        uint16_t crc = RepairBlockCrc(stored.subspan(pos, std::min<size_t>(kRepairBlockSize, stored.size() - pos)));
        out.push_back(static_cast<uint8_t>(crc));
        out.push_back(static_cast<uint8_t>(crc >> 8));
    }
    auto parity = ComputeRepairParity(stored);
    out.insert(out.end(), parity.begin(), parity.end());
}
}  // namespace

std::optional<BuiltPack> BuildPack(std::span<const PackInputEntry> entries, const PackWriteOptions& options,
                                   std::string* error) {
    BuiltPack pack;
    std::vector<uint8_t>& out = pack.bytes;
    // The header is zeroed to its full size first, then its fields are patched in by offset.
    out.assign(kPackHeaderSize, 0);
    std::copy(kPackMagic.begin(), kPackMagic.end(), out.begin());
    Set32(out, 4, options.version);
    Set32(out, 8, static_cast<uint32_t>(entries.size()));

    // Directory first, with the data fields filled in once the data is placed.
    std::vector<size_t> tailPos;
    for (const PackInputEntry& e : entries) {
        if (e.name.empty() || e.name.size() > kMaxPackNameLength) {
            Fail(error, "entry name empty or longer than 255 bytes: " + e.name);
            return std::nullopt;
        }
        // Sizes are stored in 32-bit fields, so larger entries are refused.
        if (e.data.size() > UINT32_MAX) {
            Fail(error, "entry too large: " + e.name);
            return std::nullopt;
        }
        // The directory position is recorded now; the data fields are filled in once the data is
        // placed.
        pack.layout.push_back({e.name, out.size(), 0, 0, 0});
        Put32(out, PackNameHash(e.name));
        out.push_back(EncodeNameLength(static_cast<uint8_t>(e.name.size())));
        for (char c : e.name) out.push_back(ScrambleNameByte(static_cast<uint8_t>(c)));
        // A format of 0 or more is written as given; a negative one is chosen from the name's
        // extension.
        out.push_back(static_cast<uint8_t>(e.format >= 0 ? e.format : GetFileTypeByExtension(e.name)));
        // Remembers where this entry's tail starts so the second loop can fill it in.
        tailPos.push_back(out.size());
        out.resize(out.size() + kDirEntryTailSize);
    }
    // Directory size in bytes, from kPackDirectoryOffset to the end of the last entry.
    Set32(out, 12, static_cast<uint32_t>(out.size() - kPackDirectoryOffset));

    for (size_t i = 0; i < entries.size(); ++i) {
        StoredEntry s = StoreEntry(entries[i], options.zlibLevel);
        // Tail layout: stored or zlib flag at 0, original size at 1, stored size at 5, 64-bit file
        // offset of the data at 9, MurmurHash2 of the stored bytes at 17.
        size_t t = tailPos[i];
        out[t] = s.compressed;
        Set32(out, t + 1, static_cast<uint32_t>(entries[i].data.size()));
        Set32(out, t + 5, static_cast<uint32_t>(s.bytes.size()));
        // Taken before the insert below, so it points at this entry's first stored byte.
        Set64(out, t + 9, out.size());
        Set32(out, t + 17, MurmurHash2(s.bytes.data(), s.bytes.size(), 0));
        pack.layout[i].dataOffset = out.size();
        pack.layout[i].storedSize = static_cast<uint32_t>(s.bytes.size());
        pack.layout[i].compressed = s.compressed;
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        // Without repair records a zero word takes the record's place, so each entry's data is
        // still followed by at least 32 bits.
        if (options.repairRecords)
            AppendRepairRecord(out, s.bytes);
        else
            Put32(out, 0);
    }
    return pack;
}

bool CollectFolderEntries(const fs::path& folder, std::vector<PackInputEntry>& out, std::string* error) {
    std::error_code ec;
    std::vector<fs::path> files;
    // increment(ec) reports errors instead of throwing; any error stops the walk and fails the
    // whole collection.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    if (ec) {
        Fail(error, "cannot list " + folder.string());
        return false;
    }
    // Sorted so the entry order is the same on every run, whatever order the file system lists the
    // files in.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::string rel = file.lexically_relative(folder).generic_string();
        // Names use backslashes: sub/a.txt becomes sub\a.txt.
        std::replace(rel.begin(), rel.end(), '/', '\\');
        std::optional<std::string> name = Utf8ToSjis(rel);
        if (!name) {
            Fail(error, "file name has no Shift-JIS form: " + rel);
            return false;
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reading to the end sets eof, so only a failure without eof counts as a read error.
        if (!in.good() && !in.eof()) {
            Fail(error, "cannot read " + file.string());
            return false;
        }
        // compression keeps its default here; PackFolder overwrites it.
        out.push_back({std::move(*name), std::move(data)});
    }
    return true;
}

bool WriteBytesToFile(const fs::path& path, std::span<const uint8_t> bytes) {
    fs::path temp = path;
    // Writes beside the target and then renames, so the target is replaced only after all the
    // bytes are written.
    temp += ".tmp";
    {
        // Closed at the end of this scope, before the rename.
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) return false;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

bool PackFolder(const fs::path& folder, const fs::path& packFile, const PackWriteOptions& options,
                PackCompression compression, std::string* error) {
    std::vector<PackInputEntry> entries;
    if (!CollectFolderEntries(folder, entries, error)) return false;
    // Every file of the folder gets the same compression mode.
    for (PackInputEntry& e : entries) e.compression = compression;
    std::optional<BuiltPack> pack = BuildPack(entries, options, error);
    if (!pack) return false;
    if (!WriteBytesToFile(packFile, pack->bytes)) {
        Fail(error, "cannot write " + packFile.string());
        return false;
    }
    return true;
}

bool DamagePackEntry(BuiltPack& pack, std::string_view name, uint64_t offsetInStored, uint8_t mask) {
    // Only the first entry with the name is changed.
    for (const PackEntryLayout& e : pack.layout) {
        if (e.name != name) continue;
        // An offset past the stored bytes changes nothing and returns false; a mask of 0x01 flips
        // the lowest bit, and 0x00 leaves the byte as it is.
        if (offsetInStored >= e.storedSize) return false;
        pack.bytes[e.dataOffset + offsetInStored] ^= mask;
        return true;
    }
    return false;
}
