#include "platform/threads/threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {
std::atomic<bool> g_stopRequested{false};

// Events that threads are blocked on in WaitEventOrStop. RequestServiceStop notifies each of them.
// A waiter registers before it checks the stop flag under its event's mutex, and the stopper sets the
// flag before it walks this list and takes each event's mutex, so no waiter can miss the stop.
std::mutex g_stopWaitersMutex;
std::vector<Event*> g_stopWaiters;

Event g_stopEvent(true, false);

class StopWaiterRegistration {
public:
    explicit StopWaiterRegistration(Event* e) : event_(e) {
        std::lock_guard lock(g_stopWaitersMutex);
        g_stopWaiters.push_back(event_);
    }
    ~StopWaiterRegistration() {
        std::lock_guard lock(g_stopWaitersMutex);
        auto it = std::find(g_stopWaiters.begin(), g_stopWaiters.end(), event_);
        if (it != g_stopWaiters.end()) g_stopWaiters.erase(it);
    }
    StopWaiterRegistration(const StopWaiterRegistration&) = delete;
    StopWaiterRegistration& operator=(const StopWaiterRegistration&) = delete;

private:
    Event* event_;
};
}  // namespace

Event::Event(bool manualReset, bool initialState) : manualReset_(manualReset), signaled_(initialState) {}

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        signaled_ = true;
    }
    // Every waiter re-checks: one that leaves because of the stop must not swallow an auto-reset
    // event's only wake-up.
    changed_.notify_all();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signaled_ = false;
}

template <class Ready>
bool Event::WaitFor(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Ready ready) {
    if (timeoutMs == kWaitForever) {
        changed_.wait(lock, ready);
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return changed_.wait_until(lock, deadline, ready);
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!WaitFor(lock, timeoutMs, [this] { return signaled_; })) return false;
    if (!manualReset_) signaled_ = false;
    return true;
}

bool WaitEventOrStop(Event& event, uint32_t timeoutMs) {
    StopWaiterRegistration registration(&event);
    std::unique_lock lock(event.mutex_);
    auto stopped = [] { return g_stopRequested.load(std::memory_order_acquire); };
    event.WaitFor(lock, timeoutMs, [&] { return stopped() || event.signaled_; });
    if (stopped() || !event.signaled_) return false;
    if (!event.manualReset_) event.signaled_ = false;
    return true;
}

void RequestServiceStop() {
    g_stopRequested.store(true, std::memory_order_release);
    g_stopEvent.Set();
    std::lock_guard lock(g_stopWaitersMutex);
    for (Event* e : g_stopWaiters) {
        // Taking the event's mutex orders this wake-up after the waiter's check of the flag.
        { std::lock_guard eventLock(e->mutex_); }
        e->changed_.notify_all();
    }
}

bool ServiceStopRequested() { return g_stopRequested.load(std::memory_order_acquire); }

void ResetServiceStop() {
    g_stopRequested.store(false, std::memory_order_release);
    g_stopEvent.Reset();
}

bool WaitForServiceStop(uint32_t timeoutMs) { return g_stopEvent.Wait(timeoutMs); }

void SetThreadName(const char* name) {
    if (name == nullptr) return;
    std::string cut(name);
    if (cut.size() > 15) cut.resize(15);
    pthread_setname_np(pthread_self(), cut.c_str());
}
