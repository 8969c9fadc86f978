// The locks that keep a game from running twice, met as a player meets them: two game folders whose
// names differ only in case are two games, and a start whose lock folder cannot be had says why and
// fails instead of ending as if the game already ran.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_startup.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"
#include "platform/env_override.h"
#include "platform/process/spawn_process.h"
#include "platform/temp_folder.h"
#include "platform/text/cp932.h"
#include "platform/window/window_headless.h"
#include "tools/lib/release_game_writer.h"

namespace {

std::string ReadAll(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class InstanceLockRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessWindows();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
    }
    void TearDown() override { ForceHeadless(false); }
};

// One game folder ".../Case/game" runs; its twin ".../case/game", another game that only a
// lower-cased name would confuse with it, starts beside it, runs its script and leaves the first
// game's window alone.
TEST_F(InstanceLockRunTest, GameFoldersWhoseNamesDifferOnlyInCaseRunTogether) {
    const std::string program = std::string(QOKARI_TEST_BINARY_DIR) + "/qokari";
    TempFolder root, locks;
    const std::string upper = root / "Case/game", lower = root / "case/game";
    std::filesystem::create_directories(upper);
    std::filesystem::create_directories(lower);
    std::string error;
    ASSERT_TRUE(WriteReleaseGame(upper, "", &error)) << error;
    ASSERT_TRUE(WriteReleaseGameWithScript(lower, "",
                                           ".var str line = \"\"\n"
                                           "  line = \"twin ran\"\n"
                                           "  system code=52, s1=line\n"
                                           "  cmd end\n",
                                           &error))
        << error;

    EnvOverride frames("QOKARI_MAX_FRAMES", "1000000");
    MainOptions first;
    first.programName = "qokari";
    first.args = {upper};
    first.lockDir = locks.path();
    first.executablePath = program;  // the same program file as the twin's copy
    int firstResult = -1;
    std::thread engine([&] { firstResult = QokariMain(first); });

    auto mainWindow = [] {
        for (const HeadlessWindowRecord& w : HeadlessWindows())
            if (w.exists) return std::optional<HeadlessWindowRecord>(w);
        return std::optional<HeadlessWindowRecord>();
    };
    auto waitFor = [](auto condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    };
    const bool firstRuns = waitFor([&] { return mainWindow() && mainWindow()->presentCount > 0; });

    int twinStatus = -1;
    if (firstRuns) {
        EnvOverride runtime("XDG_RUNTIME_DIR", locks.path().c_str());
        EnvOverride headless("QOKARI_HEADLESS", "1");
        EnvOverride twinFrames("QOKARI_MAX_FRAMES", "600");  // a bound, should the script not end it
        std::optional<pid_t> twin = SpawnProgram({program, lower});
        if (twin) twinStatus = WaitProcess(*twin);
    }
    const int raisesSeen = mainWindow() ? mainWindow()->raiseCount : -1;
    NoteTerminateSignal();  // as Ctrl-C would
    engine.join();

    ASSERT_TRUE(firstRuns);
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(twinStatus, 0);
    EXPECT_NE(ReadFile(lower + "/debuglog.txt").find("twin ran"), std::string::npos)
        << "the twin ended without running its script";
    EXPECT_FALSE(std::filesystem::exists(upper + "/debuglog.txt"));
    EXPECT_EQ(raisesSeen, 0) << "the twin raised the other game's window";
}

// How the shared /tmp looks to a start without XDG_RUNTIME_DIR, in a private mount namespace with a
// /tmp of its own.
enum class SharedTmp { Writable, ReadOnly, OutOfInodes };

struct LockFolderCase {
    const char* name;
    SharedTmp tmp;
    void (*prepare)(const std::string& lockFolder);  // before /tmp is made read-only or full
    const char* reason;  // what the message says of the folder; nullptr: the game runs
};

void MakePrivateFolder(const std::string& dir) { mkdir(dir.c_str(), 0700); }

const LockFolderCase kLockFolderCases[] = {
    {"not there yet", SharedTmp::Writable, [](const std::string&) {}, nullptr},
    {"another user's", SharedTmp::Writable,
     [](const std::string& dir) {
         MakePrivateFolder(dir);
         (void)!chown(dir.c_str(), 65534, 65534);
     },
     " belongs to another user (uid 65534)"},
    {"open to others", SharedTmp::Writable,
     [](const std::string& dir) {
         MakePrivateFolder(dir);
         chmod(dir.c_str(), 0777);
     },
     " is open to other users (mode 0777)"},
    {"a link to a private folder", SharedTmp::Writable,
     [](const std::string& dir) {
         MakePrivateFolder("/tmp/elsewhere");
         (void)!symlink("/tmp/elsewhere", dir.c_str());
     },
     " is a symbolic link, not a folder"},
    {"a file", SharedTmp::Writable, [](const std::string& dir) { std::ofstream(dir) << "x"; }, " is not a folder"},
    {"read-only /tmp", SharedTmp::ReadOnly, [](const std::string&) {}, " cannot be made: Read-only file system"},
    {"/tmp out of inodes", SharedTmp::OutOfInodes, [](const std::string&) {},
     " cannot be made: No space left on device"},
    {"/tmp out of inodes, the folder there", SharedTmp::OutOfInodes, MakePrivateFolder,
     "/qokari-n-zcccgz6.lock: No space left on device"},
};

constexpr int kNoPrivateTmp = 99;

// In the forked child: a /tmp of its own as the case wants it, holding the game, then the start.
// Writes what a player would see to resultFd: the status, whether a window came, and each box.
int StartWithSharedTmp(const LockFolderCase& c, const std::string& lockFolder, int resultFd) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m,nr_inodes=64,mode=1777") != 0)
        return kNoPrivateTmp;
    if (mkdir("/tmp/game", 0755) != 0 || !WriteReleaseGame("/tmp/game")) return 98;
    c.prepare(lockFolder);
    if (c.tmp == SharedTmp::ReadOnly && mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return 97;
    if (c.tmp == SharedTmp::OutOfInodes)
        for (int i = 0; mkdir(("/tmp/filler" + std::to_string(i)).c_str(), 0700) == 0; ++i) {
        }
    MainOptions o;
    o.programName = "qokari";
    o.args = {"/tmp/game"};
    const int status = QokariMain(o);
    std::string out = "status " + std::to_string(status) + "\n";
    for (const HeadlessWindowRecord& w : HeadlessWindows()) out += "window " + std::to_string(w.id) + "\n";
    for (const MessageBoxRequest& box : HeadlessMessageBoxRequests())
        out += "box " + SjisToUtf8Lossy(box.captionSjis) + ": " + SjisToUtf8Lossy(box.textSjis) + "\n";
    (void)!write(resultFd, out.data(), out.size());
    return 0;
}

TEST_F(InstanceLockRunTest, StartWhoseLockFolderCannotBeHadSaysWhichAndWhyAndFails) {
    if (geteuid() != 0) GTEST_SKIP() << "a /tmp of its own needs root (CI runs as root)";
    EnvOverride runtime("XDG_RUNTIME_DIR", nullptr);
    EnvOverride frames("QOKARI_MAX_FRAMES", "2");
    const std::string lockFolder = "/tmp/qokari-" + std::to_string(getuid());
    for (const LockFolderCase& c : kLockFolderCases) {
        SCOPED_TRACE(c.name);
        ResetHeadlessWindows();
        ClearHeadlessMessageBoxRequests();
        int results[2], errors[2];
        ASSERT_EQ(pipe(results), 0);
        ASSERT_EQ(pipe(errors), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(results[0]);
            close(errors[0]);
            dup2(errors[1], STDERR_FILENO);
            _exit(StartWithSharedTmp(c, lockFolder, results[1]));
        }
        close(results[1]);
        close(errors[1]);
        const std::string stderrText = ReadAll(errors[0]);
        const std::string seen = ReadAll(results[0]);
        close(results[0]);
        close(errors[0]);
        int wait = 0;
        ASSERT_EQ(waitpid(pid, &wait, 0), pid);
        ASSERT_TRUE(WIFEXITED(wait)) << stderrText;
        if (WEXITSTATUS(wait) == kNoPrivateTmp) GTEST_SKIP() << "no private mount namespace here";
        ASSERT_EQ(WEXITSTATUS(wait), 0) << stderrText;

        if (c.reason == nullptr) {
            EXPECT_NE(seen.find("status 0\n"), std::string::npos) << seen << stderrText;
            EXPECT_NE(seen.find("window "), std::string::npos) << seen;
            EXPECT_EQ(seen.find("box "), std::string::npos) << seen;
            continue;
        }
        EXPECT_NE(seen.find("status 1\n"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("window "), std::string::npos) << seen;
        // Standard error and the box name the folder and say why.
        const std::string why = lockFolder + c.reason;
        EXPECT_NE(stderrText.find("qokari: "), std::string::npos) << stderrText;
        EXPECT_NE(stderrText.find(why), std::string::npos) << stderrText;
        const size_t box = seen.find("box ");
        EXPECT_NE(box, std::string::npos) << seen;
        if (box == std::string::npos) continue;
        EXPECT_EQ(seen.find("box ", box + 1), std::string::npos) << "one box: " << seen;
        EXPECT_NE(seen.find(why, box), std::string::npos) << seen;
    }
}

}  // namespace
