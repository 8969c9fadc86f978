// Shift-JIS (code page 932) character walking. One fixed table decides which bytes start a
// two-byte character: 0x81..0x9F, 0xA1..0xC6 and 0xC9..0xFC.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern const std::array<uint8_t, 256> LeadByteTable;

inline bool IsLeadByte(uint8_t b) { return LeadByteTable[b] != 0; }

// Length in bytes of the character at s[pos] (1 or 2; 1 when a lead byte is the last byte).
inline size_t CharLength(std::string_view s, size_t pos) {
    return (IsLeadByte(static_cast<uint8_t>(s[pos])) && pos + 1 < s.size()) ? 2 : 1;
}

// Largest length <= maxBytes that does not cut a two-byte character.
size_t CutAtCharBoundary(std::string_view s, size_t maxBytes);

// Where the last path component starts: just past the last "\" or "/" that is a character of its
// own (in Shift-JIS a "\" byte is also the second byte of 表, 十, ソ, 能 and many more); 0 without one.
size_t FileNameStart(std::string_view path);

// True when the last character is a "\" or "/" of its own.
inline bool EndsWithSeparator(std::string_view path) { return !path.empty() && FileNameStart(path) == path.size(); }

// Closes a folder path with "\" unless it already ends with a separator (the empty path becomes "\").
inline void CloseWithSeparator(std::string& path) {
    if (!EndsWithSeparator(path)) path.push_back('\\');
}

// ASCII letters lower-cased; second bytes of two-byte characters left alone.
std::string AsciiLowerSjis(std::string_view s);

// Compare without regard to ASCII case, walking characters (second bytes compare exactly).
int CompareNoCaseSjis(std::string_view a, std::string_view b);
inline bool EqualNoCaseSjis(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNoCaseSjis(a, b) == 0;
}
