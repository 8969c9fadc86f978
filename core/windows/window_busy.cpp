/*
 * Counts nested window-procedure entries under one mutex; the leave that brings the depth to 0
 * wakes every waiter, and WaitWindowProcedureIdle blocks until then.
 */
#include "core/windows/window_busy.h"

#include <condition_variable>
#include <mutex>

namespace {
std::mutex g_Mutex;
std::condition_variable g_Idle;
int g_Depth = 0;  // guarded by g_Mutex
}  // namespace

void EnterWindowProcedure() {
    std::lock_guard lock(g_Mutex);
    ++g_Depth;
}

void LeaveWindowProcedure() {
    bool idle;
    {
        std::lock_guard lock(g_Mutex);
        // An unmatched leave keeps the depth at 0 instead of going negative.
        if (g_Depth > 0) --g_Depth;
        idle = g_Depth == 0;
    }
    if (idle) g_Idle.notify_all();
}

bool WindowProcedureBusy() {
    std::lock_guard lock(g_Mutex);
    return g_Depth > 0;
}

void WaitWindowProcedureIdle() {
    std::unique_lock lock(g_Mutex);
    g_Idle.wait(lock, [] { return g_Depth == 0; });
}
