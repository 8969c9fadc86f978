// Text files into string arrays: the line splitter on its own, and command 98 over files of the
// game folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "script/variable_ops/sjis_case_width.h"
#include "script/variable_ops/text_lines.h"
#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

using T = std::vector<std::string>;

// What SplitTextLines produced: the lines it delivered, and the unread rest it returned.
struct Split {
    T lines;
    std::string rest;
};

// Runs SplitTextLines with a line limit. It checks that the callback's index counts up from 0 and
// that the returned count matches the lines received.
Split SplitAll(std::string_view text, uint64_t limit) {
    Split out;
    const TextLinesEnd end = SplitTextLines({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, limit,
                                            [&](size_t index, std::string_view line) {
                                                EXPECT_EQ(index, out.lines.size());
                                                out.lines.emplace_back(line);
                                            });
    EXPECT_EQ(end.lines, out.lines.size());
    out.rest = end.rest;
    return out;
}

TEST(TextLines, SplitsAtEveryKindOfLineBreak) {
    struct Case {
        const char* name;
        std::string text;
        T lines;
    };
    // Each line comes back ending in a single CR, whatever break ended it. CR LF is one break and
    // LF CR is two. Whatever follows the last break, even nothing, is one more line, so an empty
    // file gives one empty line.
    const Case cases[] = {
        {"CR LF", "x\r\ny", {"x\r", "y\r"}},
        {"empty file", "", {"\r"}},
        {"CR only", "a\rb\r", {"a\r", "b\r", "\r"}},
        {"LF only", "a\nb\n", {"a\r", "b\r", "\r"}},
        {"LF CR is two breaks", "a\n\rb", {"a\r", "\r", "b\r"}},
        {"blank lines", "\r\n\r\n", {"\r", "\r", "\r"}},
        // A lead byte takes the next byte with it, even a line break.
        {"lead byte before CR", "\x82\ra", {"\x82\ra\r"}},
        {"lead byte at the end", "a\x82", {"a\x82\r\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Split s = SplitAll(c.text, 1000);
        EXPECT_EQ(s.lines, c.lines);
        EXPECT_EQ(s.rest, "");
    }
}

// With a limit of 2, the third line is read but not delivered and comes back as rest. A limit of 0
// hands back the first line the same way.
TEST(TextLines, StopsAtTheLimitWithTheLineItWasReading) {
    const Split s = SplitAll("one\r\ntwo\r\nthree", 2);
    EXPECT_EQ(s.lines, (T{"one\r", "two\r"}));
    EXPECT_EQ(s.rest, "three");
    EXPECT_EQ(SplitAll("one\r\ntwo", 0).rest, "one");
}

TEST(TextLines, CutsLongLinesAtACharacterBoundary) {
    const std::string ascii(5000, 'a');
    // A 5000-byte line is cut to kTextLineMaxBytes plus CR. The rest of that line is dropped
    // rather than delivered as a line of its own, so the next line is b.
    Split s = SplitAll(ascii + "\r\nb", 10);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0], std::string(kTextLineMaxBytes, 'a') + "\r");
    EXPECT_EQ(s.lines[1], "b\r");
    // One ASCII byte then double-byte characters: 4093 bytes hold the whole characters, the next
    // one would pass 4094.
    std::string wide = "a";
    for (int k = 0; k < 2500; ++k) wide += "\x82\xa0";
    s = SplitAll(wide, 10);
    ASSERT_EQ(s.lines.size(), 1u);
    // 1 + 2 * 2046 = 4093 bytes of whole characters, plus the CR.
    EXPECT_EQ(s.lines[0].size(), 4093u + 1);
    EXPECT_EQ(s.lines[0].substr(4089), "\x82\xa0\x82\xa0\r");
}

TEST(SjisWidth, WideningAndNarrowingAreInversesOnAscii) {
    std::string ascii;
    for (int c = 0x20; c <= 0x7E; ++c) ascii += static_cast<char>(c);
    // The 4095-byte budget is far above the 95 * 2 = 190 bytes needed here.
    const std::string wide = WidenSjis(ascii, 4095);
    ASSERT_EQ(wide.size(), 2 * ascii.size());
    for (size_t i = 0; i < wide.size(); i += 2) EXPECT_TRUE(static_cast<uint8_t>(wide[i]) == 0x81 || static_cast<uint8_t>(wide[i]) == 0x82);
    EXPECT_EQ(NarrowSjis(wide), ascii);
    // Control bytes and bytes without a double-byte form stay.
    EXPECT_EQ(WidenSjis("\t\x7f\x80\xfd", 4095), "\t\x7f\x80\xfd");
}

TEST(SjisCase, DoubleByteLettersPairUp) {
    // Every cased double-byte letter goes to its partner and back.
    struct Run {
        uint16_t upper, lower;
        int count;
    };
    // Each run holds the first upper-case code, the first lower-case code and the number of
    // letters in the run.
    for (const Run& r : {Run{0x8260, 0x8281, 26}, Run{0x839F, 0x83BF, 24}, Run{0x8440, 0x8470, 33}}) {
        for (int k = 0; k < r.count; ++k) {
            uint16_t lower = static_cast<uint16_t>(r.lower + k);
            if (r.lower == 0x8470 && k >= 15) ++lower;  // the Cyrillic lower case steps over 0x847F
            const std::string up{static_cast<char>(r.upper >> 8), static_cast<char>((r.upper + k) & 0xFF)};
            const std::string low{static_cast<char>(lower >> 8), static_cast<char>(lower & 0xFF)};
            EXPECT_EQ(Cp932Lower(up), low) << std::hex << r.upper + k;
            EXPECT_EQ(Cp932Upper(low), up) << std::hex << lower;
            // AsciiLowerSjisText leaves these double-byte letters unchanged, unlike Cp932Lower.
            EXPECT_EQ(AsciiLowerSjisText(up), up);
        }
    }
}

class LoadTextLinesTest : public ScriptRunTest {
protected:
    // Writes a file under the fixture's game folder, creating its parent folders. Binary mode
    // keeps CR LF bytes exactly as given.
    void WriteGameFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = game_.root() / name;
        std::filesystem::create_directories(path.parent_path());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Reads the file into a 5-element array and traces every element.
    void ReadInto5(const std::string& statementArgs) {
        // Every element starts as "keep", so the traces show which elements loadlines wrote. After
        // the lines come the empty rest and an empty end mark.
        Start(".var str lines[5] = \"keep\"\n"
              ".var int n = 0\n"
              ".script main.txt\n"
              "*SYSTEM_START\n"
              "  loadlines " + statementArgs + "\n"
              "  tracetext lines[0]\n  tracetext lines[1]\n  tracetext lines[2]\n"
              "  tracetext lines[3]\n  tracetext lines[4]\n"
              "  wait frames=1000000\n");
        RunTaskPasses();
    }
};

// The name is matched regardless of case: Data/LINES.txt finds data/lines.txt.
TEST_F(LoadTextLinesTest, FillsTheArrayAndMarksItsEnd) {
    WriteGameFile("data/lines.txt", "x\r\ny");
    ReadInto5("file=\"Data/LINES.txt\", result=lines");
    // x and y, then the empty rest and the empty end mark, while the fifth element still holds
    // keep.
    EXPECT_EQ(Texts(), (T{"x\r", "y\r", "", "", "keep"}));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(LoadTextLinesTest, EmptyFileAndSlashes) {
    WriteGameFile("data/empty.txt", "");
    ReadInto5("file=\"data/empty.txt\", result=lines");
    // The one empty line, then the rest and the end mark.
    EXPECT_EQ(Texts(), (T{"\r", "", "", "keep", "keep"}));
}

// Counts calls of the host's clear-message hook. It is a global because the lambda captures
// nothing.
int g_MessageClears = 0;

TEST_F(LoadTextLinesTest, StopsAtTheArraySizeAndClearsTheMessageWhenAsked) {
    InterpreterHost host;
    host.clearMessageText = [] { ++g_MessageClears; };
    SetInterpreterHost(host);
    g_MessageClears = 0;
    WriteGameFile("many.txt", "1\n2\n3\n4\n5\n6\n7");
    ReadInto5("file=\"many.txt\", result=lines, clearmsg=1");
    // Seven lines into five elements: the array size acts as the limit, so no end mark fits.
    EXPECT_EQ(Texts(), (T{"1\r", "2\r", "3\r", "4\r", "5\r"}));
    EXPECT_EQ(g_MessageClears, 1);
    // Restores an empty host so that later tests never call the hook.
    SetInterpreterHost({});
}

TEST_F(LoadTextLinesTest, MissingFileAndWrongVariable) {
    ReadInto5("file=\"none.txt\", result=lines");
    EXPECT_TRUE(Trace().empty());
    // Any nonzero code passes; the test pins no particular code for a missing file.
    EXPECT_NE(LastErrorCode(), 0);
    TearDown();
    SetUp();
    WriteGameFile("two.txt", "a\r\nb");
    Start(".var int nums[3] = 0\n"
          ".script main.txt\n"
          "*SYSTEM_START\n"
          "  loadlines file=\"two.txt\", result=nums\n"
          "  trace 1\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    // One report for each line stored (two lines, the rest and the empty text: three fit the array).
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101140, 101140, 101140}));
}

}  // namespace
}  // namespace script_test
