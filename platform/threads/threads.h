// Events, recursive locks and the service-stop signal the engine's threads are built on.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Timeout that never runs out.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// A signal that threads wait on. A manual-reset event stays set until Reset and releases every
// waiter; an auto-reset event releases exactly one waiter per Set and clears itself as it does.
class Event {
public:
    explicit Event(bool manualReset, bool initialState = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was (or became) set within timeoutMs; false on timeout.
    // An auto-reset event is cleared by the wait that returns true.
    bool Wait(uint32_t timeoutMs = kWaitForever);

private:
    friend bool WaitEventOrStop(Event& event, uint32_t timeoutMs);
    friend void RequestServiceStop();
    // take() is asked under the mutex; it holds when the wait is over (and has taken the event).
    template <class Take>
    bool WaitFor(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Take take);

    std::mutex mutex_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool signaled_;
    int servingWaiters_ = 0;  // waiters on the serving thread, which Set must wake
};

// The thread that runs the windows must go on serving other threads while it waits for one of them:
// a thread that shows a box waits until the window thread has run it. That thread names the wait
// that serves (it returns when ready() holds or timeoutMs passed, whichever is first, with the last
// value of ready()) and the call that wakes it to ask ready() again. On that thread every Event wait
// and every ServingWait goes through it; elsewhere nothing changes.
struct WaitServer {
    bool (*waitUntil)(const std::function<bool()>& ready, uint32_t timeoutMs) = nullptr;
    void (*wake)() = nullptr;
};
// Makes the calling thread the serving thread (an empty server: no thread serves).
void SetWaitServer(const WaitServer& server);
bool OnServingThread();
// On the serving thread: serves until ready() holds or timeoutMs passed; whoever makes ready() true
// calls WakeServingThread. Elsewhere: false at once (the caller waits its own way).
bool ServingWait(const std::function<bool()>& ready, uint32_t timeoutMs);
void WakeServingThread();

// The engine's critical sections: a thread that holds one may enter it again.
using RecursiveLock = std::recursive_mutex;

// The service-stop signal: asks the service threads (workers, file reader, decoder, pre-load) to
// end. It is separate from the engine's quit flag so shut-down can set the quit flag first and stop
// the services afterwards. It stays requested until ResetServiceStop.
void RequestServiceStop();
bool ServiceStopRequested();
void ResetServiceStop();

// Waits for event like Event::Wait, but returns false at once when the service stop is (or becomes)
// requested; RequestServiceStop wakes every thread blocked here. The stop takes precedence: when it
// is requested the event is left as it is, even when set.
bool WaitEventOrStop(Event& event, uint32_t timeoutMs = kWaitForever);

// Sleeps up to timeoutMs (real time, not the test clock); true as soon as the stop is requested.
bool WaitForServiceStop(uint32_t timeoutMs);

// Names the calling thread for debuggers and ps (cut to the 15 bytes the system keeps).
void SetThreadName(const char* name);
