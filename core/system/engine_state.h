// Process-wide state of the running program that every subsystem reads: the quit flag, the program
// folder and paths, the command line the scripts see, and when the engine came up. Start-up fills
// it (app/); the rest of the engine only reads it.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/clock/clock.h"

// Set by a fatal report or by the player's close; every thread polls it.
extern std::atomic<int> g_QuitFlag;

// Absolute host path (UTF-8, no trailing "/") of the program folder, which is the game folder.
extern std::string g_ProgramFolder;

constexpr int kCommandLineSlots = 9;     // slot 0 the program, 1..8 the arguments
constexpr int kMaxCommandLineArgs = 8;
constexpr int kPlayTimeStamps = 4;

struct ProgramPaths {
    std::string modulePath;       // Shift-JIS, lower-cased, "\" separators: <folder>\<program>
    std::string programFolder;    // Shift-JIS in the folder's own case, "\" separators, ends in "\"
    std::string appDataFolder;    // host path
    std::string documentsFolder;  // host path
    std::string instanceName;     // host path of the program in the game folder: the instance lock's name
    std::string folderMutexName;  // host path of the game folder, ending in "/": the folder lock's name
    std::string executableHost;   // this program's file (host path), for a restart
    std::string lockDir;          // where the single-instance locks live
};
extern ProgramPaths g_ProgramPaths;

struct CommandLineTable {
    std::array<std::string, kCommandLineSlots> slots;
    int count = 0;  // arguments, at most 8
};
extern CommandLineTable g_CommandLine;

extern bool g_RestartRequest;                                   // set by a script's end command
extern LocalTime g_StartLocalTime;                              // when the engine came up
extern std::array<uint32_t, kPlayTimeStamps> g_PlayTimeStamps;  // ms stamps taken when ready
