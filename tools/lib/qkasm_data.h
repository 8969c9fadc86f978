// The exact layer's byte notations: data items (".patch", ".file", "rec bytes") and raw expression
// tokens ("rec tokens").
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qkasm {

// Decimal (optionally negative, leading zeros decimal too) or 0x hexadecimal: a value of a signed
// 64-bit integer, whose bits 1 to 16 hex digits give.
bool ParseInteger(std::string_view text, int64_t& value);

// Whitespace-separated items; a quoted string or a bracketed group is one item.
bool SplitItems(std::string_view text, std::vector<std::string_view>& items, std::string& error);

// Data items: "ab" (two hex digits, or 0xab) one byte; u8: u16: u32: u64: i8: i16: i32: i64: f64:
// followed by a number that fits the type, little-endian; zeros:N; "text" its bytes (escapes as in strings).
bool ParseDataItems(std::string_view text, std::vector<uint8_t>& out, std::string& error);

// Expression tokens: B:n W:n I:n L:n F:x constants; M:"text" a literal; H:$n H:`n H:#n (and V, v)
// variable tokens with their prefix; a single character (+ ) R s ...) an opcode without payload;
// X[items] opcode X with the data items as payload; raw[items] bytes without token framing.
bool ParseTokenItems(std::string_view text, std::vector<uint8_t>& out, std::string& error);

}  // namespace qkasm
