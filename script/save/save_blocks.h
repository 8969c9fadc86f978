// Building data blocks: the size estimates, the payload serialisers, the compression of each kind
// into a block, the slot pack, and the unpacking of stored payloads.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "script/save/save_data.h"
#include "script/variable_access.h"

struct CgLayer;

// A variable as the save command names it: whole, or one element.
struct VariableSource {
    uint32_t var = kNoVariable;
    bool whole = false;
    int64_t element = 0;
};

enum class BuildResult {
    Ok,
    NoSource,        // the variable has no record: nothing to build
    NoMemory,        // the block or the work buffer could not be allocated
    TooLarge,        // a string element above 4096 bytes or element data above 40,000,000 bytes
    CompressFailed,  // the compressor failed
    BadNumber,       // a list member's number does not fit the record's 16-bit field
};

// Size estimates, with the 12 header bytes after the DNO.
uint64_t MeasureDataBlock(const VariableSource& source);
uint64_t MeasureDataBlock(const CgLayer& layer);

// The unpacked payloads. A single element is written with dimension count 0; a reserved string is
// read fresh.
BuildResult SerializeVariable(const VariableSource& source, std::vector<uint8_t>& out);
BuildResult SerializePicture(const CgLayer& layer, std::vector<uint8_t>& out);

// A whole block (record header and packed payload). On failure the block is left empty.
BuildResult BuildDataBlock(const VariableSource& source, std::vector<uint8_t>& block);
BuildResult BuildDataBlock(const CgLayer& layer, std::vector<uint8_t>& block);
// All variables of one type and scope, in number order, each as a whole variable.
BuildResult BuildListBlock(uint8_t type, uint8_t scope, std::vector<uint8_t>& block);
// The 500 memory slots, each packed at level 1.
BuildResult PackMemorySlots(std::vector<uint8_t>& block);

// Unpacks exactly out.size() bytes: Snp for variable records, zlib-style for pictures and slots.
// False when the data is damaged or unpacks to another length.
bool UnpackSnp(std::span<const uint8_t> packed, std::span<uint8_t> out);
bool UnpackZlib(std::span<const uint8_t> packed, std::span<uint8_t> out);
// A record's payload by its kind (zlib-style for pictures, Snp for the others). On failure shows
// "Uncompress Error." or "Snp Uncompress Error." and returns -1; 0 otherwise.
int DecompressRecord(uint8_t kind, std::span<const uint8_t> packed, std::span<uint8_t> out);
