/*
 * Turns one source line into tokens, holding one token ahead in current_ that advance() replaces.
 * Numbers go through ReadNumber or ReadReal, which classify a result as fine, malformed or out of
 * range. Quoted strings go through ReadQuoted, which handles escapes and can keep two-byte
 * characters whole. StripComment uses the same string scanning, so a ";" or "//" inside quotes
 * does not cut the line.
 */
#include "tools/lib/qkasm_lexer.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/base/lead_byte.h"

namespace qkasm {
namespace {
// These are checked before the assignment operators, so "==" and "<=" are never split into "=" and
// "=" or "<" and "=".
constexpr std::string_view kTwoCharPuncts[] = {"==", "!=", "<=", ">=", "&&", "||"};
// An assign token's position in this table becomes its intValue: "=" is 0 and "^=" is 8.
constexpr std::string_view kAssignOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
// The engine's text conversion takes a lower-case x only; "0X1F" is malformed there.
constexpr std::string_view kHexPrefix = "0x";
// Sixteen hex digits make 64 bits, so "0x" followed by 17 digits is out of range even when they
// start with zeros.
constexpr size_t kMaxHexDigits = 16;

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// An empty digit string or a stray character is malformed. For example, "0X1F" does not start with
// the lower-case prefix, so it is read in base 10, stops at "X" and is malformed. A value too big
// for 64 bits is out of range.
NumberRead ReadNumber(std::string_view text, uint64_t& value, bool& hex) {
    hex = text.starts_with(kHexPrefix);
    if (hex) text.remove_prefix(kHexPrefix.size());
    const char* last = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), last, value, hex ? 16 : 10);
    if (status == std::errc::invalid_argument || stop != last) return NumberRead::kMalformed;
    if (status == std::errc::result_out_of_range || (hex && text.size() > kMaxHexDigits))
        return NumberRead::kOutOfRange;
    return NumberRead::kOk;
}

// The copy gives strtod the NUL-terminated string it needs. Any characters left after the number
// make the text malformed.
NumberRead ReadReal(std::string_view text, double& value) {
    const std::string copy(text);
    char* stop = nullptr;
    errno = 0;
    value = std::strtod(copy.c_str(), &stop);
    if (copy.empty() || *stop != '\0') return NumberRead::kMalformed;
    // Only an overflow gives infinity with ERANGE; a written "inf" is taken as it stands.
    if (errno == ERANGE && std::isinf(value)) return NumberRead::kOutOfRange;
    return NumberRead::kOk;
}

// pos must point at the opening quote, and on success it ends just past the closing quote. It
// returns false when the line ends first. A backslash as the last character of the line is kept as
// it is.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out, bool shiftJis) {
    out.clear();
    size_t i = pos + 1;
    while (i < line.size()) {
        const char c = line[i];
        if (shiftJis && IsLeadByte(static_cast<uint8_t>(c)) && i + 1 < line.size()) {
            out += line.substr(i, 2);
            i += 2;
            continue;
        }
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < line.size()) {
            const char e = line[i + 1];
            // A two-byte character is escaped whole: its second byte may be a quote or a backslash.
            if (shiftJis && IsLeadByte(static_cast<uint8_t>(e)) && i + 2 < line.size()) {
                out += line.substr(i + 1, 2);
                i += 3;
                continue;
            }
            i += 2;
            if (e == 'n') out += '\n';
            else if (e == 't') out += '\t';
            else if (e == 'x' && i + 1 < line.size() && HexValue(line[i]) >= 0 && HexValue(line[i + 1]) >= 0) {
                out += static_cast<char>(HexValue(line[i]) * 16 + HexValue(line[i + 1]));
                i += 2;
            } else out += e;
            continue;
        }
        out += c;
        ++i;
    }
    return false;
}

// Cuts at ";" or "//" outside strings, then trims trailing whitespace. An unclosed string keeps
// the rest of the line.
std::string_view StripComment(std::string_view line, bool shiftJis) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (shiftJis && IsLeadByte(static_cast<uint8_t>(c)) && i + 1 < line.size()) {
            i += 2;
            continue;
        }
        if (c == '"') {
            std::string ignored;
            size_t p = i;
            if (!ReadQuoted(line, p, ignored, shiftJis)) break;  // an open string runs to the end of the line
            i = p;
            continue;
        }
        if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
            line = line.substr(0, i);
            break;
        }
        ++i;
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    return line;
}

// Skips whitespace and reads one token into current_, with start at its first character. At the
// end of the line current_ stays a default Token.
void Lexer::advance() {
    while (pos_ < line_.size() && std::isspace(static_cast<unsigned char>(line_[pos_]))) ++pos_;
    current_ = Token{};
    current_.start = pos_;
    if (pos_ >= line_.size()) return;
    const char c = line_[pos_];
    if (c == '"') {
        current_.kind = ReadQuoted(line_, pos_, current_.text) ? TokenKind::kString : TokenKind::kError;
        if (current_.kind == TokenKind::kError) {
            current_.text = "string without its closing quote";
            // Moving to the end of the line makes the error the last token read.
            pos_ = line_.size();
        }
        return;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
        size_t end = pos_;
        // "0X" is scanned as hex too, so that the whole of "0X1F" is refused as one number.
        const bool hex = c == '0' && pos_ + 1 < line_.size() && (line_[pos_ + 1] == 'x' || line_[pos_ + 1] == 'X');
        if (hex) {
            end += 2;
            while (end < line_.size() && HexValue(line_[end]) >= 0) ++end;
        } else {
            // An exponent sign is taken only right after "e" or "E", so "1e-5" is one token while
            // "1-5" stops at the "-".
            while (end < line_.size() && (std::isdigit(static_cast<unsigned char>(line_[end])) || line_[end] == '.' ||
                                          line_[end] == 'e' || line_[end] == 'E' ||
                                          ((line_[end] == '+' || line_[end] == '-') &&
                                           (line_[end - 1] == 'e' || line_[end - 1] == 'E'))))
                ++end;
        }
        const std::string text(line_.substr(pos_, end - pos_));
        pos_ = end;
        NumberRead read = NumberRead::kOk;
        // A ".", "e" or "E" makes a decimal number real; a hex number never is.
        if (!hex && text.find_first_of(".eE") != std::string::npos) {
            current_.kind = TokenKind::kReal;
            read = ReadReal(text, current_.realValue);
        } else {
            uint64_t value = 0;
            bool hexDigits = false;
            read = ReadNumber(text, value, hexDigits);
            // Hex digits give the bits of a signed 64-bit value; a decimal must fit one.
            if (read == NumberRead::kOk && !hexDigits && value > std::numeric_limits<int64_t>::max())
                read = NumberRead::kOutOfRange;
            current_.kind = TokenKind::kInt;
            // Hex bits are reinterpreted as signed, so 0xFFFFFFFFFFFFFFFF gives -1, while a
            // decimal above INT64_MAX was already refused.
            current_.intValue = static_cast<int64_t>(value);
        }
        current_.text = text;
        if (read != NumberRead::kOk) {
            current_.kind = TokenKind::kError;
            current_.text = (read == NumberRead::kMalformed ? "malformed number " : "number out of range ") + text;
        }
        return;
    }
    if (IsIdentStart(c)) {
        size_t end = pos_;
        while (end < line_.size() && IsIdentChar(line_[end])) ++end;
        current_.kind = TokenKind::kIdent;
        current_.text = std::string(line_.substr(pos_, end - pos_));
        pos_ = end;
        return;
    }
    // "$" followed by digits is a numbered variable; strtoll reads the digits after "$". A "$" not
    // followed by a digit falls through to single-character punctuation.
    if (c == '$' && pos_ + 1 < line_.size() && std::isdigit(static_cast<unsigned char>(line_[pos_ + 1]))) {
        size_t end = pos_ + 1;
        while (end < line_.size() && std::isdigit(static_cast<unsigned char>(line_[end]))) ++end;
        current_.kind = TokenKind::kVarNumber;
        current_.text = std::string(line_.substr(pos_, end - pos_));
        current_.intValue = std::strtoll(current_.text.c_str() + 1, nullptr, 10);
        pos_ = end;
        return;
    }
    for (std::string_view p : kTwoCharPuncts) {
        if (line_.substr(pos_, 2) == p) {
            current_.kind = TokenKind::kPunct;
            current_.text = std::string(p);
            pos_ += 2;
            return;
        }
    }
    for (int code = 8; code >= 0; --code) {  // longest first: "+=" before "="
        std::string_view op = kAssignOps[code];
        if (line_.substr(pos_, op.size()) == op) {
            current_.kind = TokenKind::kAssign;
            current_.text = std::string(op);
            current_.intValue = code;
            pos_ += op.size();
            return;
        }
    }
    // Any other character, such as "@", "`", "#" or "(", becomes a one-character punctuation
    // token.
    current_.kind = TokenKind::kPunct;
    current_.text = std::string(1, c);
    ++pos_;
}

}  // namespace qkasm
