/*
 * Byte-string helpers for text in which a byte marked in LeadByteTable opens a multi-byte
 * character. Each helper advances by CharLength, so it never splits such a character or reads into
 * one. Only single-byte ASCII letters are lowered or compared without case.
 */
#include "core/base/lead_byte.h"

namespace {
constexpr std::array<uint8_t, 256> MakeLeadByteTable() {
    std::array<uint8_t, 256> t{};
    for (int b = 0x81; b <= 0x9F; ++b) t[b] = 1;
    for (int b = 0xA1; b <= 0xC6; ++b) t[b] = 1;
    for (int b = 0xC9; b <= 0xFC; ++b) t[b] = 1;
    return t;
}
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

const std::array<uint8_t, 256> LeadByteTable = MakeLeadByteTable();

size_t CutAtCharBoundary(std::string_view s, size_t maxBytes) {
    size_t pos = 0;
    while (pos < s.size()) {
        size_t n = CharLength(s, pos);
        // Stops before any character that would cross maxBytes. With a 2-byte character at bytes
        // 4–5 and maxBytes 5, the result is 4.
        if (pos + n > maxBytes) break;
        pos += n;
    }
    return pos;
}

size_t FileNameStart(std::string_view path) {
    size_t start = 0;
    // A byte inside a multi-byte character is stepped over, so only real separators move start.
    // With no separator the result is 0, and a trailing separator gives path.size().
    for (size_t i = 0; i < path.size(); i += CharLength(path, i))
        if (path[i] == '\\' || path[i] == '/') start = i + 1;
    return start;
}

std::string AsciiLowerSjis(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size();) {
        size_t n = CharLength(out, i);
        if (n == 1) out[i] = LowerAscii(out[i]);
        i += n;
    }
    return out;
}

int CompareNoCaseSjis(std::string_view a, std::string_view b) {
    size_t i = 0;
    while (i < a.size() && i < b.size()) {
        size_t n = CharLength(a, i);
        for (size_t k = 0; k < n && i + k < b.size(); ++k) {
            // The character length comes from a only, and b's bytes are compared at the same
            // offsets. Only a single-byte character is lowered before comparing.
            unsigned char ca = static_cast<unsigned char>(k == 0 && n == 1 ? LowerAscii(a[i]) : a[i + k]);
            unsigned char cb = static_cast<unsigned char>(k == 0 && n == 1 ? LowerAscii(b[i]) : b[i + k]);
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        i += n;
    }
    // When the strings are equal up to the shorter length, the shorter one sorts first, so "ab"
    // sorts before "ABC" and "ab" against "AB" gives 0.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}
