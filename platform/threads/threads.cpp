#include "platform/threads/threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {
std::atomic<bool> g_stopRequested{false};

// Events that threads are blocked on in WaitEventOrStop. RequestServiceStop notifies each of them.
// A waiter registers before it checks the stop flag under its event's mutex, and the stopper sets the
// flag before it walks this list and takes each event's mutex, so no waiter can miss the stop.
std::mutex g_stopWaitersMutex;
std::vector<Event*> g_stopWaiters;

Event g_stopEvent(true, false);

using ServerWaitFn = bool (*)(const std::function<bool()>&, uint32_t);
using ServerWakeFn = void (*)();
std::atomic<ServerWaitFn> g_serverWait{nullptr};
std::atomic<ServerWakeFn> g_serverWake{nullptr};
std::atomic<std::thread::id> g_servingThread{};

// The server's wait when the calling thread is the serving thread, else null.
ServerWaitFn ServerWaitHere() {
    return g_servingThread.load() == std::this_thread::get_id() ? g_serverWait.load() : nullptr;
}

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
    bool wakeServer;
    {
        std::lock_guard lock(mutex_);
        signaled_ = true;
        wakeServer = servingWaiters_ > 0;
    }
    // Every waiter re-checks: one that leaves because of the stop must not swallow an auto-reset
    // event's only wake-up.
    changed_.notify_all();
    if (wakeServer) WakeServingThread();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signaled_ = false;
}

template <class Take>
bool Event::WaitFor(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Take take) {
    if (const ServerWaitFn serve = ServerWaitHere()) {
        // Counted before the first check, so a Set after it wakes the server.
        ++servingWaiters_;
        lock.unlock();
        const bool done = serve(
            [&] {
                std::lock_guard check(mutex_);
                return take();
            },
            timeoutMs);
        lock.lock();
        --servingWaiters_;
        return done;
    }
    if (timeoutMs == kWaitForever) {
        changed_.wait(lock, take);
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return changed_.wait_until(lock, deadline, take);
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    return WaitFor(lock, timeoutMs, [this] {
        if (!signaled_) return false;
        if (!manualReset_) signaled_ = false;
        return true;
    });
}

bool WaitEventOrStop(Event& event, uint32_t timeoutMs) {
    StopWaiterRegistration registration(&event);
    std::unique_lock lock(event.mutex_);
    bool taken = false;
    event.WaitFor(lock, timeoutMs, [&] {
        if (g_stopRequested.load(std::memory_order_acquire)) return true;
        if (!event.signaled_) return false;
        if (!event.manualReset_) event.signaled_ = false;
        taken = true;
        return true;
    });
    return taken;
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
    WakeServingThread();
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

void SetWaitServer(const WaitServer& server) {
    if (!server.waitUntil) {
        g_servingThread.store(std::thread::id());
        g_serverWait.store(nullptr);
        g_serverWake.store(nullptr);
        return;
    }
    g_serverWait.store(server.waitUntil);
    g_serverWake.store(server.wake);
    g_servingThread.store(std::this_thread::get_id());
}

bool OnServingThread() { return ServerWaitHere() != nullptr; }

bool ServingWait(const std::function<bool()>& ready, uint32_t timeoutMs) {
    const ServerWaitFn serve = ServerWaitHere();
    return serve ? serve(ready, timeoutMs) : false;
}

void WakeServingThread() {
    if (const ServerWakeFn wake = g_serverWake.load()) wake();
}
