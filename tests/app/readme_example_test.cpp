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

// The folders of the README's `export PATH="$PWD/build/release:...:$PATH"`, with the release build's
// folder standing for this build's (both have the same layout).
std::vector<std::string> PathFolders(const std::vector<std::string>& exportLine) {
    std::vector<std::string> folders;
    if (exportLine.size() != 2 || exportLine[0] != "export") return folders;
    const std::string prefix = "PATH=\"", release = "$PWD/build/release";
    std::string list = exportLine[1];
    if (list.rfind(prefix, 0) != 0 || list.back() != '"') return folders;
    list = list.substr(prefix.size(), list.size() - prefix.size() - 1);
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ':');) {
        if (part == "$PATH") continue;
        if (part.rfind(release, 0) != 0) return {};
        folders.push_back(std::string(QOKARI_TEST_BINARY_DIR) + part.substr(release.size()));
    }
    return folders;
}

// The program of that name in the first of the folders that holds it, or "".
std::string FindOnPath(const std::vector<std::string>& folders, const std::string& name) {
    for (const std::string& f : folders)
        if (std::ifstream(f + "/" + name).good()) return f + "/" + name;
    return "";
}

TEST(ReadmeExample, AssembledAndPackedGameStartsAndRuns) {
    const ReadmeExample example = ReadExample();
    ASSERT_FALSE(example.source.empty());
    ASSERT_EQ(example.commands.size(), 4u);
    // The first line puts the build's folders on PATH, so that the others run as written.
    const std::vector<std::string> folders = PathFolders(example.commands[0]);
    ASSERT_FALSE(folders.empty()) << "the example does not say where the build puts the tools";
    TempFolder work;
    work.WriteFile("hello.qks", example.source);
    for (size_t i = 1; i + 1 < example.commands.size(); ++i) {
        std::vector<std::string> argv = example.commands[i];
        ASSERT_TRUE(argv[0] == "qkasm" || argv[0] == "qkpack") << argv[0];
        argv[0] = FindOnPath(folders, argv[0]);
        ASSERT_FALSE(argv[0].empty()) << example.commands[i][0] << " is in none of the PATH folders";
        std::optional<pid_t> pid = SpawnProgram(argv, work.path());
        ASSERT_TRUE(pid.has_value()) << argv[0];
        EXPECT_EQ(WaitProcess(*pid), 0) << example.commands[i][0];
    }
    const std::vector<std::string>& run = example.commands.back();
    ASSERT_EQ(run.size(), 2u);
    ASSERT_EQ(run[0], "qokari");
    EXPECT_FALSE(FindOnPath(folders, run[0]).empty()) << "qokari is in none of the PATH folders";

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
