// Letter case and character width of Shift-JIS texts, as the variable command changes them. Every
// walk steps two bytes at a lead byte of the engine's lead-byte table and one byte otherwise.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// ASCII letters only; two-byte characters are copied as they are.
std::string AsciiUpperSjis(std::string_view s);
std::string AsciiLowerSjisText(std::string_view s);

// The code page's case mapping: ASCII letters and the double-byte letters that have a case (the
// full-width Latin, Greek and Cyrillic letters of code page 932).
std::string Cp932Upper(std::string_view s);
std::string Cp932Lower(std::string_view s);

// Widening: each single byte with a double-byte form (ASCII 0x20-0x7E by the classic JIS full-width
// table, and the half-width katakana 0xC7 and 0xC8, the only ones that are single bytes by the lead-byte
// table) becomes that form; two-byte characters and other bytes are copied. The result stops at the
// last whole character that fits maxBytes.
std::string WidenSjis(std::string_view s, size_t maxBytes);
// Narrowing: each double-byte character that is the full-width form of an ASCII character becomes
// that byte; everything else is copied.
std::string NarrowSjis(std::string_view s);
