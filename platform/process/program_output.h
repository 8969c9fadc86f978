// Running a helper program for its output (a desktop dialog), with an argument vector, never a shell.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// How often the caller's wait callback runs while the program runs.
constexpr int kProgramWaitPollMs = 15;

// How a run ended. A program that exits with a code of its own tells its answer by it (a dialog's
// cancel is not its failure), so the caller reads the code.
enum class ProgramEnd { Exited, NotStarted, Signalled, StoppedByCaller };

struct ProgramRun {
    ProgramEnd end = ProgramEnd::NotStarted;
    int exitCode = -1;   // when it exited
    std::string output;  // its standard output
};

// Runs argv[0] (searched in PATH) and waits for it. While it runs, whileWaiting (when given) is called
// with its process id about every kProgramWaitPollMs, so the caller's windows keep answering; when it
// returns false the program is ended. environment: the program's whole environment ("NAME=value"
// entries); empty gives it ours.
ProgramRun RunProgramForOutput(const std::vector<std::string>& argv,
                               const std::function<bool(pid_t program)>& whileWaiting = {},
                               std::span<const std::string> environment = {});
// Whether a program of that name is found in PATH.
bool ProgramInPath(const std::string& name);
