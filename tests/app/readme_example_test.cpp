// The assembler README's example of a game that starts: its source and its commands, taken from
// the README itself, run with the built tools, and the folder they make started headless.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine_startup.h"
#include "core/errors/error_report.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/process/spawn_process.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"

namespace {
struct ReadmeExample {
    std::string source;                          // the fenced block of the section
    std::vector<std::vector<std::string>> commands;  // its indented command lines, split at blanks
};

ReadmeExample ReadExample() {
    std::ifstream in(std::string(QOKARI_SOURCE_DIR) + "/tools/qkasm/README.md");
    ReadmeExample out;
    std::string line;
    bool section = false, fenced = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (section) break;
            section = line == "## A game that starts";
            continue;
        }
        if (!section) continue;
        if (line == "```") {
            fenced = !fenced;
            continue;
        }
        if (fenced) {
            out.source += line + "\n";
        } else if (line.rfind("    ", 0) == 0) {
            std::istringstream words(line);
            std::vector<std::string> argv;
            for (std::string w; words >> w;) argv.push_back(w);
            out.commands.push_back(argv);
        }
    }
    return out;
}
}  // namespace

TEST(ReadmeExample, AssembledAndPackedGameStartsAndRuns) {
    const ReadmeExample example = ReadExample();
    ASSERT_FALSE(example.source.empty());
    ASSERT_EQ(example.commands.size(), 3u);
    TempFolder work;
    work.WriteFile("hello.qks", example.source);
    for (size_t i = 0; i + 1 < example.commands.size(); ++i) {
        std::vector<std::string> argv = example.commands[i];
        ASSERT_TRUE(argv[0] == "qkasm" || argv[0] == "qkpack") << argv[0];
        argv[0] = std::string(QOKARI_TEST_BINARY_DIR) + "/tools/" + argv[0];
        std::optional<pid_t> pid = SpawnProgram(argv, work.path());
        ASSERT_TRUE(pid.has_value()) << argv[0];
        EXPECT_EQ(WaitProcess(*pid), 0) << example.commands[i][0];
    }
    const std::vector<std::string>& run = example.commands.back();
    ASSERT_EQ(run.size(), 2u);
    ASSERT_EQ(run[0], "qokari");

    ForceHeadless(true);
    ResetHeadlessWindows();
    UseTestClock(true);
    EnvOverride frames("QOKARI_MAX_FRAMES", "5");
    TempFolder locks;
    MainOptions o;
    o.programName = "qokari";
    o.args = {work / run[1]};
    o.lockDir = locks.path();
    EXPECT_EQ(QokariMain(o), 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().text;
    std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.back().pictureWidth, 640);
    UseTestClock(false);
    ForceHeadless(false);
}
