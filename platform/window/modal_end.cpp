/*
 * Holds the end request for modal loops in one lock-free atomic flag, so a signal handler may set
 * it.
 */
#include "platform/window/modal_end.h"

#include <atomic>

namespace {
std::atomic<bool> g_EndRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace

void RequestModalLoopsEnd() { g_EndRequested.store(true); }
bool ModalLoopsEndRequested() { return g_EndRequested.load(); }
void ClearModalLoopsEnd() { g_EndRequested.store(false); }
