/*
 * Table-driven tests of TokenizeScriptText: each case gives one line of script text and whether it
 * begins inside a block comment. The test checks the emitted token texts with their kind numbers,
 * whether the tokenizer reports its end state as known, and, when known, whether the line ends
 * inside a block comment. Of turns the result into (text, kind) pairs so a whole line is compared
 * in one EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/system/script_tokenizer.h"

namespace {
using Tokens = std::vector<std::pair<std::string, int>>;

Tokens Of(const TokenizedLine& line) {
    Tokens out;
    // Only text and kind are kept, so any other field of ScriptToken is not compared.
    for (const ScriptToken& t : line.tokens) out.emplace_back(t.text, t.kind);
    return out;
}

struct TokenCase {
    const char* name;
    std::string text;
    bool startInComment;
    Tokens want;
    bool endInComment;
    // When false, endInComment is ignored; in the table only LineComment expects false, after a //
    // comment.
    bool stateKnown;
};

class TokenizerTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerTable, TokensKindsAndState) {
    const TokenCase& c = GetParam();
    const TokenizedLine line = TokenizeScriptText(c.text, c.startInComment);
    EXPECT_EQ(Of(line), c.want);
    EXPECT_EQ(line.stateKnown, c.stateKnown);
    // The block-comment state is only compared when the tokenizer claims to know it, so
    // endInComment of an unknown-state case may be anything.
    if (c.stateKnown) {
        EXPECT_EQ(line.inBlockComment, c.endInComment);
    }
}

// "表" is 0x95 0x5C: its second byte is a backslash, which must not become a token of its own.
const std::string kHyou = "\x95\x5c";

// The name lambda turns each case name into its test name, so names must stay unique and be valid
// identifiers. In the table a "\r" inside or right after a comment expects kind 0, and elsewhere
// kind 16.
INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizerTable,
    ::testing::Values(
        TokenCase{"LineComment", "x += 1; // note\r", false, {{"x", 32}, {"+=", 12}, {"1", 32}, {"\r", 0}}, false, false},
        TokenCase{"OpensBlockComment", "/* start\r", false, {{"\r", 0}}, true, true},
        TokenCase{"ClosesBlockComment", "end */ y\r", true, {{"y", 32}, {"\r", 16}}, false, true},
        TokenCase{"CrInsideComment", "a /* b\r c */ d\r", false, {{"a", 32}, {"\r", 0}, {"d", 32}, {"\r", 16}}, false, true},
        TokenCase{"Operators", "i++ *= /= #= #\r", false,
                  {{"i", 32}, {"++", 11}, {"*=", 14}, {"/=", 15}, {"#", 57}, {"#", 57}, {"\r", 16}}, false, true},
        TokenCase{"SingleCharacters", "\\(),@$+=\r", false,
                  {{"\\", 51}, {"(", 52}, {")", 53}, {",", 54}, {"@", 55}, {"$", 56}, {"+=", 12}, {"\r", 16}}, false, true},
        TokenCase{"OtherCharacters", "a=b*c\r", false, {{"a", 32}, {"=", 16}, {"b", 32}, {"*", 16}, {"c", 32}, {"\r", 16}}, false, true},
        TokenCase{"WordsTakePathsAndMinus", "-1.5 cg/bg_01.png\r", false, {{"-1.5", 32}, {"cg/bg_01.png", 32}, {"\r", 16}}, false, true},
        TokenCase{"MinusDoesNotContinueAWord", "a-b\r", false, {{"a", 32}, {"-b", 32}, {"\r", 16}}, false, true},
        TokenCase{"StringToQuote", "s \"a;b\" t\r", false, {{"s", 32}, {"\"a;b\"", 31}, {"t", 32}, {"\r", 16}}, false, true},
        TokenCase{"StringToCr", "\"open\r", false, {{"\"open\r", 31}}, false, true},
        TokenCase{"TwoByteCharactersWhole", kHyou + "x\\\r", false, {{kHyou + "x", 32}, {"\\", 51}, {"\r", 16}}, false, true},
        TokenCase{"StringKeepsTrailBackslash", "\"" + kHyou + "\"\r", false, {{"\"" + kHyou + "\"", 31}, {"\r", 16}}, false, true},
        TokenCase{"OpenWordAtEndNotEmitted", "a b", false, {{"a", 32}}, false, true},
        TokenCase{"OpenStringAtEndNotEmitted", "a \"b", false, {{"a", 32}}, false, true},
        TokenCase{"StaysInCommentToTheEnd", "no end", true, {}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
