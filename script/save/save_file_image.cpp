/*
 * Parses save images and composes new ones. ReadSaveFileIndex reads the header and table through
 * ReadSaveFileTable, then checks each named record with ReadSaveRecord, which hands the slot pack
 * to ReadSlotPack, list records to ReadListMembers and size checks to the plausibility functions.
 * Intact records collect in file order, and anything out of place marks the index damaged.
 * ComposeSaveImage takes such an index and the built blocks in g_DataBlocks and lays out a new
 * image, filling the header and offset table last. The views point into the image they were read
 * from, so it must outlive them.
 */
#include "script/save/save_file_image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/base/byte_reader.h"

namespace {
// The most a packed byte can unpack to: deflate reaches 1032:1; Snappy's densest copy turns three
// bytes into 64, so 22:1 holds with its length prefix.
constexpr uint64_t kDeflateRatio = 1032;
// The variable-record bound: a 10-byte packed payload passes with up to 220 unpacked bytes, while
// pictures and slot entries use the deflate ratio.
constexpr uint64_t kSnappyRatio = 22;
// Type, dimension count, eight sizes and the byte size around the element data.
constexpr uint64_t kMaxVariablePayload = 4 + 4 + 4 * 8 + 4 + uint64_t{kMaxVariableDataBytes};
// The two size fields, the layer record and 4 bytes per pixel of an 8192 by 8192 picture
// (268,435,456 bytes), 268,437,144 in all.
constexpr uint64_t kMaxPicturePayload = 8 + uint64_t{kLayerRecordBytes} + 4ull * 8192 * 8192;
// The second header byte of every record and list member; any other value marks it damaged.
constexpr uint8_t kRecordMarker = 1;

// The 12-byte header in file order: 1 + 1 + 2 + 4 + 4 bytes.
struct RecordHeader {
    uint8_t kind = 0;
    uint8_t marker = 0;
    uint16_t variable = 0;
    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
};

// Short-circuits, so a header cut off by the end of the bytes fails at its first missing field.
bool ReadHeader(ByteReader& r, RecordHeader& h) {
    return r.u8(h.kind) && r.u8(h.marker) && r.u16(h.variable) && r.u32(h.packedSize) && r.u32(h.unpackedSize);
}

// Writes byte by byte, so the result is little-endian on any host; 1024 becomes 00 04 00 00.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

}  // namespace

SaveReadResult ReadSaveRecord(std::span<const uint8_t> image, uint32_t dno, size_t offset, SaveRecordView& out) {
    ByteReader r(image);
    uint32_t field = 0;
    RecordHeader h;
    // An offset below 4112 would point into the header or table; seek and u32 fail when the DNO
    // field runs past the image.
    if (offset < kRecordsStart || !r.seek(offset) || !r.u32(field)) return SaveReadResult::Damaged;
    // Tested before the match with dno, so a number above 1024 is reported with its value rather
    // than as plain damage; 1024 itself passes here.
    if (field > kDataBlockCount) {
        out.dno = field;
        return SaveReadResult::DnoOutOfRange;
    }
    // The block starts after the DNO field, matching what a DataBlock holds.
    const size_t blockStart = r.pos();
    if (field != dno || !ReadHeader(r, h) || h.marker != kRecordMarker) return SaveReadResult::Damaged;
    std::span<const uint8_t> packed;
    // A packedSize that runs past the end of the image marks the record damaged.
    if (!r.span(h.packedSize, packed)) return SaveReadResult::Damaged;
    out.dno = dno;
    out.offset = offset;
    out.kind = h.kind;
    out.variable = h.variable;
    out.packedSize = h.packedSize;
    out.unpackedSize = h.unpackedSize;
    // Cannot run past the image: the header and the packed span were both just read from
    // blockStart on.
    out.block = image.subspan(blockStart, kRecordHeaderBytes + h.packedSize);
    out.packed = packed;

    bool ok = false;
    // DNO 1024 must be a variable-kind slot pack whose 500 entries tile its packed bytes; its
    // sizes are not held to the variable limits.
    if (dno == kSlotPackDno) {
        SlotPackView slots;
        ok = h.kind == kRecordVariable && ReadSlotPack(packed, slots);
    } else if (h.kind == kRecordVariable) {
        ok = VariableSizesPlausible(h.packedSize, h.unpackedSize);
    } else if (h.kind == kRecordPicture) {
        ok = PictureSizesPlausible(h.packedSize, h.unpackedSize);
    } else if (h.kind == kRecordList) {
        std::vector<ListMemberView> members;
        // The members vector grows with the member count, so a failed allocation is taken as
        // damage instead of escaping.
        try {
            ok = ReadListMembers(packed, members);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    // An unknown kind leaves ok false, so the record counts as damaged.
    return ok ? SaveReadResult::Ok : SaveReadResult::Damaged;
}

// Zero packed bytes are refused; packedSize 100 allows at most 2200 unpacked bytes, never more
// than the payload bound.
bool VariableSizesPlausible(uint32_t packedSize, uint32_t unpackedSize) {
    return packedSize > 0 && unpackedSize <= kMaxVariablePayload && unpackedSize <= kSnappyRatio * packedSize;
}

bool PictureSizesPlausible(uint32_t packedSize, uint32_t unpackedSize) {
    return packedSize > 0 && unpackedSize <= kMaxPicturePayload && unpackedSize <= kDeflateRatio * packedSize;
}

// An empty slot must have no packed bytes; a filled one has only the ratio bound, no limit of its
// own.
bool SlotSizesPlausible(uint32_t packedSize, uint32_t unpackedSize) {
    if (unpackedSize == 0) return packedSize == 0;
    return packedSize > 0 && unpackedSize <= kDeflateRatio * packedSize;
}

// The table check comes first; a DNO the table names whose record was refused as damaged is not in
// records, so the linear scan also yields null.
const SaveRecordView* SaveDataFile::Find(uint32_t dno) const {
    if (dno < 1 || dno > kDataBlockCount || offsets[dno] == 0) return nullptr;
    for (const SaveRecordView& r : records)
        if (r.dno == dno) return &r;
    return nullptr;
}

// Members carry no count: the loop ends only when the bytes are used up exactly, and a header or
// span cut short fails.
bool ReadListMembers(std::span<const uint8_t> packed, std::vector<ListMemberView>& out) {
    out.clear();
    ByteReader r(packed);
    while (!r.atEnd()) {
        RecordHeader h;
        ListMemberView m;
        if (!ReadHeader(r, h) || h.kind != kRecordVariable || h.marker != kRecordMarker) return false;
        if (!VariableSizesPlausible(h.packedSize, h.unpackedSize) || !r.span(h.packedSize, m.packed)) return false;
        m.variable = h.variable;
        m.packedSize = h.packedSize;
        m.unpackedSize = h.unpackedSize;
        out.push_back(m);
    }
    return true;
}

// Reads exactly 500 entries, each an unpacked size, a packed size and the packed bytes, then
// demands the bytes be used up.
bool ReadSlotPack(std::span<const uint8_t> packed, SlotPackView& out) {
    ByteReader r(packed);
    for (SlotEntryView& slot : out) {
        uint32_t packedSize = 0;
        if (!r.u32(slot.unpackedSize) || !r.u32(packedSize)) return false;
        if (!SlotSizesPlausible(packedSize, slot.unpackedSize) || !r.span(packedSize, slot.packed)) return false;
    }
    return r.atEnd();
}

// Resets out first so nothing from an earlier index survives a refused image; entry 0 of offsets
// is never read from the file.
SaveReadResult ReadSaveFileTable(std::span<const uint8_t> image, SaveDataFile& out) {
    out = SaveDataFile{};
    ByteReader r(image);
    uint8_t magic[4];
    uint32_t format = 0, tableSize = 0;
    // An image too short to hold the magic also counts as BadMagic.
    if (!r.copy(magic, 4) || std::memcmp(magic, kSaveMagic, 4) != 0) return SaveReadResult::BadMagic;
    if (!r.u32(format) || format != kSaveFormatNumber) return SaveReadResult::BadFormat;
    if (!r.u32(out.recordCount) || !r.u32(tableSize) || tableSize != kOffsetTableEntries) return SaveReadResult::Damaged;
    for (uint32_t dno = 1; dno <= kDataBlockCount; ++dno)
        if (!r.u32(out.offsets[dno])) return SaveReadResult::Damaged;
    return SaveReadResult::Ok;
}

SaveReadResult ReadSaveFileIndex(std::span<const uint8_t> image, SaveDataFile& out) {
    const SaveReadResult table = ReadSaveFileTable(image, out);
    if (table != SaveReadResult::Ok) return table;
    // Counts the non-zero table entries, compared with the stored record count below.
    uint32_t used = 0;
    try {
        for (uint32_t dno = 1; dno <= kDataBlockCount; ++dno) {
            if (out.offsets[dno] == 0) continue;
            ++used;
            SaveRecordView v;
            const SaveReadResult result = ReadSaveRecord(image, dno, out.offsets[dno], v);
            // A DNO above 1024 refuses the whole image, unlike other damage, which drops only its
            // record.
            if (result == SaveReadResult::DnoOutOfRange) {
                out.badDno = v.dno;
                return result;
            }
            if (result == SaveReadResult::Ok)
                out.records.push_back(v);
            else
                out.damaged = true;
        }
    } catch (const std::bad_alloc&) {
        return SaveReadResult::Damaged;
    }
    // Records were gathered in DNO order; sorting by offset gives file order, which the walk below
    // and ComposeSaveImage rely on.
    std::sort(out.records.begin(), out.records.end(),
              [](const SaveRecordView& a, const SaveRecordView& b) { return a.offset < b.offset; });
    // Records written by this program follow one another from the table to the end of the file.
    size_t next = kRecordsStart;
    // A first record at 4112 with a 20-byte block ends at 4112 + 4 + 20 = 4136, where the next
    // must begin; a gap or overlap marks damage.
    for (const SaveRecordView& rec : out.records) {
        if (rec.offset != next) out.damaged = true;
        next = rec.offset + kDnoFieldBytes + rec.block.size();
    }
    // Trailing bytes after the last record also mark damage; with no records next stays 4112, so
    // the image must be the header and table alone.
    if (next != image.size() || used != out.recordCount) out.damaged = true;
    return SaveReadResult::Ok;
}

// Two passes over the same records and blocks: the first adds up the size, the second copies.
bool ComposeSaveImage(const SaveDataFile* old, uint32_t lastDno, std::vector<uint8_t>& out) {
    lastDno = std::min(lastDno, kDataBlockCount);
    std::array<bool, kDataBlockCount + 1> done{};
    std::array<uint32_t, kDataBlockCount + 1> table{};
    uint32_t count = 0;
    try {
        // Room first, so the copies below never reallocate.
        uint64_t total = kRecordsStart;
        if (old)
            for (const SaveRecordView& r : old->records) {
                const DataBlock& built = BlockOf(r.dno);
                // An old record whose DNO has a built block counts at the built size, since that
                // block replaces it.
                total += kDnoFieldBytes + (built.bytes.empty() ? r.block.size() : built.bytes.size());
            }
        for (uint32_t dno = 1; dno <= lastDno; ++dno)
            if (!BlockOf(dno).bytes.empty() && !(old && old->offsets[dno] != 0))
                total += kDnoFieldBytes + BlockOf(dno).bytes.size();
        // Offsets are 32-bit, so a larger image could not be addressed; it is refused before
        // anything is allocated.
        if (total > std::numeric_limits<uint32_t>::max()) return false;
        out.clear();
        out.reserve(static_cast<size_t>(total));
        // Zeroes the header and table room; they are filled after the records, once every offset
        // is known.
        out.resize(kRecordsStart, 0);

        auto put = [&](uint32_t dno, std::span<const uint8_t> block) {
            // The table points at the DNO field, where ReadSaveRecord starts.
            table[dno] = static_cast<uint32_t>(out.size());
            PutLe32(out, dno);
            out.insert(out.end(), block.begin(), block.end());
            done[dno] = true;
            ++count;
        };
        // Old records keep their file order, each taking its DNO's built block when there is one.
        if (old)
            for (const SaveRecordView& r : old->records) {
                const DataBlock& built = BlockOf(r.dno);
                put(r.dno, built.bytes.empty() ? r.block : std::span<const uint8_t>(built.bytes));
            }
        // Then the built blocks not yet written, in DNO order; blocks above lastDno are left out.
        for (uint32_t dno = 1; dno <= lastDno; ++dno)
            if (!done[dno] && !BlockOf(dno).bytes.empty()) put(dno, BlockOf(dno).bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(out.data(), kSaveMagic, 4);
    StoreLe32(out.data() + 4, kSaveFormatNumber);
    // The number of records written, which ReadSaveFileIndex compares with the non-zero table
    // entries.
    StoreLe32(out.data() + 8, count);
    StoreLe32(out.data() + 12, kOffsetTableEntries);
    // Entries of DNOs not written stay 0, meaning no record.
    for (uint32_t dno = 1; dno <= kDataBlockCount; ++dno) StoreLe32(out.data() + OffsetEntryPosition(dno), table[dno]);
    return true;
}
