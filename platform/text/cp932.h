// Shift-JIS (code page 932) <-> UTF-8 at the operating-system boundary: file names, window titles,
// message boxes, clipboard. Through iconv's "CP932" table, which maps 0x5C to "\", 0x8160 to U+FF5E
// and knows the NEC and IBM extensions. Safe to call from any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// nullopt when the input holds a byte sequence that is not CP932.
std::optional<std::string> SjisToUtf8(std::string_view sjis);
// nullopt when the input is not UTF-8 or holds a character CP932 lacks.
std::optional<std::string> Utf8ToSjis(std::string_view utf8);
// For text a person typed (an answer in a text box): each character CP932 lacks, and each byte that
// is not UTF-8, becomes "?", as the system's code-page conversion gives it.
std::string Utf8ToSjisLossy(std::string_view utf8);

// For text that is only shown (captions, logs): every byte that does not convert becomes "?".
std::string SjisToUtf8Lossy(std::string_view sjis);
