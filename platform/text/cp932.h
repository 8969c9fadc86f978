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

// Host file and folder names (UTF-8 by convention, but any bytes) to Shift-JIS and back without
// loss, so that a folder whose name CP932 cannot spell can still be named by a script. Each
// character CP932 lacks or takes only one way (U+301C), each character of the private-use range
// that CP932's user-defined area maps to, a "\" (a game path's separator, but a legal character
// of a host name), and each byte that is not UTF-8 becomes a pair of user-defined-area characters
// (lead 0xF0..0xF9, trail 0x80..0xFC, so no byte of the pair is ASCII). Everything else converts
// as Utf8ToSjis does.
std::string HostNameToSjis(std::string_view hostName);
// The reverse: such pairs become the character or byte they stand for, the rest converts as
// SjisToUtf8 does; nullopt when that rest is not CP932. Two user-defined characters whose value
// HostNameToSjis never writes (ASCII, a character CP932 has) stay the characters they are.
std::optional<std::string> SjisToHostName(std::string_view sjis);

// For text that is only shown (captions, logs): pairs as above, and every other byte that does not
// convert becomes "?".
std::string SjisToUtf8Lossy(std::string_view sjis);
