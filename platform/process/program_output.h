// Running a helper program for its output (a desktop dialog), with an argument vector, never a shell.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How often the caller's wait callback runs while the program runs.
constexpr int kProgramWaitPollMs = 15;

// Runs argv[0] (searched in PATH) and waits for it; its standard output when it exits with code 0,
// nothing when it could not be started or ended otherwise. While it runs, whileWaiting (when given)
// is called with its process id about every kProgramWaitPollMs, so the caller's windows keep
// answering; when it returns false the program is ended and the result is nothing.
std::optional<std::string> RunProgramForOutput(const std::vector<std::string>& argv,
                                               const std::function<bool(pid_t program)>& whileWaiting = {});
// Whether a program of that name is found in PATH.
bool ProgramInPath(const std::string& name);
