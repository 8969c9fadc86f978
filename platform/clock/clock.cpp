/*
 * Serves time from the OS clocks or, while the test flag is on, from an atomic millisecond counter
 * and a mutex-guarded local time. The flag is read on each call, so switching it takes effect at
 * once. Under the test clock, sleeping advances the counter instead of waiting.
 */
#include "platform/clock/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {
std::atomic<bool> g_useTestClock{false};
std::atomic<uint32_t> g_testMs{0};

// The test local time changes rarely and is read whole, so a plain lock is enough.
std::mutex g_testLocalMutex;
LocalTime g_testLocal{2000, 1, 1, 0, 0, 0, 0, 6};

uint32_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits, then truncated: 5,000,000 s of uptime is 5,000,000,000 ms, which
    // becomes 705,032,704.
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}
}  // namespace

uint32_t TimeMs() {
    if (g_useTestClock.load(std::memory_order_acquire)) return g_testMs.load(std::memory_order_acquire);
    return MonotonicMs();
}

void SleepMs(uint32_t ms) {
    if (g_useTestClock.load(std::memory_order_acquire)) {
        // fetch_add wraps at 2^32, the same way the real clock does.
        g_testMs.fetch_add(ms, std::memory_order_acq_rel);
        // Lets other threads run, so a loop that paces itself by sleeping does not starve them.
        sched_yield();
        return;
    }
    // A zero sleep only yields and never calls the sleep primitive.
    if (ms == 0) {
        sched_yield();
        return;
    }
    // An absolute deadline keeps the total right when signals interrupt the sleep.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Carries whole seconds: 900,000,000 ns plus 250 ms gives 1,150,000,000 ns, so one second is
    // added and 150,000,000 ns remain.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // clock_nanosleep returns its error number rather than setting errno; any result other than
    // EINTR ends the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

LocalTime GetLocalTime() {
    if (g_useTestClock.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_testLocalMutex);
        return g_testLocal;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &parts);
    // tm counts years from 1900 and months from 0; the milliseconds come from the same realtime
    // reading.
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000L), parts.tm_wday};
}

void UseTestClock(bool on) { g_useTestClock.store(on, std::memory_order_release); }
bool TestClockInUse() { return g_useTestClock.load(std::memory_order_acquire); }
void SetTestClock(uint32_t ms) { g_testMs.store(ms, std::memory_order_release); }
void AdvanceTestClock(uint32_t ms) { g_testMs.fetch_add(ms, std::memory_order_acq_rel); }

void SetTestLocalTime(const LocalTime& t) {
    std::lock_guard lock(g_testLocalMutex);
    g_testLocal = t;
}
