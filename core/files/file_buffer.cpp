/*
 * Helpers for file loading: byte buffers for file contents, and format codes found by matching a
 * name's extension against a fixed table without regard to case.
 */
#include "core/files/file_buffer.h"

#include <new>

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

struct ExtensionFormat {
    std::string_view extension;
    uint8_t format;
};
constexpr ExtensionFormat kExtensionFormats[] = {
    {".bmp", kFormatBmp}, {".png", kFormatPng}, {".jpg", kFormatJpg}, {".gif", kFormatGif},
    {".wav", kFormatWav}, {".ogg", kFormatOgg}, {".psd", kFormatPsd}, {".qkg", kFormatQkg},
    {".psb", kFormatPsb}, {".webp", kFormatWebp},
};
}  // namespace

std::unique_ptr<uint8_t[]> AllocFileBytes(uint64_t n) {
    // Refuses sizes a single allocation cannot hold, so an oversized 64-bit file size gives null
    // instead of a truncated size_t.
    if (n > static_cast<uint64_t>(PTRDIFF_MAX)) return nullptr;
    // At least one byte, so an empty file still has a data pointer.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n ? static_cast<size_t>(n) : 1]);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    if (suffix.size() > s.size()) return false;
    std::string_view tail = s.substr(s.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
        if (LowerAscii(tail[i]) != LowerAscii(suffix[i])) return false;
    return true;
}

// The first table entry that matches wins. For example, "CG\BG.PNG" ends with ".png" ignoring case
// and gives 2, while "bg.jpeg" matches nothing and gives 0.
uint8_t GetFileTypeByExtension(std::string_view name) {
    for (const ExtensionFormat& e : kExtensionFormats)
        if (EndsWithNoCase(name, e.extension)) return e.format;
    return kFormatUnknown;
}
