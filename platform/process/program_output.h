// Running a helper program for its output (a desktop dialog), with an argument vector, never a shell.
#pragma once
#include <optional>
#include <string>
#include <vector>

// Runs argv[0] (searched in PATH) and waits for it; its standard output when it exits with code 0,
// nothing when it could not be started or ended otherwise.
std::optional<std::string> RunProgramForOutput(const std::vector<std::string>& argv);
// Whether a program of that name is found in PATH.
bool ProgramInPath(const std::string& name);
