// Save file images: the one bounded reader of save files and memory slots, and the composer of the
// image a write leaves behind. The reader checks every field against the image and the limits of its
// kind before anything is allocated from it. A damaged record is refused alone: the records beside
// it stay loadable, and a rewrite keeps them.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "script/save/save_data.h"

// One record of an image.
struct SaveRecordView {
    uint32_t dno = 0;
    size_t offset = 0;  // of its DNO field
    uint8_t kind = 0;
    uint16_t variable = 0;
    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
    std::span<const uint8_t> block;   // header and packed bytes: what a DataBlock holds
    std::span<const uint8_t> packed;  // the packed bytes alone
};

enum class SaveReadResult {
    Ok,
    BadMagic,       // not "DOVE" (or shorter than the magic)
    BadFormat,      // not format 480
    Damaged,        // anything else that does not add up
    DnoOutOfRange,  // a record's DNO field is above 1024
};

struct SaveDataFile {
    uint32_t recordCount = 0;
    std::array<uint32_t, kDataBlockCount + 1> offsets{};  // by DNO; 0: no record
    std::vector<SaveRecordView> records;                  // the intact records, in file order
    uint32_t badDno = 0;                                  // with DnoOutOfRange
    // Some record the table names is damaged, the count disagrees with the table, or the records do
    // not fill the file from the table to its end: a rewrite would drop bytes.
    bool damaged = false;

    const SaveRecordView* Find(uint32_t dno) const;
};

// Reads and checks the header and the offset table alone: the magic, the format and a table of 1024
// entries. The record count is kept as read.
SaveReadResult ReadSaveFileTable(std::span<const uint8_t> image, SaveDataFile& out);

// The record of DNO dno, whose table entry is at (non-zero): it lies inside the image after the
// table, carries its own DNO, a known kind and sizes within its kind's limits (a list's members and
// the slot pack's 500 entries are walked and checked the same way). DnoOutOfRange, with that number
// in out.dno, when its DNO field is above 1024.
SaveReadResult ReadSaveRecord(std::span<const uint8_t> image, uint32_t dno, size_t at, SaveRecordView& out);

// The table and every record it names. Intact records go into records; a damaged one is left out
// and marks the image damaged. Not Ok when the header or table is refused, or a record's DNO field
// is above 1024 (DnoOutOfRange, with badDno).
SaveReadResult ReadSaveFileIndex(std::span<const uint8_t> image, SaveDataFile& out);

// A member of a variable list: a variable record without DNO field.
struct ListMemberView {
    uint16_t variable = 0;
    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
    std::span<const uint8_t> packed;
};
// The members of a list record's packed bytes; false when they do not tile it exactly or a member
// breaks the limits of a variable record.
bool ReadListMembers(std::span<const uint8_t> packed, std::vector<ListMemberView>& out);

// One slot of the slot pack.
struct SlotEntryView {
    uint32_t unpackedSize = 0;
    std::span<const uint8_t> packed;
};
using SlotPackView = std::array<SlotEntryView, kMemorySlotCount>;
// The 500 entries of the slot pack's packed bytes; false when they do not tile it exactly.
bool ReadSlotPack(std::span<const uint8_t> packed, SlotPackView& out);

// Unpacked sizes a kind's compressor can reach from a packed size, and the kind's own limit.
bool VariableSizesPlausible(uint32_t packedSize, uint32_t unpackedSize);
bool PictureSizesPlausible(uint32_t packedSize, uint32_t unpackedSize);
bool SlotSizesPlausible(uint32_t packedSize, uint32_t unpackedSize);

// Composes the image a write leaves: the old image's records in their order, each whose DNO has a
// built block replaced by that block, then the built blocks not yet written in DNO order (those
// from 1 to lastDno), with the count and every table entry pointing at its record's new place.
// Without an old index, a new image of the built blocks. False when the image would pass the 4 GiB
// that 32-bit offsets reach, or memory runs out.
bool ComposeSaveImage(const SaveDataFile* old, uint32_t lastDno, std::vector<uint8_t>& out);
