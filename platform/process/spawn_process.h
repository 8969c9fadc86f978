// Starting other programs: always with an argument vector, never through a shell.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Starts argv[0] (searched in PATH when it has no "/") with the arguments; workDir empty keeps ours.
// Returns the process id, or nothing when it could not be started.
// extraEnv: "NAME=value" entries added to (and overriding) this process's environment for the child.
std::optional<pid_t> SpawnProgram(const std::vector<std::string>& argv, const std::string& workDir = {},
                                  const std::vector<std::string>& extraEnv = {});

// Non-blocking: true once the process has ended (it is then reaped), with its exit code.
bool ProcessHasExited(pid_t pid, int* exitCode);
// Blocks until the process ends; returns its exit code (-1 when it did not end normally).
int WaitProcess(pid_t pid);
// Ends the process (SIGKILL) and reaps it.
void KillProcess(pid_t pid);

// Starts a program that runs on its own (an editor, a configuration tool); it is reaped in the
// background so no zombie remains. Returns false when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir = {});

// Reaps the process in the background once it ends, so no zombie remains.
void ReapInBackground(pid_t pid);
