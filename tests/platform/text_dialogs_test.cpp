// The desktop's dialog program (zenity) as the text dialogs run it: the waiting thread keeps its
// windows answering, and the program's end closes the dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dialogs/text_dialogs.h"
#include "platform/env_override.h"
#include "platform/temp_folder.h"

namespace {
TempFolder* g_Folder = nullptr;
std::atomic<int> g_Calls{0};

// Stands in for the program's frame loop: the first call lets the dialog program answer.
bool ServeOnce() {
    if (g_Calls.fetch_add(1) == 0) std::ofstream(*g_Folder / "served") << "1";
    return true;
}
bool Quitting() {
    g_Calls.fetch_add(1);
    return false;
}

class DialogProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Folder = &folder_;
        g_Calls.store(0);
        ClearHeadlessTextDialogs();
    }
    void TearDown() override {
        SetTextDialogWaitHook(nullptr);
        g_Folder = nullptr;
    }
    // A "zenity" first in PATH that runs the script.
    void FakeDialogProgram(const std::string& script) {
        const std::string path = folder_ / "zenity";
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        chmod(path.c_str(), 0755);
    }
    TempFolder folder_;
    EnvOverride headless_{"QOKARI_HEADLESS", nullptr};
    EnvOverride display_{"DISPLAY", ":qokari-test"};
    EnvOverride path_{"PATH", (folder_.path() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")).c_str()};
};
}  // namespace

TEST_F(DialogProgramTest, TheWaitingThreadIsServedWhileTheProgramRuns) {
    // The program answers only once the waiting thread has had its turn (or gives up after 5 s).
    FakeDialogProgram("cd '" + folder_.path() +
                      "'; i=0; while [ ! -f served ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; "
                      "[ -f served ] && echo Name || echo late");
    SetTextDialogWaitHook(ServeOnce);
    const TextDialogResult r = PlatformTextInputDialog("caption", "prompt", "default", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.textSjis, "Name");
    EXPECT_GE(g_Calls.load(), 1);
}

TEST_F(DialogProgramTest, TheProgramsEndClosesTheDialog) {
    FakeDialogProgram("exec sleep 30");
    SetTextDialogWaitHook(Quitting);
    const TextDialogResult r = PlatformTextInputDialog("caption", "prompt", "default", true);
    EXPECT_EQ(r.status, 0);  // as cancelled
    EXPECT_EQ(g_Calls.load(), 1);
}
