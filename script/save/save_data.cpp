/*
 * Defines the data blocks and memory slots and empties them; swapping with a fresh vector drops
 * the capacity as well as the size, so a freed entry holds no memory.
 */
#include "script/save/save_data.h"

std::array<DataBlock, kDataBlockCount> g_DataBlocks;
std::array<MemorySaveSlot, kMemorySlotCount> g_MemorySlots;

int FreeDataBlocks(int n) {
    if (n == -1) {
        for (DataBlock& b : g_DataBlocks) std::vector<uint8_t>().swap(b.bytes);
    } else if (n >= 0 && static_cast<uint32_t>(n) < kDataBlockCount) {
        std::vector<uint8_t>().swap(g_DataBlocks[n].bytes);
    }
    return 0;
}

void ClearMemorySlots() {
    for (MemorySaveSlot& s : g_MemorySlots) {
        std::vector<uint8_t>().swap(s.data);
        s.readPosition = 0;
    }
}
