// The assembler's tokenizer: one source line at a time, Shift-JIS aware.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qkasm {

enum class TokenKind { kEnd, kInt, kReal, kString, kIdent, kVarNumber, kPunct, kAssign, kError };

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string text;      // identifier, punctuation, number as written, string contents (escapes processed), or error
    int64_t intValue = 0;  // kInt, kVarNumber, kAssign (the operator code 0 to 8)
    double realValue = 0;
    size_t start = 0;      // position in the line
};

class Lexer {
public:
    explicit Lexer(std::string_view line, size_t pos = 0) : line_(line), pos_(pos) { advance(); }
    const Token& peek() const { return current_; }
    Token take() {
        Token t = current_;
        advance();
        return t;
    }
    // The token after the current one, without consuming anything.
    Token peekSecond() const {
        Lexer copy = *this;
        copy.advance();
        return copy.current_;
    }
    bool atEnd() const { return current_.kind == TokenKind::kEnd; }
    bool isPunct(std::string_view p) const { return current_.kind == TokenKind::kPunct && current_.text == p; }
    bool acceptPunct(std::string_view p) {
        if (!isPunct(p)) return false;
        advance();
        return true;
    }
    // The rest of the line from the current token on.
    std::string_view rest() const { return line_.substr(current_.start); }
    size_t position() const { return current_.start; }

private:
    void advance();
    std::string_view line_;
    size_t pos_;
    Token current_;
};

enum class NumberRead { kOk, kMalformed, kOutOfRange };

// Reads an unsigned number as the engine converts text: decimal (leading zeros too) unless the text
// starts with "0x", which takes 1 to 16 hex digits. kOutOfRange for a decimal beyond 64 bits or
// more hex digits; hex tells which form the text has.
NumberRead ReadNumber(std::string_view text, uint64_t& value, bool& hex);

// Reads a real as strtod does; kOutOfRange when a finite text is beyond the double range (1e400),
// which would otherwise become infinity.
NumberRead ReadReal(std::string_view text, double& value);

// Reads a quoted string starting at line[pos] (the quote). Escapes: \\ \" \n \t \xHH, any other
// backslash pair gives the second character (a Shift-JIS character whole); the two bytes of a
// Shift-JIS character are taken as they stand (shiftJis false: the line is UTF-8, whose bytes above
// 0x7F are never a quote or a backslash). Returns false when the string does not end on the line; pos moves past it.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out, bool shiftJis = true);

// The line without its comment (";" or "//" outside quoted strings) and trailing blanks; shiftJis
// as above.
std::string_view StripComment(std::string_view line, bool shiftJis = true);

}  // namespace qkasm
