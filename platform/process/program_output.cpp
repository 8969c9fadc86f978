/*
 * Runs a helper with posix_spawnp, joins its standard output to a pipe that the parent reads to
 * the end, then waits for the program to end. When a wait callback is given, both reading and
 * waiting wake every kProgramWaitPollMs to give it a turn. A false answer kills and reaps the
 * program. ProgramInPath checks a name against the PATH directories.
 */
#include "platform/process/program_output.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process/spawn_process.h"

extern char** environ;

ProgramRun RunProgramForOutput(const std::vector<std::string>& argv,
                               const std::function<bool(pid_t program)>& whileWaiting,
                               std::span<const std::string> environment) {
    ProgramRun run;
    if (argv.empty() || argv[0].empty()) return run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The child keeps only its stdout copy of the write end, and the parent closes its own copy
    // right after spawning. So read returns 0 once the child's writers have all gone.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(),
                                environment.empty() ? environ : env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return run;
    }
    // The caller's turn between waits; giving up ends the program.
    auto keepWaiting = [&] {
        if (!whileWaiting || whileWaiting(pid)) return true;
        KillProcess(pid);
        return false;
    };
    char buffer[4096];
    for (;;) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        // Without a callback, poll waits with no timeout; an EINTR then passes through
        // keepWaiting, which answers true.
        const int ready = poll(&fd, 1, whileWaiting ? kProgramWaitPollMs : -1);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            if (!keepWaiting()) {
                close(pipeFds[0]);
                run.end = ProgramEnd::StoppedByCaller;
                return run;
            }
            continue;
        }
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    // A program may close its output before it ends.
    int code = -1;
    while (!ProcessHasExited(pid, &code)) {
        if (!whileWaiting) {
            code = WaitProcess(pid);
            break;
        }
        if (!keepWaiting()) {
            run.end = ProgramEnd::StoppedByCaller;
            return run;
        }
        poll(nullptr, 0, kProgramWaitPollMs);
    }
    // The exit code reads -1 when the program did not end by exiting.
    run.end = code < 0 ? ProgramEnd::Signalled : ProgramEnd::Exited;
    run.exitCode = code;
    return run;
}

bool ProgramInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return false;
    std::string all(path);
    size_t start = 0;
    // Using <= lets the entry after a final colon be examined, and empty entries are skipped.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}
