// Save data in memory: the 1024 numbered data blocks that scripts build before a write, and the 500
// memory save slots, each holding the image of a save file. Both belong to the thread that runs the
// script tasks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// ---- The save file and its records (all numbers little-endian) ----
constexpr uint8_t kSaveMagic[4] = {'D', 'O', 'V', 'E'};
constexpr uint32_t kSaveFormatNumber = 480;
constexpr uint32_t kOffsetTableEntries = 1024;  // one per DNO
constexpr size_t kSaveHeaderBytes = 16;         // magic, format, record count, table size
constexpr size_t kRecordsStart = kSaveHeaderBytes + 4 * kOffsetTableEntries;  // 4112
// The offset of DNO k is stored at 12 + 4k: the table field itself sits at 12 and entry 0 is unused.
constexpr size_t OffsetEntryPosition(uint32_t dno) { return 12 + 4 * static_cast<size_t>(dno); }

// A record is its DNO and a 12-byte header: kind, 1, the variable number, packed and unpacked size.
constexpr size_t kRecordHeaderBytes = 12;
constexpr size_t kDnoFieldBytes = 4;

enum RecordKind : uint8_t {
    kRecordVariable = 0,  // also the slot pack of DNO 1024
    kRecordPicture = 1,
    kRecordList = 2,
};

constexpr uint32_t kDataBlockCount = 1024;  // DNO 1 to 1024
constexpr uint32_t kSlotPackDno = 1024;     // the packed memory slots, and nothing else
constexpr uint32_t kLastSlotDno = 1023;     // slots hold DNO 1 to 1023
constexpr int kMemorySlotCount = 500;
constexpr int64_t kPackAllSlots = 99999;    // the save command's slot value that packs the slots
constexpr size_t kMinSlotBytes = 51200;

// Limits of the payloads the loader accepts (and the saver refuses to exceed).
constexpr uint32_t kMaxVariableDataBytes = 40000000;  // element data of one variable record
constexpr size_t kMaxStoredStringBytes = 4096;        // one string element
constexpr uint32_t kLayerRecordBytes = 1680;          // the picture payload's layer record
constexpr size_t kLayerRecordWidthAt = 136;
constexpr size_t kLayerRecordHeightAt = 140;

// One built block: a record without its DNO field. Empty when the DNO holds nothing.
struct DataBlock {
    std::vector<uint8_t> bytes;
};

// A memory slot: the image of a save file. data.size() is the write position (0: never written).
struct MemorySaveSlot {
    std::vector<uint8_t> data;
    size_t readPosition = 0;
};

extern std::array<DataBlock, kDataBlockCount> g_DataBlocks;  // [k] holds DNO k + 1
extern std::array<MemorySaveSlot, kMemorySlotCount> g_MemorySlots;

// Frees the block at index n (DNO n + 1), or every block when n is -1. Always 0.
int FreeDataBlocks(int n);
// Empties every memory slot (start-up).
void ClearMemorySlots();

inline DataBlock& BlockOf(uint32_t dno) { return g_DataBlocks[dno - 1]; }
