// Events, recursive locks and the service-stop signal the engine's threads are built on.
#pragma once
#include <condition_variable>
#include <cstdint>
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
    template <class Ready>
    bool WaitFor(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Ready ready);

    std::mutex mutex_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool signaled_;
};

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
