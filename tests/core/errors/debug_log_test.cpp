/*
 * Tests the log writer and the error dialog with the backend forced headless, the program folder
 * redirected to a per-process temporary directory and a fixed test clock, so the file contents and
 * message boxes can be compared byte for byte. TearDown restores each of these settings.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"

namespace fs = std::filesystem;

namespace {
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        dir_ = fs::temp_directory_path() / ("qk-log-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        saved_ = g_ProgramFolder;
        g_ProgramFolder = dir_.string();
        UseTestClock(true);
        // Fixing the local time makes the header's date and time line known in advance.
        SetTestLocalTime({2026, 3, 9, 7, 5, 4, 0, 1});
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
    }
    void TearDown() override {
        UseTestClock(false);
        ForceHeadless(false);
        ResetErrorReporting();
        g_ProgramFolder = saved_;
        fs::remove_all(dir_);
    }
    std::string Log() {
        std::ifstream f(dir_ / "debuglog.txt", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string saved_;
};
}  // namespace

TEST_F(DebugLogTest, HeaderOnFirstWriteThenLines) {
    // This stands in the folder as an earlier run's log; the first write of a run removes it.
    std::ofstream(dir_ / "debuglog.txt") << "old run\n";
    const std::string dashes = "//" + std::string(76, '-') + "\n";
    size_t first = WriteLog("debuglog.txt", true, kDebugLogBudget, "value=%d", 12);
    size_t second = WriteLog("debuglog.txt", true, kDebugLogBudget, "%s", "next");
    // The header sits between two lines of "//" and 76 dashes, and each formatted write becomes
    // one line.
    const std::string want = dashes + "//\x81\xa1" "26/03/09 time=07:05:04\n" + dashes + "value=12\nnext\n";
    EXPECT_EQ(Log(), want);  // the old run's log was removed first
    // WriteLog returns the bytes it wrote, the header counting toward the first call.
    EXPECT_EQ(first + second, want.size());
    DeleteDebugLog();
    EXPECT_FALSE(fs::exists(dir_ / "debuglog.txt"));
}

TEST_F(DebugLogTest, BudgetWarningOncePerRun) {
    // Budgets of 0 and -5 are both exhausted, yet only the first write raises the warning box.
    WriteLog("debuglog.txt", true, 0, "a");
    WriteLog("debuglog.txt", true, -5, "b");
    auto boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].captionSjis, "");
    EXPECT_NE(boxes[0].textSjis.find("debuglog.txt \x82\xf0"), std::string::npos);
    EXPECT_EQ(boxes[0].textSjis.rfind("log \x82\xaa 10MB", 0), 0u);
}

TEST_F(DebugLogTest, ErrorDialogIsShownOnceWithTheQuitButton) {
    ShowErrorF(104060, 1, "a.png");
    // The second fatal report opens no second dialog.
    ShowErrorF(104060, 1, "b.png");
    auto boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].captionSjis, "QOKARI Debug Info.");
    EXPECT_EQ(boxes[0].textSjis.rfind("[a.png]", 0), 0u);
    // The headless backend records the quit button's answer.
    EXPECT_EQ(boxes[0].answer, 1034);
    // The fatal report set the quit flag, and TearDown does not clear it.
    g_QuitFlag.store(0);
}
