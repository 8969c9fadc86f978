#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/cp932.h"

namespace {
struct Pair {
    std::string sjis, utf8;
    const char* what;
};

// UTF-8 bytes from the Unicode tables, not from the converter.
const Pair kRoundTrip[] = {
    {"Hello 123", "Hello 123", "ASCII"},
    {"\x5c", "\x5c", "0x5C is the backslash in CP932, not the yen sign"},
    {"\x7e", "\x7e", "0x7E is the tilde, not the overline"},
    {"\xb1", "\xef\xbd\xb1", "half-width katakana A U+FF71"},
    {"\x81\x60", "\xef\xbd\x9e", "0x8160 is U+FF5E fullwidth tilde (plain Shift_JIS: U+301C wave dash)"},
    {"\x81\x5f", "\xef\xbc\xbc", "0x815F is U+FF3C fullwidth reverse solidus"},
    {"\x81\x7c", "\xef\xbc\x8d", "0x817C is U+FF0D fullwidth hyphen-minus (plain: U+2212)"},
    {"\x81\x91", "\xef\xbf\xa0", "0x8191 is U+FFE0 fullwidth cent"},
    {"\x81\xca", "\xef\xbf\xa2", "0x81CA is U+FFE2 fullwidth not"},
    {"\x87\x40", "\xe2\x91\xa0", "NEC special: circled one U+2460"},
    {"\x87\x54", "\xe2\x85\xa0", "NEC special: roman numeral one U+2160"},
    {"\xfa\x40", "\xe2\x85\xb0", "IBM extension: small roman numeral one U+2170"},
    {"\x95\x5c\x8e\xa6", "\xe8\xa1\xa8\xe7\xa4\xba", "表示: second byte 0x5C"},
    // 終了します。よろしいですか？
    {"\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48",
     "\xe7\xb5\x82\xe4\xba\x86\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82\xe3\x82\x88\xe3\x82\x8d\xe3\x81\x97"
     "\xe3\x81\x84\xe3\x81\xa7\xe3\x81\x99\xe3\x81\x8b\xef\xbc\x9f",
     "sentence"},
    {"", "", "empty"},
};
}  // namespace

TEST(Cp932, RoundTripsIncludingWhereCp932DiffersFromShiftJis) {
    for (const Pair& p : kRoundTrip) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(SjisToUtf8(p.sjis), p.utf8);
        EXPECT_EQ(Utf8ToSjis(p.utf8), p.sjis);
    }
}

TEST(Cp932, OneWayMappingsToCp932) {
    EXPECT_EQ(Utf8ToSjis("\xe3\x80\x9c"), "\x81\x60");  // U+301C wave dash -> 0x8160
    EXPECT_EQ(Utf8ToSjis("\xe2\x88\x92"), "\x81\x7c");  // U+2212 minus sign -> 0x817C
    // NEC-selected IBM extension 0xED40 reads as U+7E8A, which is written back as the IBM code 0xFA5C.
    EXPECT_EQ(SjisToUtf8("\xed\x40"), "\xe7\xba\x8a");
    EXPECT_EQ(Utf8ToSjis("\xe7\xba\x8a"), "\xfa\x5c");
}

TEST(Cp932, RefusesWhatDoesNotConvert) {
    const std::string badSjis[] = {"abc\x82", "\x80", "\xa0", "\xfd", "\x82\x20"};
    for (const std::string& s : badSjis) EXPECT_EQ(SjisToUtf8(s), std::nullopt) << testing::PrintToString(s);
    const std::string badUtf8[] = {"\xc3", "\xff", "\xf0\x9f\x98\x80" /* U+1F600 */, "\xc3\xa9" /* é */};
    for (const std::string& s : badUtf8) EXPECT_EQ(Utf8ToSjis(s), std::nullopt) << testing::PrintToString(s);
    EXPECT_EQ(SjisToUtf8Lossy("a\x80" "b\x95\x5c"), "a?b\xe8\xa1\xa8");
    EXPECT_EQ(SjisToUtf8Lossy("end\x82"), "end?");
}

TEST(Cp932, TypedTextKeepsWhatCp932HoldsAndGivesAQuestionMarkForEachCharacterItLacks) {
    const struct {
        std::string utf8, sjis;
        const char* what;
    } cases[] = {
        {"\xe5\x90\x8d\xe5\x89\x8d\xed\x95\x9c", "\x96\xbc\x91\x4f?", "名前한: Hangul at the end"},
        {"andr\xc3\xa9", "andr?", "é (two bytes)"},
        {"\xf0\x9f\x98\x80x\xf0\x9f\x98\x80", "?x?", "U+1F600 (four bytes) twice"},
        {"\xed\x95\x9c\xea\xb8\x80 \xe8\xa1\xa8", "?? \x95\x5c", "two lacking in a row, then 表"},
        {"a\xff" "b", "a?b", "a byte that is not UTF-8"},
        {"end\xe8\xa1", "end??", "a character cut off at the end"},
        {"\xe3\x80\x9c", "\x81\x60", "U+301C is written as 0x8160, not lost"},
        {"", "", "empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToSjisLossy(c.utf8), c.sjis) << c.what;
}

TEST(Cp932, ConvertsOnManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                for (const Pair& p : kRoundTrip)
                    if (SjisToUtf8(p.sjis) != p.utf8 || Utf8ToSjis(p.utf8) != p.sjis) ++wrong;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Host names go into the engine and back unchanged, whatever they hold; what CP932 has converts as
// it always did.
TEST(Cp932, HostNamesRoundTripWhateverTheyHold) {
    const struct {
        std::string host;
        const char* what;
    } cases[] = {
        {"/home/player/game", "ASCII"},
        {"\xe3\x83\x80\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\xad\xe3\x83\xbc\xe3\x83\x89", "ダウンロード"},
        {"/home/andr\xc3\xa9/x", "andré"},
        {"\xed\x95\x9c\xea\xb8\x80 \xed\x8f\xb4\xeb\x8d\x94", "한글 폴더"},
        {"\xf0\x9f\x98\x80.png", "emoji U+1F600"},
        {"\xee\x80\x80\xee\x9d\x97", "U+E000 and U+E757, which CP932's user-defined area maps to"},
        {"latin1-\xe9-\xff\xfe", "bytes that are not UTF-8"},
        {"\xf4\x8f\xbf\xbf", "U+10FFFF"},
        {"\xe3\x80\x9c\xe2\x88\x92", "U+301C and U+2212, which CP932 takes only one way"},
        {"a\\b/f\\g.txt", "a backslash, a separator in game paths"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sjis = HostNameToSjis(c.host);
        EXPECT_EQ(SjisToHostName(sjis), c.host);
        EXPECT_EQ(SjisToUtf8Lossy(sjis), c.host);
        if (std::optional<std::string> plain = Utf8ToSjis(c.host); plain && SjisToUtf8(*plain) == c.host &&
            c.host.find_first_of("\xee\\") == std::string::npos)
            EXPECT_EQ(sjis, *plain) << "a name CP932 spells converts as before";
    }
    // What CP932 lacks becomes characters a path walk steps over, with no ASCII byte: é is two
    // user-defined characters, each a lead byte 0xF0..0xF9 and a trail byte 0x80..0xFC.
    const std::string e = HostNameToSjis("\xc3\xa9");
    ASSERT_EQ(e.size(), 4u);
    for (size_t i = 0; i < 4; i += 2) {
        EXPECT_GE(static_cast<unsigned char>(e[i]), 0xF0);
        EXPECT_LE(static_cast<unsigned char>(e[i]), 0xF9);
        EXPECT_GE(static_cast<unsigned char>(e[i + 1]), 0x80);
        EXPECT_LE(static_cast<unsigned char>(e[i + 1]), 0xFC);
    }
    // A lone user-defined character is plain CP932 text, and text that is not CP932 is refused.
    EXPECT_EQ(SjisToHostName("\xf0\x40"), "\xee\x80\x80");
    EXPECT_EQ(SjisToHostName("abc\x82"), std::nullopt);
}

// A host "\" never reaches the engine as a "\" byte, which a path walk would take for a separator.
TEST(Cp932, AHostBackslashIsNoBackslashInTheEngine) {
    const std::string sjis = HostNameToSjis("a\\b");
    EXPECT_EQ(sjis.find('\\'), std::string::npos);
    EXPECT_EQ(sjis.substr(0, 1), "a");
    EXPECT_EQ(SjisToHostName(sjis), "a\\b");
}

// Two user-defined characters are decoded as one host character only where the host-name encoder
// writes that value; otherwise they are the user-defined characters of a script's own text (as
// CP932 reads them), so a file so named is found and no name gains a "/", a "\" byte or a NUL.
TEST(Cp932, PairsTheEncoderNeverWritesStayUserDefinedCharacters) {
    const struct {
        std::string sjis;
        const char* what;
    } cases[] = {
        {"\xf0\x80\xf0\xaf", "\"/\""},
        {"\xf0\x80\xf0\x80", "NUL"},
        {"\xf0\x80\xf0\xc1", "\"A\""},
        {"\xf7\x90\xf3\xf2", "the byte 0x7F as one that is not UTF-8, which it is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> plain = SjisToUtf8(c.sjis);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(SjisToHostName(c.sjis), plain);
        EXPECT_EQ(SjisToHostName("x" + c.sjis + ".txt"), "x" + *plain + ".txt");
    }
    // What the encoder writes still decodes: é, U+977D (which CP932 lacks), and a "\" of a host name.
    EXPECT_EQ(SjisToHostName(HostNameToSjis("\xc3\xa9")), "\xc3\xa9");
    EXPECT_EQ(HostNameToSjis("\xe9\x9d\xbd"), "\xf0\x9f\xf0\x9f");
    EXPECT_EQ(SjisToHostName("\xf0\x9f\xf0\x9f"), "\xe9\x9d\xbd");
    EXPECT_EQ(SjisToHostName(HostNameToSjis("\\")), "\\");
}
