// Runs a shell command line (its arguments already quoted) as an author would type it, and gives
// back what it printed on standard output and error together.
#pragma once
#include <cstdio>
#include <string>

inline std::string CommandOutput(const std::string& commandLine, int& status) {
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return {};
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    status = pclose(pipe);
    return output;
}
