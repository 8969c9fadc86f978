#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"

namespace {
// Builds a qke.qkn image: 8 ignored bytes, the pair count, 4 ignored bytes, then code + text + NUL.
std::vector<uint8_t> QkeFile(const std::vector<std::pair<int32_t, std::string>>& pairs, uint32_t declared) {
    std::vector<uint8_t> f(16, 0xEE);
    for (int i = 0; i < 4; ++i) f[8 + i] = uint8_t(declared >> (8 * i));
    for (const auto& [code, text] : pairs) {
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(uint32_t(code) >> (8 * i)));
        f.insert(f.end(), text.begin(), text.end());
        f.push_back(0);
    }
    return f;
}

std::optional<ErrorLocation> TestLocation() { return ErrorLocation{"script\\main.txt", 42}; }

class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorReporting();
        ClearErrorTexts();
        SetErrorLocationProvider(nullptr);
        g_QuitFlag.store(0);
    }
    void TearDown() override { SetUp(); }
};

const std::string kInternal = std::string(GetErrorText(999999));
}  // namespace

TEST_F(ErrorReportTest, TextPrecedence) {
    SetErrorTextFile(QkeFile({{104060, "file text"}, {101000, "usage %d"}, {101000, "second"}}, 3));
    // Built-in beats the file; the file's first pair for a code is used; unknown gets the internal text.
    EXPECT_EQ(GetErrorText(104060), "[%s]\x83t\x83@\x83""C\x83\x8b\x82\xaa\n\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81""B");
    EXPECT_EQ(GetErrorText(101000), "usage %d");
    EXPECT_EQ(GetErrorText(123456), kInternal);
    EXPECT_EQ(kInternal.substr(0, 1), "[");
}

TEST_F(ErrorReportTest, HostileQkeFiles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        size_t pairs;
    };
    std::vector<uint8_t> noNul = QkeFile({{101000, "ok"}, {101001, "cut"}}, 2);
    noNul.pop_back();  // the last text has no NUL
    std::vector<std::pair<int32_t, std::string>> many;
    for (int i = 0; i < 300; ++i) many.push_back({100000 + i, "t"});
    const Case cases[] = {
        {"empty", {}, 0},
        {"header only", std::vector<uint8_t>(12, 0xFF), 0},
        {"count larger than data", QkeFile({{101000, "a"}}, 0xFFFFFFFF), 1},
        {"text without NUL", noNul, 1},
        {"code cut short", [] { auto f = QkeFile({{101000, "a"}}, 2); f.push_back(1); f.push_back(2); return f; }(), 1},
        {"more than 256 pairs", QkeFile(many, 300), 256},
    };
    for (const Case& c : cases) EXPECT_EQ(SetErrorTextFile(c.file), c.pairs) << c.name;
    EXPECT_EQ(GetErrorText(100255), "t");
    EXPECT_EQ(GetErrorText(100256), kInternal);  // pair 257 is ignored
}

TEST_F(ErrorReportTest, LocationPrefixIsByteExact) {
    SetErrorLocationProvider(TestLocation);
    ShowScriptErrorF(104060, 0, "bg\\title.png");
    std::vector<ErrorReport> reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string want =
        "[\x91\xce\x8f\xdb\x83t\x83@\x83""C\x83\x8b]\nscript\\main.txt\n\n[\x8f\xea\x8f\x8a]\n42 \x8ds\x96\xda\n\n"
        "[\x93\xe0\x97""e]\n\n[bg\\title.png]\x83t\x83@\x83""C\x83\x8b\x82\xaa\n\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81""B";
    EXPECT_EQ(reports[0].text, want);
    EXPECT_FALSE(reports[0].fatal);
    ASSERT_TRUE(GetRecordedErrorLocation().has_value());
    EXPECT_EQ(GetRecordedErrorLocation()->line, 42);
    // A report without location clears the recorded one.
    ShowError(100010, 0);
    EXPECT_FALSE(GetRecordedErrorLocation().has_value());
}

TEST_F(ErrorReportTest, FileTextsAreNeverFormatsForMissingArguments) {
    // A file text with placeholders for which no argument exists formats as 0 / "" instead of reading
    // past the arguments; a "%" in the location's file name is not a placeholder.
    SetErrorTextFile(QkeFile({{101000, "%s|%d|%x|%n|%s"}}, 1));
    SetErrorLocationProvider([]() -> std::optional<ErrorLocation> { return ErrorLocation{"a%s%n.txt", 1}; });
    ShowScriptErrorF(101000, 0, "x");
    std::string text = GetErrorReports().back().text;
    EXPECT_NE(text.find("a%s%n.txt"), std::string::npos);
    EXPECT_NE(text.find("x|0|0|%n|"), std::string::npos) << text;
}

TEST_F(ErrorReportTest, FatalSetsQuitAndNonFatalLeavesIt) {
    ShowError(100010, 0);
    EXPECT_EQ(g_QuitFlag.load(), 0);
    ShowError(100010, 1);
    EXPECT_EQ(g_QuitFlag.load(), 1);
    ShowError(100010, 0);
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(ErrorReportTest, DialogOncePerRun) {
    EXPECT_FALSE(ErrorDialogWasShown());
    ShowError(100010, 1);
    EXPECT_TRUE(ErrorDialogWasShown());
    ShowError(104060, 1);
    EXPECT_EQ(GetErrorReports().size(), 2u);  // both reported, one dialog
}

TEST_F(ErrorReportTest, LongTextsAreCutAtACharacterBoundary) {
    std::string longName(2000, 'n');
    ShowErrorF(104060, 0, longName);
    EXPECT_EQ(GetErrorReports().back().text.size(), kErrorTextBufferBytes - 1);
    // A two-byte character straddling the limit is dropped whole.
    std::string kana;
    for (int i = 0; i < 600; ++i) kana += "\x83\x41";
    ShowErrorF(104060, 0, "x" + kana);
    const std::string text = GetErrorReports().back().text;
    EXPECT_LE(text.size(), kErrorTextBufferBytes - 1);
    EXPECT_EQ((text.size() - 2) % 2, 0u);  // "[x" then whole characters
}

// Each report, the first and those after it that open no dialog, writes one line to standard error
// with its code and its text in UTF-8; a file error adds the file and the system's reason.
TEST_F(ErrorReportTest, EveryReportWritesOneLineToStandardError) {
    SetErrorTextFile(QkeFile({{101000, "%s: argument %s\nis %d"}, {102140, "cannot write [%s]"}}, 2));
    SetErrorLocationProvider(TestLocation);
    testing::internal::CaptureStderr();
    ShowScriptErrorF(101000, 1, "lay", "x", 7);
    ShowFileErrorF(102140, 0, FileFailure{"save\\demo.sd", EACCES}, "save\\demo.sd");
    ShowFileErrorF(104060, 1, FileFailure{"\x83p\x83""b\x83N.png", ENOENT}, "\x83p\x83""b\x83N.png");
    ShowFileErrorF(104010, 0, FileFailure{"anim.jpa"}, "anim.jpa");
    const std::string out = testing::internal::GetCapturedStderr();
    const std::string lines[] = {
        // [対象ファイル] script\main.txt [場所] 42 行目 [内容] lay: argument x is 7
        "qokari: error 101000 (fatal): [\xe5\xaf\xbe\xe8\xb1\xa1\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab] "
        "script\\main.txt [\xe5\xa0\xb4\xe6\x89\x80] 42 \xe8\xa1\x8c\xe7\x9b\xae "
        "[\xe5\x86\x85\xe5\xae\xb9] lay: argument x is 7",
        "qokari: error 102140: cannot write [save\\demo.sd] (file save\\demo.sd: Permission denied)",
        // [パック.png]ファイルが 存在しません。
        "qokari: error 104060 (fatal): [\xe3\x83\x91\xe3\x83\x83\xe3\x82\xaf.png]\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4"
        "\xe3\x83\xab\xe3\x81\x8c \xe5\xad\x98\xe5\x9c\xa8\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82"
        " (file \xe3\x83\x91\xe3\x83\x83\xe3\x82\xaf.png: No such file or directory)",
    };
    for (const std::string& line : lines) EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\nin\n" << out;
    EXPECT_NE(out.find("qokari: error 104010: [anim.jpa]"), std::string::npos) << out;
    EXPECT_NE(out.find("(file anim.jpa)\n"), std::string::npos) << out;
    EXPECT_EQ(GetErrorReports().size(), 4u);

    SetErrorReportsToStandardError(false);
    testing::internal::CaptureStderr();
    ShowError(101000, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("qokari: error"), std::string::npos);
    SetErrorReportsToStandardError(true);
}

TEST(EditorArguments, FormsBecomeArgumentVectors) {
    struct Case {
        const char* editor;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"EmEditor.exe", {"/w/a b.txt", "/l", "12"}},
        {"miw.EXE", {"/w/a b.txt+12"}},
        {"QXW32.exe", {"-J12", "/w/a b.txt"}},
        {"TeraPad.exe", {"/jl=12", "/w/a b.txt"}},
        {"whinny.exe", {"/w/a b.txt/12"}},
        {"vim", {"/w/a b.txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildEditorArguments(c.editor, "/w/a b.txt", 12), c.want) << c.editor;
}

TEST_F(ErrorReportTest, WidePlaceholdersAreBoundedWhileFormatting) {
    // 30,000 placeholders of 4096 columns each would make 120 MB before any cut. The text shown is
    // the first kErrorTextBufferBytes - 1 bytes, and no string on the way grows far beyond that.
    std::string wide;
    for (int i = 0; i < 30000; ++i) wide += "%4096d";
    SetErrorTextFile(QkeFile({{101000, wide}, {101001, "ab%4096d"}}, 2));
    for (bool located : {true, false}) {
        SetErrorLocationProvider(located ? TestLocation : nullptr);
        std::string text = FormatErrorWithLocation(101000, 0);
        EXPECT_EQ(text.size(), kErrorTextBufferBytes - 1);
        EXPECT_LT(text.capacity(), 4 * kErrorTextBufferBytes + 16384) << located;
        std::string plain = FormatError(101000, 0);
        EXPECT_EQ(plain.size(), kErrorTextBufferBytes - 1);
        EXPECT_LT(plain.capacity(), 4 * kErrorTextBufferBytes + 16384);
    }
    // What fits is kept whole, whatever the placeholder widths around it.
    SetErrorLocationProvider(nullptr);
    std::string small = FormatError(101001, 0, std::vector<FormatArg>{FormatArg(7)});
    EXPECT_EQ(small.substr(0, 2), "ab");
    EXPECT_EQ(small.size(), kErrorTextBufferBytes - 1);
    EXPECT_EQ(small.back(), ' ');
}
