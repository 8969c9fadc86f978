// The record every file load fills, and the format codes that travel with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// Where a located file lives.
enum FileSource : uint8_t {
    kSourceNone = 0,
    kSourceDisk = 1,
    kSourcePack = 2,
    kSourceCompiler = 3,  // a compiler memory file
    kSourceCache = 4,     // the pre-load cache (pictures, not bytes)
};

// Format codes by extension; a pack entry carries its own code.
enum FileFormat : uint8_t {
    kFormatUnknown = 0,
    kFormatBmp = 1,
    kFormatPng = 2,
    kFormatJpg = 3,
    kFormatGif = 4,
    kFormatWav = 5,
    kFormatOgg = 6,
    kFormatPsd = 7,
    kFormatQkg = 8,
    kFormatPsb = 9,
    kFormatWebp = 10,
};

// One located and loaded file. The caller owns it; a failed load leaves it empty.
struct FileBuffer {
    int64_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    uint8_t source = kSourceNone;
    uint8_t format = kFormatUnknown;
    int32_t packEntry = 0;      // catalogue index (source 2)
    int32_t packNumber = 0;     // which pack (source 2)
    uint64_t entryPosition = 0; // in the pack directory, just after the entry's format byte (source 2)
    int32_t compilerFile = 0;   // index in the compiler memory files (source 3)
    int32_t cacheCategory = 0;  // pre-load cache category (source 4)
    int32_t cacheSlot = 0;      // pre-load cache slot (source 4)

    std::span<const uint8_t> bytes() const {
        return {data.get(), data ? static_cast<size_t>(size) : 0};
    }
    // Drops the data (the location stays).
    void FreeData() {
        data.reset();
        size = 0;
    }
};

// Allocates n uninitialised bytes; null when there is no memory for them.
std::unique_ptr<uint8_t[]> AllocFileBytes(uint64_t n);

// Format code of a name by its extension, compared without regard to case; 0 when unknown.
uint8_t GetFileTypeByExtension(std::string_view name);
// Whether s ends with suffix, ASCII letters compared without case.
bool EndsWithNoCase(std::string_view s, std::string_view suffix);
