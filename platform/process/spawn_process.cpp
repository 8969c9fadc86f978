/*
 * Starts child processes with posix_spawn, taking argv[0] as a path or searching PATH for it. The
 * child's environment is the extra entries plus the inherited ones they do not replace. It also
 * reaps children by polling, by blocking, after a kill, or on a detached thread, so no zombie
 * stays.
 */
#include "platform/process/spawn_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>
#include <thread>

extern char** environ;

std::optional<pid_t> SpawnProgram(const std::vector<std::string>& argv, const std::string& workDir,
                                  const std::vector<std::string>& extraEnv) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
    // An inherited entry is dropped when an extra entry has the same NAME= prefix: extraEnv
    // {"LANG=C"} removes the inherited LANG. Extra entries without '=' override nothing.
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool overridden = false;
        for (const std::string& x : extraEnv) {
            size_t eq = x.find('=');
            if (eq != std::string::npos && entry.substr(0, eq + 1) == std::string_view(x).substr(0, eq + 1)) overridden = true;
        }
        if (!overridden) env.push_back(*e);
    }
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    int rc = argv[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data())
                 : posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    return pid;
}

namespace {
// Gives -1 for a child that did not exit normally, such as one ended by a signal.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
}  // namespace

bool ProcessHasExited(pid_t pid, int* exitCode) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return false;
    // A failing waitpid (r < 0), for instance when pid is not our child, also counts as ended,
    // with code -1.
    if (exitCode) *exitCode = r == pid ? ExitCodeOf(status) : -1;
    return true;  // ended, or not our child any more
}

int WaitProcess(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid ? ExitCodeOf(status) : -1;
}

void KillProcess(pid_t pid) {
    kill(pid, SIGKILL);
    WaitProcess(pid);
}

bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir) {
    std::optional<pid_t> pid = SpawnProgram(argv, workDir);
    if (!pid) return false;
    // The detached thread blocks in waitpid until the child ends, so the caller never waits.
    std::thread([p = *pid] { WaitProcess(p); }).detach();
    return true;
}

void ReapInBackground(pid_t pid) {
    std::thread([pid] { WaitProcess(pid); }).detach();
}
