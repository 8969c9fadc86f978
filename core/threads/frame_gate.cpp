/*
 * Builds the frame gate from one mutex and condition variable. g_GameHolds and g_MainHolds say who
 * is inside, and g_MainWaiting counts main-thread entries in progress. The game thread blocks
 * while the main thread holds or waits, which gives the main thread priority. The main thread
 * instead tests its condition from the window-request loop, which the game thread wakes on
 * leaving.
 */
#include "core/threads/frame_gate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/window/window_requests.h"

namespace {
std::atomic<bool> g_Enabled{false};
std::mutex g_Mutex;
std::condition_variable g_Changed;
bool g_GameHolds = false;
bool g_MainHolds = false;
int g_MainWaiting = 0;
}  // namespace

void EnableFrameGate(bool on) {
    std::lock_guard lock(g_Mutex);
    g_Enabled.store(on);
    g_GameHolds = g_MainHolds = false;
    g_MainWaiting = 0;
}

bool FrameGateEnabled() { return g_Enabled.load(); }

void GameThreadEnterFrameGate() {
    if (!g_Enabled.load()) return;
    std::unique_lock lock(g_Mutex);
    g_Changed.wait(lock, [] { return !g_MainHolds && g_MainWaiting == 0; });
    g_GameHolds = true;
}

void GameThreadLeaveFrameGate() {
    if (!g_Enabled.load()) return;
    {
        std::lock_guard lock(g_Mutex);
        g_GameHolds = false;
    }
    g_Changed.notify_all();
    WakeWindowThread();
}

void MainThreadEnterFrameGate() {
    if (!g_Enabled.load()) return;
    {
        std::lock_guard lock(g_Mutex);
        ++g_MainWaiting;
    }
    ServeWindowRequestsUntil(
        [] {
            std::lock_guard lock(g_Mutex);
            if (g_GameHolds || g_MainHolds) return false;
            g_MainHolds = true;
            // The count drops only once the main thread holds the gate, so game entries stay
            // blocked from the start of its wait until it is inside.
            --g_MainWaiting;
            return true;
        },
        kWaitWindowForever);
}

void MainThreadLeaveFrameGate() {
    if (!g_Enabled.load()) return;
    {
        std::lock_guard lock(g_Mutex);
        g_MainHolds = false;
    }
    g_Changed.notify_all();
}
