// The engine's five locks. Allowed nestings: global then file (the sound thread loads sound files
// inside its turn), and file then pre-load (a load that finds its picture in the pre-load cache).
// Before the locks exist and after they are deleted, taking one does nothing.
#pragma once
#include <atomic>

enum EngineLockId {
    kGlobalLock,
    kFileLock,
    kPreloadLock,
    kFourthLock,  // created and deleted with the others; nothing takes it
    kDecodeLock,
    kEngineLockCount
};

// Creates the locks once and sets the ready flag; a second call does nothing.
void InitLocks();
// Clears the ready flag; does nothing when the locks do not exist.
void DeleteCriticalSections();
bool EngineLocksReady();

// Takes the lock when the locks are ready; returns whether it was taken (pass that to Leave).
bool EnterEngineLock(EngineLockId id);
void LeaveEngineLock(EngineLockId id, bool taken);

class EngineLockGuard {
public:
    explicit EngineLockGuard(EngineLockId id) : id_(id), taken_(EnterEngineLock(id)) {}
    ~EngineLockGuard() { LeaveEngineLock(id_, taken_); }
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;

private:
    EngineLockId id_;
    bool taken_;
};
