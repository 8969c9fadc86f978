/*
 * Defines the shared frame state with the header's start values.
 */
#include "core/threads/frame_state.h"

FramePacing g_FramePacing;
bool g_ThreadMode = false;
bool g_Running = true;
std::atomic<uint8_t> g_CloseQuestionOpen{0};
