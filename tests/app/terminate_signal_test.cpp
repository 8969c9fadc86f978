// Ctrl-C and a polite kill reach the real program: a game that waits ends in order, a game whose
// script never waits (so no frame ever serves the request) still ends, a little later or at a
// second signal; in thread mode too (the ThreadSanitizer build runs those cases).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process/spawn_process.h"
#include "platform/temp_folder.h"
#include "tools/lib/release_game_writer.h"

namespace {

constexpr char kStartedLine[] = "looping";

// The script notes in the debug log that it has reached its loop, then loops. A waiting script
// works a while in each frame, so that a signal mostly finds the game thread inside a frame.
std::string LoopScript(bool waits) {
    std::string s = "  int n = 0\n  str started = \"" + std::string(kStartedLine) + "\"\n  system code=52, s1=started\n  loop\n    n += 1\n";
    if (waits) s += "    loop 5000\n      n += 1\n    next\n    wait frames=1\n";
    return s + "  next\n";
}

bool LogHas(const std::string& path, const std::string& line) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(line) != std::string::npos;
}

struct Ending {
    bool ended = false;
    int status = 0;  // as waitpid gives it
};

Ending WaitForEnd(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    Ending e;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &e.status, WNOHANG) == pid) {
            e.ended = true;
            return e;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return e;
}

struct SignalCase {
    const char* name;
    bool scriptWaits;
    int signal;
    int times;            // signals sent, one after the other
    bool endsInOrder;     // status 0; else ended by the signal itself
    bool threadMode = false;  // frames on a game thread of their own
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminateSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminateSignalTest, TheProgramEnds) {
    const SignalCase& c = GetParam();
    TempFolder game, runtime;
    std::string error;
    ASSERT_TRUE(WriteReleaseGameWithScript(game.path(), c.threadMode ? "thread=1" : "", LoopScript(c.scriptWaits), &error)) << error;
    const std::string program = std::string(QOKARI_TEST_BINARY_DIR) + "/qokari";
    // A runtime folder of its own: starts elsewhere on the machine do not meet its locks.
    std::optional<pid_t> pid =
        SpawnProgram({program, game.path()}, {}, {"QOKARI_HEADLESS=1", "XDG_RUNTIME_DIR=" + runtime.path()});
    ASSERT_TRUE(pid.has_value());

    const std::string log = game / "debuglog.txt";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!LogHas(log, kStartedLine) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!LogHas(log, kStartedLine)) {
        KillProcess(*pid);
        FAIL() << "the game did not reach its loop";
    }

    for (int i = 0; i < c.times; ++i) {
        kill(*pid, c.signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const Ending end = WaitForEnd(*pid, std::chrono::seconds(60));
    ASSERT_TRUE(end.ended) << "still running a minute after the signal";
    if (c.endsInOrder) {
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
    } else {
        EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == c.signal) << "status " << end.status;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminateSignalTest,
    ::testing::Values(SignalCase{"WaitingScriptSigterm", true, SIGTERM, 1, true},
                      SignalCase{"WaitingScriptSigint", true, SIGINT, 1, true},
                      SignalCase{"BusyScriptSigterm", false, SIGTERM, 1, false},
                      SignalCase{"BusyScriptSigint", false, SIGINT, 1, false},
                      SignalCase{"BusyScriptSecondSigterm", false, SIGTERM, 2, false},
                      // The window thread serves the signal while the game thread ends its loop.
                      SignalCase{"ThreadModeWaitingScriptSigterm", true, SIGTERM, 1, true, true},
                      SignalCase{"ThreadModeWaitingScriptSigint", true, SIGINT, 1, true, true},
                      SignalCase{"ThreadModeBusyScriptSigterm", false, SIGTERM, 1, false, true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
