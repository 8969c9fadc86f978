// A game that saves more than the process may write (ulimit -f): the program reports the failed save
// (102140, with the error number of a file too large) and ends as after any fatal report, instead of being killed by the
// file-size signal in the middle of the write with no word and a temp file left beside the save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/engine_startup.h"
#include "core/errors/error_report.h"
#include "platform/backend.h"
#include "platform/temp_folder.h"
#include "tools/lib/release_game_writer.h"

namespace {
constexpr rlim_t kFileSizeLimit = 64 << 10;

// What the child saw, as its exit status.
enum ChildResult { kReported = 0, kNotFatal = 1, kNoReport = 2 };
}  // namespace

TEST(SaveSizeLimit, ASaveLargerThanTheLimitIsReportedNotKilled) {
    TempFolder game, locks;
    // 30000 integers that do not pack small: about 240 KB of save.
    ASSERT_TRUE(WriteReleaseGameWithScript(game.path(), "",
                                           "  int big[30000] = 0\n"
                                           "  int i = 0\n"
                                           "  loop 30000\n"
                                           "    big[i] = i * 2654435761\n"
                                           "    i += 1\n"
                                           "  next\n"
                                           "  save dno=1, var=@big, file=\"big\"\n"
                                           "  wait frames=2\n"
                                           "  cmd end\n"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A program started by a shell whose ulimit -f is small: the signal's action is the default.
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        ForceHeadless(true);
        setenv("QOKARI_MAX_FRAMES", "20", 1);
        MainOptions o;
        o.programName = "qokari";
        o.args = {game.path()};
        o.lockDir = locks.path();
        const int status = QokariMain(o);
        int result = kNoReport;
        for (const ErrorReport& r : GetErrorReports())
            if (r.code == 102140) result = kReported;
        if (result == kReported && status != 1) result = kNotFatal;
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kReported) << "1: the run did not end as after a fatal report; 2: no 102140";
    // Nothing half-written is left: no save, no temp file.
    EXPECT_FALSE(std::filesystem::exists(game / "save/big.sd"));
    if (std::filesystem::exists(game / "save"))
        for (const auto& e : std::filesystem::directory_iterator(game / "save")) ADD_FAILURE() << e.path();
}
