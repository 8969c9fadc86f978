// Writes pack archives (.qkp) in the layout of core/pack_format.h: stored and zlib entries, repair
// records, and ways to damage a pack for tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/files/pack_format.h"

enum class PackCompression {
    Store,
    Zlib,
    Auto,  // zlib when it makes the entry smaller
};

struct PackInputEntry {
    std::string name;  // Shift-JIS game path with "\" separators, e.g. "qkbin\qkcfg.qkn"
    std::vector<uint8_t> data;
    PackCompression compression = PackCompression::Auto;
    int format = -1;  // -1: from the name's extension
};

struct PackWriteOptions {
    uint32_t version = kPackVersion;
    bool repairRecords = true;
    int zlibLevel = 9;
};

// Where one entry landed in the written pack.
struct PackEntryLayout {
    std::string name;
    uint64_t dirEntryOffset;  // of the entry's hash field
    uint64_t dataOffset;      // of its stored bytes
    uint32_t storedSize;
    uint8_t compressed;
};

struct BuiltPack {
    std::vector<uint8_t> bytes;
    std::vector<PackEntryLayout> layout;
};

// nullopt (with a reason in *error) when a name is empty or longer than 255 bytes, or data is too
// large for the format's 32-bit sizes.
std::optional<BuiltPack> BuildPack(std::span<const PackInputEntry> entries, const PackWriteOptions& options = {},
                                   std::string* error = nullptr);

// Every file below folder (recursively), named by its path relative to folder with "\" separators
// in Shift-JIS, in a stable order. false (with a reason) when a name has no Shift-JIS form or a
// file cannot be read.
bool CollectFolderEntries(const std::filesystem::path& folder, std::vector<PackInputEntry>& out,
                          std::string* error = nullptr);

// Packs a folder into a pack file (written whole, then renamed into place).
bool PackFolder(const std::filesystem::path& folder, const std::filesystem::path& packFile,
                const PackWriteOptions& options = {}, PackCompression compression = PackCompression::Auto,
                std::string* error = nullptr);

bool WriteBytesToFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Damage for tests: xor one byte of an entry's stored bytes with mask (the repair record stays as
// written, so one damaged block can be rebuilt). false when the entry or offset does not exist.
bool DamagePackEntry(BuiltPack& pack, std::string_view name, uint64_t offsetInStored, uint8_t mask = 0xFF);
