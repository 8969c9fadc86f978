// Process-wide state of the engine core that every subsystem reads.
#pragma once
#include <atomic>
#include <string>

// Set by a fatal report or by the player's close; every thread polls it.
extern std::atomic<int> g_QuitFlag;

// Absolute host path (UTF-8, no trailing "/") of the program folder, which is the game folder.
extern std::string g_ProgramFolder;
