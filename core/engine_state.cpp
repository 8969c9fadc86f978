/*
 * Defines the process-wide globals declared in the engine state header.
 */
#include "core/engine_state.h"

std::atomic<int> g_QuitFlag{0};
std::string g_ProgramFolder;
