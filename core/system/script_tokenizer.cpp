/*
 * Splits one line of Shift-JIS script text into kind-coded tokens in a single left-to-right pass,
 * carrying block-comment state in and out. Each position is tried in a fixed order: inside a
 * comment, word, string, blank or semicolon, line comment, block-comment start, two-character
 * operator, the "#=" pair, then a single character. Words and strings are walked by whole
 * characters, so a trail byte never ends them early.
 */
#include "core/system/script_tokenizer.h"

#include <cstdint>

#include "core/base/lead_byte.h"

namespace {
constexpr char kCr = '\r';

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The bytes from 0x81 that take part in words (most half-width katakana and every lead byte).
bool IsHighWordByte(uint8_t c) { return (c >= 0x81 && c <= 0xC6) || (c >= 0xC9 && c <= 0xFC); }
// A word may start with '-' but not with '/', while '/' may continue one but '-' may not. So in
// "a-b " the words are a and -b; digits start words too, so numbers come out as words.
bool StartsWord(uint8_t c) { return IsDigit(c) || IsLetter(c) || c == '-' || c == '_' || c == '.' || IsHighWordByte(c); }
bool ContinuesWord(uint8_t c) { return IsDigit(c) || IsLetter(c) || c == '.' || c == '/' || c == '_' || IsHighWordByte(c); }

int SingleCharKind(char c) {
    switch (c) {
    case '\\': return kTokenBackslash;
    case '(': return kTokenOpenParen;
    case ')': return kTokenCloseParen;
    case ',': return kTokenComma;
    case '@': return kTokenAt;
    case '$': return kTokenDollar;
    case '#': return kTokenNumberSign;
    default: return kTokenOther;
    }
}

int TwoCharKind(char a, char b) {
    if (a == '+' && b == '+') return kTokenIncrement;
    if (a == '+' && b == '=') return kTokenAddAssign;
    if (a == '*' && b == '=') return kTokenMulAssign;
    if (a == '/' && b == '=') return kTokenDivAssign;
    // -1 means there is no two-character operator, and the scan falls through to single
    // characters.
    return -1;
}
}  // namespace

TokenizedLine TokenizeScriptText(std::string_view text, bool inBlockComment) {
    TokenizedLine out;
    // The current comment state; it starts from the caller's state and is returned at the end.
    bool comment = inBlockComment;
    size_t i = 0;
    const size_t n = text.size();
    auto emit = [&](size_t start, size_t end, int kind) { out.tokens.push_back({std::string(text.substr(start, end - start)), kind}); };
    while (i < n) {
        const char c = text[i];
        const auto u = static_cast<uint8_t>(c);
        const char next = i + 1 < n ? text[i + 1] : '\0';
        if (comment) {
            if (c == '*' && next == '/') {
                comment = false;
                i += 2;
            } else {
                // A CR inside a block comment still becomes a line-end token. Other bytes are
                // skipped by whole characters.
                if (c == kCr) out.tokens.push_back({std::string(1, kCr), kTokenLineEnd});
                i += CharLength(text, i);
            }
            continue;
        }
        if (StartsWord(u)) {
            size_t end = i + CharLength(text, i);
            while (end < n && ContinuesWord(static_cast<uint8_t>(text[end]))) end += CharLength(text, end);
            // For example, "abc" alone gives no token, while "abc" followed by CR gives abc and
            // then CR as kTokenOther.
            if (end >= n) break;  // still open at the end of the text
            emit(i, end, kTokenWord);
            i = end;
            continue;
        }
        if (c == '"') {
            size_t end = i + 1;
            while (end < n && text[end] != '"' && text[end] != kCr) end += CharLength(text, end);
            // An unclosed string at the end stops the scan, and nothing is emitted for it.
            if (end >= n) break;  // no closing quote or CR
            emit(i, end + 1, kTokenString);
            i = end + 1;
            continue;
        }
        // Blanks and semicolons separate tokens and produce none.
        if (c == ' ' || c == '\t' || c == ';') {
            ++i;
            continue;
        }
        // A line comment ends the scan with one line-end token. The input comment state is passed
        // back unchanged, and stateKnown false marks that it was not recomputed.
        if (c == '/' && next == '/') {
            out.tokens.push_back({std::string(1, kCr), kTokenLineEnd});
            out.stateKnown = false;
            out.inBlockComment = inBlockComment;
            return out;
        }
        if (c == '/' && next == '*') {
            comment = true;
            i += 2;
            continue;
        }
        // Two-character operators are tested before single characters, so ++ is one token rather
        // than two kTokenOther.
        if (const int kind = TwoCharKind(c, next); kind >= 0) {
            emit(i, i + 2, kind);
            i += 2;
            continue;
        }
        // The "#=" pair consumes two bytes but emits only "#", so the '=' does not appear among
        // the tokens.
        if (c == '#' && next == '=') {
            emit(i, i + 1, kTokenNumberSign);
            i += 2;
            continue;
        }
        emit(i, i + 1, SingleCharKind(c));
        ++i;
    }
    // The final state lets the next line start inside a comment that this line opened.
    out.inBlockComment = comment;
    return out;
}
