// A game made as an author makes one: a UTF-8 source assembled by the qkasm program without `.error`
// lines, packed by qkpack --settings, started headless. Its script error shows the real text, in the
// error dialog and on standard error, and the source's Japanese text reached the game in Shift-JIS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "core/errors/error_report.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "platform/env_override.h"
#include "platform/process/spawn_process.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"

namespace {

// The window caption こんにちは in UTF-8; the script jumps to a label computed at run time that
// does not exist (line 7).
const char kSource[] =
    "; hello.qks, saved by a Linux editor\n"
    ".config width=320 height=240 caption=\"\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\"\n"
    ".script main.txt\n"
    "*SYSTEM_START\n"
    "  text \"\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\"\n"
    "  wait frames=2\n"
    "  goto (\"now\" + \"here\")\n";

// [対象ファイル]\nmain.txt\n\n[場所]\n7 行目\n\n[内容]\n\n
const std::string kLocation =
    "[\x91\xce\x8f\xdb\x83t\x83@\x83""C\x83\x8b]\nmain.txt\n\n[\x8f\xea\x8f\x8a]\n7 \x8ds\x96\xda\n\n"
    "[\x93\xe0\x97""e]\n\n";

void RunTool(const std::vector<std::string>& args, const std::string& folder) {
    std::vector<std::string> argv = args;
    argv[0] = std::string(QOKARI_TEST_BINARY_DIR) + "/tools/" + argv[0];
    std::optional<pid_t> pid = SpawnProgram(argv, folder);
    ASSERT_TRUE(pid.has_value()) << argv[0];
    ASSERT_EQ(WaitProcess(*pid), 0) << args[0];
}

}  // namespace

TEST(AuthoredGame, ScriptErrorShowsItsRealText) {
    TempFolder work;
    work.WriteFile("hello.qks", kSource);
    RunTool({"qkasm", "-o", "game", "hello.qks"}, work.path());
    RunTool({"qkpack", "--settings", "out/data.qkp", "game"}, work.path());

    ForceHeadless(true);
    ResetHeadlessWindows();
    ClearHeadlessMessageBoxRequests();
    UseTestClock(true);
    EnvOverride frames("QOKARI_MAX_FRAMES", "20");
    TempFolder locks;
    MainOptions o;
    o.programName = "qokari";
    o.args = {work / "out"};
    o.lockDir = locks.path();
    testing::internal::CaptureStderr();
    const int status = QokariMain(o);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    const std::vector<ErrorReport> reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 1u) << reports.front().text;
    EXPECT_EQ(reports[0].code, 108180);
    EXPECT_EQ(reports[0].text, kLocation + "The label [nowhere] does not exist.");
    bool dialogShown = false;
    for (const MessageBoxRequest& r : HeadlessMessageBoxRequests()) dialogShown = dialogShown || r.textSjis == reports[0].text;
    EXPECT_TRUE(dialogShown);
    EXPECT_NE(errors.find("qokari: error 108180 (fatal): "), std::string::npos) << errors;
    EXPECT_NE(errors.find("7 \xe8\xa1\x8c\xe7\x9b\xae [\xe5\x86\x85\xe5\xae\xb9] The label [nowhere] does not exist.\n"),
              std::string::npos)
        << errors;

    // The caption went through the UTF-8 source into the game's Shift-JIS and back out to the window.
    const std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().captionUtf8, "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf");

    ResetErrorReporting();
    ClearHeadlessMessageBoxRequests();
    UseTestClock(false);
    ForceHeadless(false);
}
