// Commands 102 and 103 end to end: the operations on characters, numbers and texts, case and width,
// arrays and initial values, and what a variable reports about itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/message_box.h"
#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

using V = std::vector<int64_t>;
using T = std::vector<std::string>;

// あ (a double-byte character).
constexpr const char kA[] = "\\x82\\xa0";

// One case for RunTextCases; expected is unused when code is nonzero.
struct TextCase {
    const char* name;
    std::string body;        // statements; the result is traced as text
    std::string expected;    // the traced text
    ErrorCode code = 0;      // the report, when the statement fails (nothing is traced then)
};

class VariableOpTest : public ScriptRunTest {
protected:
    // Declares the usual variables, runs the body and then waits.
    void Run(const std::string& body, const std::string& vars = "") {
        // Every body can use i, j, x, s, t, ia, sa and grid. vars adds more variables before the
        // script starts.
        Start(".var int i = 0\n"
              ".var int j = 0\n"
              ".var real x = 0\n"
              ".var str s = \"\"\n"
              ".var str t = \"old\"\n"
              ".var int ia[5] = 0\n"
              ".var str sa[3] = \"\"\n"
              ".var int grid[2][2] = 0\n" +
              vars +
              ".script main.txt\n"
              "*SYSTEM_START\n" +
              body + "  wait frames=1000000\n");
        RunTaskPasses();
    }
    // Texts of the headless message boxes that had no caption, in the order they were requested.
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& r : HeadlessMessageBoxRequests())
            if (r.captionSjis.empty()) texts.push_back(r.textSjis);
        return texts;
    }
    // Also clears the recorded message boxes, so Boxes() shows only the current run's.
    void SetUp() override {
        ScriptRunTest::SetUp();
        ClearHeadlessMessageBoxRequests();
    }
    // Each case on a fresh game: its one traced text, or its report.
        void RunTextCases(const std::vector<TextCase>& cases) {
        // Each case resets before it runs rather than after, so every case starts on a fresh game
        // and the fixture's own teardown ends the last one.
        for (const TextCase& c : cases) {
            SCOPED_TRACE(c.name);
            TearDown();
            SetUp();
            Run(c.body);
            const std::vector<ErrorReport> reports = GetErrorReports();
            if (c.code) {
                EXPECT_TRUE(Trace().empty());
                ASSERT_FALSE(reports.empty());
                EXPECT_EQ(reports.back().code, c.code);
            } else {
                ASSERT_EQ(Trace().size(), 1u);
                EXPECT_EQ(Trace()[0].text, c.expected);
                // reports[0] is streamed only on failure, and the assertion fails only when
                // reports is not empty.
                EXPECT_TRUE(reports.empty()) << reports[0].code;
            }
        }
    }
};

TEST_F(VariableOpTest, TakesAndDeletesCharacters) {
    const std::string abc = std::string("  s = \"a") + kA + "b\"\n";
    // s holds a, the double-byte kA and b: three characters in four bytes, with first counting
    // characters from 1. take copies into B, or back into A when b is missing, and a first below 1
    // counts as 1. A first past the end and a count running past it report, with different codes
    // for take and delete. A count of 0, or no count, deletes nothing.
    const std::vector<TextCase> cases = {
        {"take 2 from 2", abc + "  varop a=s, b=t, take=1, first=2, count=2\n  tracetext t\n", "\x82\xa0" "b"},
        {"take 1 from 1 into A", abc + "  varop a=s, take=1, first=1, count=1\n  tracetext s\n", "a"},
        {"take from 0 counts as 1", abc + "  varop a=s, b=t, take=1, first=-5, count=2\n  tracetext t\n",
         "a\x82\xa0"},
        {"take none", abc + "  varop a=s, b=t, take=1, first=3, count=0\n  tracetext t\n", ""},
        {"take from 4 of 3", abc + "  varop a=s, b=t, take=1, first=4, count=1\n  tracetext t\n", "", 120010},
        {"take 3 from 2", abc + "  varop a=s, b=t, take=1, first=2, count=3\n  tracetext t\n", "", 120020},
        {"take from empty", "  varop a=s, b=t, take=1, first=1, count=1\n  tracetext t\n", "", 120020},
        {"delete 0", abc + "  varop a=s, b=t, delete=1, first=2, count=0\n  tracetext t\n", "a\x82\xa0" "b"},
        {"delete 0 into A", abc + "  varop a=s, delete=1, first=2\n  tracetext s\n", "a\x82\xa0" "b"},
        {"delete the double-byte one", abc + "  varop a=s, delete=1, first=2, count=1\n  tracetext s\n", "ab"},
        {"delete from 4 of 3", abc + "  varop a=s, delete=1, first=4, count=1\n  tracetext s\n", "", 120110},
        {"delete past the end", abc + "  varop a=s, delete=1, first=3, count=2\n  tracetext s\n", "", 120120},
        {"A not a text", "  varop a=i, b=t, take=1, first=1, count=1\n  tracetext t\n", "", 108220},
        {"B not a text", abc + "  varop a=s, b=i, take=1, first=1, count=1\n  tracetext t\n", "", 108220},
        {"convert wins over take", "  i = 42\n  varop a=i, b=t, convert=1, take=1\n  tracetext t\n", "42"},
    };
    RunTextCases(cases);
}

TEST_F(VariableOpTest, ConvertsBetweenNumbersAndTexts) {
    struct Case {
        const char* name;
        std::string body;
        int64_t expected;
        ErrorCode code = 0;
    };
    // Decimals truncate into an integer. 0x reads hexadecimal up to the first non-digit, and
    // sixteen F's wrap to -1. An empty text gives 0 and a value beyond int64 saturates. A comma or
    // a double-byte digit is refused, as is converting a number into a number or a text into a
    // text.
    const std::vector<Case> cases = {
        {"real text into an integer", "  s = \"12.5\"\n  varop a=s, b=i, convert=1\n  trace i\n", 12},
        {"hexadecimal", "  s = \"0x1F\"\n  varop a=s, b=i, convert=1\n  trace i\n", 31},
        {"hexadecimal stops at a non-digit", "  s = \"0x1Fzz\"\n  varop a=s, b=i, convert=1\n  trace i\n", 31},
        {"sixteen hexadecimal digits", "  s = \"0xFFFFFFFFFFFFFFFF\"\n  varop a=s, b=i, convert=1\n  trace i\n", -1},
        {"negative", "  s = \"-12\"\n  varop a=s, b=i, convert=1\n  trace i\n", -12},
        {"empty", "  i = 5\n  varop a=s, b=i, convert=1\n  trace i\n", 0},
        {"into a real", "  s = \"-1.25\"\n  varop a=s, b=x, convert=1\n  trace x * 100\n", -125},
        {"too large saturates", "  s = \"99999999999999999999\"\n  varop a=s, b=i, convert=1\n  trace i\n",
         9223372036854775807},
        {"a comma", "  s = \"1,000\"\n  varop a=s, b=i, convert=1\n  trace i\n", 0, 108210},
        {"a double-byte digit", "  s = \"\\x82\\x50\"\n  varop a=s, b=i, convert=1\n  trace i\n", 0, 108210},
        {"integer into real", "  varop a=i, b=x, convert=1\n  trace 1\n", 0, 108200},
        {"text into text", "  varop a=s, b=t, convert=1\n  trace 1\n", 0, 108200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.body);
        if (c.code) {
            EXPECT_TRUE(Trace().empty());
            EXPECT_EQ(LastErrorCode(), c.code);
        } else {
            EXPECT_EQ(Values(), (V{c.expected}));
            EXPECT_TRUE(Codes().empty()) << Codes()[0];
        }
        // This loop resets after each case, whereas RunTextCases resets before.
        TearDown();
        SetUp();
    }
}

// "0x" with no digits and a seventeen-digit value make no report. The command yields instead, and
// i keeps its 7.
TEST_F(VariableOpTest, BadHexadecimalEndsTheCommandSilently) {
    Run("  i = 7\n"
        "  s = \"0x\"\n"
        "  varop a=s, b=i, convert=1\n"
        "  trace i\n"
        "  s = \"0x123456789abcdef01\"\n"  // seventeen digits
        "  varop a=s, b=i, convert=1\n"
        "  trace i\n");
    EXPECT_TRUE(Trace().empty());  // the command yields: the rest runs in the next pass
    RunTaskPasses();
    // Each pass resumes after the failed varop, traces 7 and stops at the next varop, so there is
    // one value per extra pass.
    EXPECT_EQ(Values(), (V{7}));
    RunTaskPasses();
    EXPECT_EQ(Values(), (V{7, 7}));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(VariableOpTest, NumbersIntoTexts) {
    Run("  i = -42\n"
        "  varop a=i, b=t, convert=1\n"
        "  tracetext t\n"
        "  x = 2.5\n"
        "  varop a=x, b=s, convert=1\n"
        "  tracetext s\n");
    // An integer converts with its sign, and a real with six decimals.
    EXPECT_EQ(Texts(), (T{"-42", "2.500000"}));
}

TEST_F(VariableOpTest, ChangesCaseAndWidth) {
    // ア is 83 41: its second byte looks like "A" and must stay.
    const std::string mixed = "  s = \"abYZ\\x83\\x41\\x82\\x81\\x82\\x60\\x83\\xbf\\x84\\x80\"\n";
    // upper and lower change only ASCII letters, while upperall and lowerall also change
    // double-byte letters. widen gives printable ASCII its two-byte forms, but b1, 41 and a0 stay
    // as they are. With widen and upper together, the later one writes B, so only upper shows.
    // Without b, upper reports, whereas take wrote back into A.
    const std::vector<TextCase> cases = {
        {"ASCII upper", mixed + "  varop a=s, b=t, upper=1\n  tracetext t\n",
         "ABYZ\x83\x41\x82\x81\x82\x60\x83\xbf\x84\x80"},
        {"code page upper", mixed + "  varop a=s, b=t, upperall=1\n  tracetext t\n",
         "ABYZ\x83\x41\x82\x60\x82\x60\x83\x9f\x84\x4f"},
        {"ASCII lower", mixed + "  varop a=s, b=t, lower=1\n  tracetext t\n",
         "abyz\x83\x41\x82\x81\x82\x60\x83\xbf\x84\x80"},
        {"code page lower", "  s = \"Q\\x82\\x60\\x83\\x9f\\x84\\x4f\\x84\\x4e\"\n  varop a=s, b=t, lowerall=1\n  tracetext t\n",
         "q\x82\x81\x83\xbf\x84\x80\x84\x7e"},
        {"widen", "  s = \"A1 ~\\\\\\xc7\\xb1\\x41\\xa0\"\n  varop a=s, b=t, widen=1\n  tracetext t\n",
         "\x82\x60\x82\x50\x81\x40\x81\x50\x81\x8f\x83\x6b\xb1\x41\xa0"},
        {"narrow", "  s = \"\\x82\\x60\\x82\\x50\\x81\\x40\\x82\\xa0\\x83\\x87\"\n  varop a=s, b=t, narrow=1\n  tracetext t\n",
         "A1 \x82\xa0\x83\x87"},
        {"widen then upper: the last writes B", "  s = \"ab\"\n  varop a=s, b=t, widen=1, upper=1\n  tracetext t\n",
         "AB"},
        {"no B", "  s = \"ab\"\n  varop a=s, upper=1\n  tracetext s\n", "", 101140},
        {"A not a text", "  varop a=i, b=t, narrow=1\n  tracetext t\n", "", 108220},
    };
    RunTextCases(cases);
}

TEST_F(VariableOpTest, WideningStopsAtTheLastWholeCharacter) {
    Run("  s = \"" + std::string(3000, 'a') + "\"\n  varop a=s, b=t, widen=1\n  tracetext t\n");
    ASSERT_EQ(Texts().size(), 1u);
    // 3000 a's would widen to 6000 bytes. 2047 two-byte characters make 4094 bytes, and one more
    // would pass the limit.
    EXPECT_EQ(Texts()[0].size(), 4094u);
    EXPECT_EQ(Texts()[0].substr(0, 4), "\x82\x81\x82\x81");
}

TEST_F(VariableOpTest, ResizesInsertsAndDeletes) {
    Run("  ia[0] = 1\n  ia[1] = 2\n  ia[2] = 3\n  ia[3] = 4\n  ia[4] = 5\n"
        "  varop a=ia, resize+=3\n"
        "  varinfo a=ia, b=i, dim1=1\n"
        "  trace i\n"
        "  trace ia[0] * 10000 + ia[4] * 1000 + ia[5] * 100 + ia[7]\n"
        "  varop a=ia, resize/=0\n"  // keeps the size
        "  varop a=ia, resize=2\n"
        "  varinfo a=ia, b=i, dim1=1\n"
        "  trace i\n"
        "  trace ia[0] * 10 + ia[1]\n"
        "  sa[0] = \"a\"\n  sa[1] = \"b\"\n  sa[2] = \"c\"\n"
        "  varop a=sa, insert=1\n"
        "  tracetext sa[0] + \",\" + sa[1] + \",\" + sa[2]\n"
        "  varop a=sa, insert=7\n"
        "  tracetext sa[0] + \",\" + sa[1] + \",\" + sa[2]\n"
        "  varop a=sa, remove=0\n"
        "  tracetext sa[0] + \",\" + sa[1] + \",\" + sa[2]\n"
        "  sa[1] = \"q\"\n  sa[2] = \"r\"\n"
        "  varop a=sa, remove=2\n"
        "  tracetext sa[0] + \",\" + sa[1] + \",\" + sa[2]\n"
        "  varop a=sa, remove=9, insert=-1\n"
        "  varop a=sa, remove=-1\n"
        "  tracetext sa[0] + \",\" + sa[1] + \",\" + sa[2]\n"
        "  varop a=sa, resize+=1\n"
        "  tracetext sa[0] + \",\" + sa[1] + \",\" + sa[2] + \",\" + sa[3] + \".\"\n");
    ASSERT_TRUE(Codes().empty()) << Codes()[0];
    const V v = Values();
    // Numbers and texts share the trace index: four numbers, then six texts. resize+=3 makes 8
    // elements, and 1 * 10000 + 5 * 1000 + 0 + 0 = 15000 shows the old elements kept and the new
    // ones zero. resize=2 keeps 1 and 2, giving 12.
    ASSERT_EQ(v.size(), 10u);  // four numbers, then six texts
    EXPECT_EQ(v[0], 8);
    EXPECT_EQ(v[1], 15000);
    EXPECT_EQ(v[2], 2);
    EXPECT_EQ(v[3], 12);
    const T texts = Texts();
    // insert at 1 shifts b down and drops c. insert and remove keep the size and leave an empty
    // text where an element was vacated. insert at 7, past the end, empties the last element.
    EXPECT_EQ(T(texts.begin() + 4, texts.end()), (T{"a,,b", "a,,", ",,", ",q,", ",q,", ",q,,."}));
}

TEST_F(VariableOpTest, InsertsAndDeletesInNumberArrays) {
    Run("  ia[0] = 1\n  ia[1] = 2\n  ia[2] = 3\n  ia[3] = 4\n  ia[4] = 5\n"
        "  varop a=ia, insert=1\n"
        "  trace ia[0] * 10000 + ia[1] * 1000 + ia[2] * 100 + ia[3] * 10 + ia[4]\n"
        "  varop a=ia, remove=0\n"
        "  trace ia[0] * 10000 + ia[1] * 1000 + ia[2] * 100 + ia[3] * 10 + ia[4]\n"
        "  varop a=ra, insert=0\n"
        "  varop a=ra, remove=2, insert=9\n"  // delete the last, then clear the last
        "  trace ra[0] * 100 + ra[1] * 10 + ra[2]\n",
        ".var real ra[3] = 2.5\n");
    // insert=1 on 1 to 5 gives 1, 0, 2, 3, 4 (10234), and remove=0 then gives 0, 2, 3, 4, 0
    // (2340). On ra, insert=0 clears the first element and remove=2 clears the last, leaving 0,
    // 2.5, 0 and so 0 + 25 + 0 = 25.
    EXPECT_EQ(Values(), (V{10234, 2340, 25}));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(VariableOpTest, ArrayOperationsRefuseOtherShapesAndSizes) {
    struct Case {
        const char* statement;
        const char* box;
        ErrorCode code = 0;
    };
    // A final size of 0 (5 - 5), a resize of the two-dimensional grid, and an insert or remove on
    // the single i or on grid each show one uncaptioned message box and make no report. Too large
    // a size reports instead. In every case trace 1 never runs.
    const Case cases[] = {
        {"varop a=ia, resize-=5",
         "\x95\xcf\x8dX\x8c\xe3\x82\xcc\x94z\x97\xf1\x83T\x83""C\x83Y\x82\xaa\x95s\x90\xb3\x82\xc5\x82\xb7\x81""B"},
        {"varop a=grid, resize=3",
         "\x94z\x97\xf1\x83T\x83""C\x83Y\x82\xf0\x95\xcf\x8dX\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc\x82\xb5"
         "\x82\xbd\x82\xaa\x81""A\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82P\x8e\x9f\x8c\xb3\x94z\x97\xf1\x82\xc5"
         "\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81""B"},
        {"varop a=i, insert=0",
         "\x94z\x97\xf1\x91}\x93\xfc\x8f\x88\x97\x9d\x82\xf0\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc\x82\xb5"
         "\x82\xbd\x82\xaa\x81""A\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82P\x8e\x9f\x8c\xb3\x94z\x97\xf1\x82\xc5"
         "\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81""B"},
        {"varop a=grid, remove=0",
         "\x94z\x97\xf1\x8d\xed\x8f\x9c\x8f\x88\x97\x9d\x82\xf0\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc\x82\xb5"
         "\x82\xbd\x82\xaa\x81""A\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82P\x8e\x9f\x8c\xb3\x94z\x97\xf1\x82\xc5"
         "\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81""B"},
        {"varop a=ia, resize=4000001", "", 101100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Run(std::string("  ") + c.statement + "\n  trace 1\n");
        EXPECT_TRUE(Trace().empty());
        if (c.code) {
            EXPECT_EQ(LastErrorCode(), c.code);
        } else {
            EXPECT_EQ(Boxes(), (T{c.box}));
            EXPECT_TRUE(Codes().empty());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(VariableOpTest, PutsVariablesBackToTheirInitialValues) {
    // reinit puts back the .var initial values for the scopes and types it selects. The first call
    // gives 5 * 100 + 60 = 560 and leaves r1 at 7.5 (75), with s2 rebuilt from "t" + "wo". The
    // second gives 5 * 100 + 6 = 506, r1 = 1.5 (15) and s1 = "one".
    Run("  a1 = 50\n  a2 = 60\n  r1 = 7.5\n  s1 = \"changed\"\n  s2 = \"changed\"\n"
        "  varop a=i, reinit=1, ints1=1, strs2=1\n"
        "  trace a1 * 100 + a2\n"
        "  trace r1 * 10\n"
        "  tracetext s1 + \"/\" + s2\n"
        "  varop a=i, reinit=1, reals1=1, ints2=1, strs1=1\n"
        "  trace a1 * 100 + a2\n"
        "  trace r1 * 10\n"
        "  tracetext s1 + \"/\" + s2\n",
        ".var int a1 = 5 scope=1\n"
        ".var int a2 = 6 scope=2\n"
        ".var real r1 = 1.5 scope=1\n"
        ".var str s1 = \"one\" scope=1\n"
        ".var str s2 = \"t\" + \"wo\" scope=2\n");
    ASSERT_TRUE(Codes().empty()) << Codes()[0];
    EXPECT_EQ(Values()[0], 560);
    EXPECT_EQ(Values()[1], 75);
    EXPECT_EQ(Texts()[2], "changed/two");
    EXPECT_EQ(Values()[3], 506);
    EXPECT_EQ(Values()[4], 15);
    EXPECT_EQ(Texts()[5], "one/two");
}

TEST_F(VariableOpTest, ReportsAboutVariables) {
    Run(std::string("  s = \"a") + kA + "b\"\n"
        "  ia[1] = 7\n  ia[3] = 7\n"
        "  sa[0] = \"b\"\n  sa[1] = \"a\"\n  sa[2] = \"a\"\n"
        "  varinfo a=grid, b=i, type=1\n  trace i\n"
        "  varinfo a=x, b=i, type=1, dims=1\n  trace i\n"
        "  varinfo a=grid, b=i, dims=1\n  trace i\n"
        "  varinfo a=grid, b=i, dim2=1\n  trace i\n"
        "  varinfo a=grid, b=i, dim3=1\n  trace i\n"
        "  varinfo a=s, b=i, length=1\n  trace i\n"
        "  varinfo a=s, b=i, charwidth=1\n  trace i\n"
        "  varinfo a=s, b=x, code=1\n  trace x\n"
        "  t = \"" + kA + "\"\n"
        "  varinfo a=t, b=i, charwidth=1\n  trace i\n"
        "  varinfo a=t, b=i, code=1\n  trace i\n"
        "  varinfo a=ia, b=i, search=1, int=7\n  trace i\n"
        "  varinfo a=ia, b=i, search=1, int=7, start=2\n  trace i\n"
        "  varinfo a=ia, b=i, search=1, int=8\n  trace i\n"
        "  varinfo a=ia, b=i, search=1, int=7, start=5\n  trace i\n"
        "  varinfo a=ia, b=i, search=1, int=0, start=-4\n  trace i\n"
        "  varinfo a=sa, b=i, search=1, str=\"a\"\n  trace i\n"
        "  varinfo a=sa, b=i, smallest=1\n  trace i\n"
        "  varinfo a=sa, b=i, smallest=1, start=2, end=2\n  trace i\n"
        "  varinfo a=sa, b=i, smallest=1, start=0, end=0\n  trace i\n"
        "  varinfo a=sa, b=i, smallest=1, start=3\n  trace i\n"
        "  varinfo a=x, b=i, search=1, real=0\n  trace i\n"
        "  varinfo a=sa, b=i, smallest=1, code=1\n  trace i\n"  // both run: the code is stored last
        "  t = \"\"\n"
        "  varinfo a=t, b=i, code=1\n  trace i\n"
        "  varinfo a=t, b=i, charwidth=1\n  trace 1\n");
    // length counts characters: a, kA and b make 3. charwidth and code read the first character
    // (a: width 1, code 97; kA: width 2, code 0x82a0). A search returns the first match at or
    // after start, treating a negative start as 0 and giving -1 for no match or a start at or past
    // the end. smallest returns the first of equal values. code on an empty text gives 0, but
    // charwidth on it reports and stops the script before trace 1.
    EXPECT_EQ(Values(), (V{1, 2, 2, 2, 0, 3, 1, 97, 2, 0x82a0, 1, 3, -1, -1, 0, 1, 1, 2, 0, -1, -1, 98, 0}));
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101450}));
}

TEST_F(VariableOpTest, LengthAndCodesNeedATextVariable) {
    // length, charwidth and code on the integer i each make the same single report, and trace 1
    // never runs.
    for (const char* statement : {"varinfo a=i, b=j, length=1", "varinfo a=i, b=j, charwidth=1",
                                  "varinfo a=i, b=j, code=1"}) {
        SCOPED_TRACE(statement);
        Run(std::string("  ") + statement + "\n  trace 1\n");
        EXPECT_TRUE(Trace().empty());
        EXPECT_EQ(Codes(), (std::vector<ErrorCode>{108220}));
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace script_test
