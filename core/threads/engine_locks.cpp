#include "core/threads/engine_locks.h"

#include <mutex>

namespace {
// The mutexes outlive every Init/Delete cycle so that a late Leave never touches freed memory;
// the ready flag alone decides whether a lock is used, as the engine's start and stop expect.
std::recursive_mutex g_Locks[kEngineLockCount];
std::atomic<int> g_LockReady{0};
}  // namespace

void InitLocks() { g_LockReady.store(1); }

void DeleteCriticalSections() { g_LockReady.store(0); }

bool EngineLocksReady() { return g_LockReady.load() != 0; }

bool EnterEngineLock(EngineLockId id) {
    if (!g_LockReady.load()) return false;
    g_Locks[id].lock();
    if (!g_LockReady.load()) {  // deleted while we waited: behave as if never taken
        g_Locks[id].unlock();
        return false;
    }
    return true;
}

void LeaveEngineLock(EngineLockId id, bool taken) {
    if (taken) g_Locks[id].unlock();
}
