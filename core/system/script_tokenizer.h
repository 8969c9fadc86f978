// The tokenizer scripts use to colour or parse their own lines: one line of script text into tokens
// with a kind code each.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Token kinds.
constexpr int kTokenLineEnd = 0;      // CR of a comment (the line's rest, or a CR in a block comment)
constexpr int kTokenIncrement = 11;   // ++
constexpr int kTokenAddAssign = 12;   // +=
constexpr int kTokenMulAssign = 14;   // *=
constexpr int kTokenDivAssign = 15;   // /=
constexpr int kTokenOther = 16;       // any other single character
constexpr int kTokenString = 31;      // "..." up to the closing quote or CR, both included
constexpr int kTokenWord = 32;
constexpr int kTokenBackslash = 51;
constexpr int kTokenOpenParen = 52;
constexpr int kTokenCloseParen = 53;
constexpr int kTokenComma = 54;
constexpr int kTokenAt = 55;
constexpr int kTokenDollar = 56;
constexpr int kTokenNumberSign = 57;  // # (also for "#=", whose text is "#")

struct ScriptToken {
    std::string text;  // Shift-JIS
    int kind = 0;
};

struct TokenizedLine {
    std::vector<ScriptToken> tokens;
    bool inBlockComment = false;  // the state at the end of the text
    bool stateKnown = true;       // false when a line comment ended the scan: the state stays as it was
};

// Tokenizes text, starting inside a block comment when inBlockComment is set. A word or string
// still open at the end of the text is not emitted.
TokenizedLine TokenizeScriptText(std::string_view text, bool inBlockComment);
