#include "core/threads/engine_locks.h"

#include <mutex>

#include "platform/threads/threads.h"

namespace {
// The mutexes outlive every Init/Delete cycle so that a late Leave never touches freed memory;
// the ready flag alone decides whether a lock is used, as the engine's start and stop expect.
std::recursive_mutex g_Locks[kEngineLockCount];
std::atomic<int> g_LockReady{0};
// The window thread waiting for a lock that another thread holds: that thread may show a box, which
// the window thread must run, so it serves while it waits and a Leave wakes it.
std::atomic<int> g_ServingWaiters{0};

void LockServing(std::recursive_mutex& lock) {
    if (lock.try_lock()) return;
    g_ServingWaiters.fetch_add(1);
    ServingWait([&] { return lock.try_lock(); }, kWaitForever);
    g_ServingWaiters.fetch_sub(1);
}
}  // namespace

void InitLocks() { g_LockReady.store(1); }

void DeleteCriticalSections() { g_LockReady.store(0); }

bool EngineLocksReady() { return g_LockReady.load() != 0; }

bool EnterEngineLock(EngineLockId id) {
    if (!g_LockReady.load()) return false;
    if (OnServingThread())
        LockServing(g_Locks[id]);
    else
        g_Locks[id].lock();
    if (!g_LockReady.load()) {  // deleted while we waited: behave as if never taken
        g_Locks[id].unlock();
        return false;
    }
    return true;
}

void LeaveEngineLock(EngineLockId id, bool taken) {
    if (!taken) return;
    g_Locks[id].unlock();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (g_ServingWaiters.load() > 0) WakeServingThread();
}
