/*
 * Defines the shared engine state; it starts empty and zeroed, with no quit or restart requested.
 */
#include "core/system/engine_state.h"

std::atomic<int> g_QuitFlag{0};
std::string g_ProgramFolder;
ProgramPaths g_ProgramPaths;
CommandLineTable g_CommandLine;
bool g_RestartRequest = false;
LocalTime g_StartLocalTime{};
std::array<uint32_t, kPlayTimeStamps> g_PlayTimeStamps{};
