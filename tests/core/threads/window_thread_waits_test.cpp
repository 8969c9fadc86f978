// The window thread waits for another thread that first needs the window thread (a box it shows):
// every kind of wait the window thread makes serves that request, so neither waits for ever. Each
// case runs in a child process that an alarm ends, so a wait that never ends fails the case.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "core/threads/engine_locks.h"
#include "platform/threads/threads.h"
#include "platform/window/window_requests.h"

namespace {

constexpr unsigned kAlarmSeconds = 30;

struct WaitCase {
    const char* name;
    // Runs on the window thread; the other thread has been started and calls back into the window
    // thread before it lets this wait end.
    void (*wait)();
};

Event g_Done(false);
Event g_ManualDone(true);

// The other thread: a window request (as a box is), then the signal the window thread waits for.
void RequestThenSignal(Event& done) {
    RunOnWindowThread([] {});
    done.Set();
}

const WaitCase kCases[] = {
    {"AutoResetEvent",
     [] {
         std::thread other(RequestThenSignal, std::ref(g_Done));
         if (!g_Done.Wait()) std::_Exit(2);
         other.join();
     }},
    {"ManualResetEventWithATimeout",
     [] {
         std::thread other(RequestThenSignal, std::ref(g_ManualDone));
         if (!g_ManualDone.Wait(kAlarmSeconds * 2000)) std::_Exit(2);
         other.join();
     }},
    {"EngineLock",
     [] {
         InitLocks();
         Event taken(true);
         std::thread other([&] {
             EngineLockGuard lock(kFileLock);
             taken.Set();
             RunOnWindowThread([] {});
         });
         // A plain wait: the other thread asks nothing of us before it holds the lock.
         while (!taken.Wait(1)) {
         }
         if (!EnterEngineLock(kFileLock)) std::_Exit(2);
         LeaveEngineLock(kFileLock, true);
         other.join();
         DeleteCriticalSections();
     }},
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WindowThreadWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WindowThreadWaits, ServeTheRequestsOfTheThreadWaitedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(kAlarmSeconds);
            SetWindowThread(true);
            GetParam().wait();
            SetWindowThread(false);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, WindowThreadWaits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

}  // namespace
