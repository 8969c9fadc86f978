/*
 * Turns the assembler's written data and token lists into bytes. SplitItems first cuts the text
 * into items, keeping quoted strings and bracketed groups whole. ParseDataItems reads each item as
 * a quoted string, a type:value pair or a two-digit hex byte, while ParseTokenItems reads bare
 * opcodes, opcode[data] groups and opcode:value forms and frames them with AppendToken. Every
 * integer passes through ReadSigned, Fits and Bits, the same path ParseInteger uses.
 */
#include "tools/lib/qkasm_data.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "tools/lib/qkasm.h"
#include "tools/lib/qkasm_expression.h"
#include "tools/lib/qkasm_lexer.h"

namespace qkasm {
namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void AppendLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A number item as written: an optional minus, then the digits ReadNumber takes.
struct SignedNumber {
    uint64_t magnitude = 0;
    bool negative = false;
    bool hex = false;
};

// Strips one leading minus into the flag, so -0x10 is read as magnitude 16, hex, negative.
NumberRead ReadSigned(std::string_view text, SignedNumber& n) {
    n.negative = text.starts_with('-');
    if (n.negative) text.remove_prefix(1);
    return ReadNumber(text, n.magnitude, n.hex);
}

// Whether n is a value of an integer of that many bits. Hex digits give its bits, so that i8:0xFF
// is -1 as i64:0xFFFFFFFFFFFFFFFF is.
bool Fits(const SignedNumber& n, int bits, bool isSigned) {
    // Shifting by 64 would be undefined, so the full-width mask is written out directly.
    const uint64_t allBits = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    if (!isSigned) return !n.negative && n.magnitude <= allBits;
    const uint64_t highest = allBits >> 1;
    // A negative value may reach one past the largest positive one: for i8, highest is 0x7F, and
    // -128 has magnitude 128, so it passes.
    if (n.negative) return n.magnitude <= highest + 1;
    // Decimal stops at the signed limit while hex may fill every bit: i8:200 fails, but i8:0xC8
    // passes and stores the same byte.
    return n.magnitude <= (n.hex ? allBits : highest);
}

// Negates in unsigned arithmetic to get the two's complement pattern: -1 becomes all ones, and
// AppendLe keeps as many low bytes as the type needs.
uint64_t Bits(const SignedNumber& n) { return n.negative ? 0 - n.magnitude : n.magnitude; }

struct IntegerType {
    std::string_view name;
    int bits;
    bool isSigned;
};
constexpr IntegerType kIntegerTypes[] = {{"u8", 8, false},   {"i8", 8, true},   {"u16", 16, false}, {"i16", 16, true},
                                         {"u32", 32, false}, {"i32", 32, true}, {"u64", 64, false}, {"i64", 64, true}};

// Appends one typed value to out, or sets error and returns false; a type name that is not f64,
// zeros or one of the table's integer names fails at the end.
bool ParseTypedValue(std::string_view type, std::string_view value, std::vector<uint8_t>& out, std::string& error) {
    if (type == "f64") {
        double d = 0;
        const NumberRead read = ReadReal(value, d);
        if (read != NumberRead::kOk) {
            error = (read == NumberRead::kMalformed ? "bad real " : "f64 value out of range ") + std::string(value);
            return false;
        }
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        AppendLe(out, bits, 8);
        return true;
    }
    if (type == "zeros") {
        int64_t count = 0;
        // Counts run from 0 to 1 << 26 zero bytes, and a count of zero appends nothing.
        if (!ParseInteger(value, count) || count < 0 || count > (1 << 26)) {
            error = "bad zero count";
            return false;
        }
        out.insert(out.end(), static_cast<size_t>(count), 0);
        return true;
    }
    for (const IntegerType& t : kIntegerTypes) {
        if (type != t.name) continue;
        SignedNumber n;
        const NumberRead read = ReadSigned(value, n);
        if (read == NumberRead::kMalformed) {
            error = "bad number " + std::string(value);
            return false;
        }
        if (read == NumberRead::kOutOfRange || !Fits(n, t.bits, t.isSigned)) {
            error = std::string(type) + " value out of range " + std::string(value);
            return false;
        }
        AppendLe(out, Bits(n), t.bits / 8);
        return true;
    }
    error = "unknown item type " + std::string(type);
    return false;
}

// Builds a three-byte payload of the sigil character and the number as 16 bits, low byte first:
// V:$300 gives opcode V with payload $, 2C, 01.
bool ParseVarToken(char opcode, std::string_view value, std::vector<uint8_t>& out, std::string& error) {
    if (value.size() < 2 || (value[0] != '$' && value[0] != '`' && value[0] != '#')) {
        error = "variable token needs $n, `n or #n";
        return false;
    }
    int64_t number = 0;
    if (!ParseInteger(value.substr(1), number) || number < 0 || number > 0xFFFF) {
        error = "bad variable number in token";
        return false;
    }
    const uint8_t payload[] = {static_cast<uint8_t>(value[0]), static_cast<uint8_t>(number),
                               static_cast<uint8_t>(number >> 8)};
    AppendToken(out, static_cast<uint8_t>(opcode), payload);
    return true;
}

bool ParseConstantToken(char opcode, std::string_view value, std::vector<uint8_t>& out, std::string& error) {
    std::vector<uint8_t> payload;
    const char* type = opcode == 'B' ? "i8" : opcode == 'W' ? "i16" : opcode == 'I' ? "i32" : opcode == 'L' ? "i64" : "f64";
    if (!ParseTypedValue(type, value, payload, error)) return false;
    AppendToken(out, static_cast<uint8_t>(opcode), payload);
    return true;
}
}  // namespace

// Accepts the full i64 range with hex read as bits, so 0xFFFFFFFFFFFFFFFF yields -1.
bool ParseInteger(std::string_view text, int64_t& value) {
    SignedNumber n;
    if (ReadSigned(text, n) != NumberRead::kOk || !Fits(n, 64, true)) return false;
    value = static_cast<int64_t>(Bits(n));
    return true;
}

// Items are runs of non-space text, but spaces inside brackets don't end one, so X[01 02] "a b"
// gives two items; no item is ever empty.
bool SplitItems(std::string_view text, std::vector<std::string_view>& items, std::string& error) {
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const size_t start = i;
        int depth = 0;
        while (i < text.size() && (depth > 0 || !std::isspace(static_cast<unsigned char>(text[i])))) {
            // ReadQuoted moves i past the whole string, so spaces and brackets inside quotes
            // neither split the item nor change the depth.
            if (text[i] == '"') {
                std::string ignored;
                if (!ReadQuoted(text, i, ignored)) {
                    error = "string without its closing quote";
                    return false;
                }
                continue;
            }
            if (text[i] == '[') ++depth;
            if (text[i] == ']' && depth > 0) --depth;
            ++i;
        }
        if (depth > 0) {
            error = "\"[\" without \"]\"";
            return false;
        }
        items.push_back(text.substr(start, i - start));
    }
    return true;
}

bool ParseDataItems(std::string_view text, std::vector<uint8_t>& out, std::string& error) {
    std::vector<std::string_view> items;
    if (!SplitItems(text, items, error)) return false;
    for (std::string_view item : items) {
        // A string item must be one quoted string with nothing after it, so "ab"cd is refused.
        if (item[0] == '"') {
            std::string bytes;
            size_t pos = 0;
            if (!ReadQuoted(item, pos, bytes) || pos != item.size()) {
                error = "bad string item";
                return false;
            }
            out.insert(out.end(), bytes.begin(), bytes.end());
            continue;
        }
        const size_t colon = item.find(':');
        if (colon != std::string_view::npos) {
            if (!ParseTypedValue(item.substr(0, colon), item.substr(colon + 1), out, error)) return false;
            continue;
        }
        std::string_view hex = item;
        // Takes 41 and 0x41 as the same byte; any other length, such as 4 or 041, is refused.
        if (hex.size() == 4 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
        if (hex.size() != 2 || !IsHexDigit(hex[0]) || !IsHexDigit(hex[1])) {
            error = "bad data item \"" + std::string(item) + "\" (a byte is two hex digits)";
            return false;
        }
        out.push_back(static_cast<uint8_t>(std::strtoul(std::string(hex).c_str(), nullptr, 16)));
    }
    return true;
}

bool ParseTokenItems(std::string_view text, std::vector<uint8_t>& out, std::string& error) {
    std::vector<std::string_view> items;
    if (!SplitItems(text, items, error)) return false;
    for (std::string_view item : items) {
        const size_t bracket = item.find('[');
        // An item with a [ that ends in ] splits into a head and a payload parsed as data items.
        if (bracket != std::string_view::npos && item.back() == ']') {
            std::vector<uint8_t> payload;
            if (!ParseDataItems(item.substr(bracket + 1, item.size() - bracket - 2), payload, error)) return false;
            const std::string_view head = item.substr(0, bracket);
            // raw appends the payload bytes with no token framing, and a one-letter head makes a
            // token, so X[01 u16:5] gives opcode X with payload 01 05 00.
            if (head == "raw") out.insert(out.end(), payload.begin(), payload.end());
            else if (head.size() == 1) {
                if (payload.size() > 0xFFFF) {
                    error = "token payload too long";
                    return false;
                }
                AppendToken(out, static_cast<uint8_t>(head[0]), payload);
            } else {
                error = "bad token \"" + std::string(item) + "\"";
                return false;
            }
            continue;
        }
        // A lone character is a token with an empty payload.
        if (item.size() == 1) {
            AppendToken(out, static_cast<uint8_t>(item[0]), {});
            continue;
        }
        // The opcode:value form needs at least one character after the colon, so value[0] below is
        // in range.
        if (item.size() > 2 && item[1] == ':') {
            const char opcode = item[0];
            const std::string_view value = item.substr(2);
            bool ok = false;
            if (opcode == 'B' || opcode == 'W' || opcode == 'I' || opcode == 'L' || opcode == 'F') {
                ok = ParseConstantToken(opcode, value, out, error);
            } else if (opcode == 'H' || opcode == 'V' || opcode == 'v') {
                ok = ParseVarToken(opcode, value, out, error);
            } else if (opcode == 'M') {
                std::string literal;
                size_t pos = 0;
                ok = value[0] == '"' && ReadQuoted(value, pos, literal) && pos == value.size() &&
                     AppendStringLiteral(out, literal, error);
                // A message already set by a failing AppendStringLiteral is kept; an empty one
                // gets the generic quoting message.
                if (!ok && error.empty()) error = "M token needs a quoted text";
            } else {
                error = "bad token \"" + std::string(item) + "\"";
            }
            if (!ok) return false;
            continue;
        }
        error = "bad token \"" + std::string(item) + "\"";
        return false;
    }
    return true;
}

}  // namespace qkasm
