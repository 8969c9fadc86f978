/*
 * Hands a call from any thread to the window thread and blocks until it has run. A requester
 * queues a pointer to its stack-held Request under one mutex, bumps the wake count and waits on
 * g_RequestDone until the window thread marks it done. The window thread drains the queue in
 * ServeWindowRequests and alternates draining with waiting in ServeWindowRequestsUntil. Until
 * SetWindowThread(true) runs, every call runs on its caller.
 */
#include "platform/window/window_requests.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/threads/threads.h"

namespace {
// The requester must not return before done is set, since the queue holds only this object's
// address; its wait on g_RequestDone keeps that.
struct Request {
    const std::function<void()>* fn;
    bool done = false;
};

std::mutex g_Mutex;
std::condition_variable g_WindowThreadWake;  // the window thread: a request or a wake arrived
std::condition_variable g_RequestDone;       // the requesters: a request finished
std::deque<Request*> g_Queue;
// Bumped on every request and wake, so a waiter that saved it earlier can tell whether anything
// arrived since.
uint64_t g_WakeCount = 0;
std::atomic<bool> g_HasWindowThread{false};
std::thread::id g_WindowThreadId;
}  // namespace

void SetWindowThread(bool isWindowThread) {
    {
        std::lock_guard lock(g_Mutex);
        g_WindowThreadId = isWindowThread ? std::this_thread::get_id() : std::thread::id();
        g_HasWindowThread.store(isWindowThread);
    }
    // Whatever the window thread waits for, it serves the requests meanwhile: the thread it waits
    // for may be waiting here for it (a box).
    SetWaitServer(isWindowThread ? WaitServer{ServeWindowRequestsUntil, WakeWindowThread} : WaitServer{});
}

bool OnWindowThread() {
    std::lock_guard lock(g_Mutex);
    return g_HasWindowThread.load() && g_WindowThreadId == std::this_thread::get_id();
}

bool WindowThreadSet() { return g_HasWindowThread.load(); }

void RunOnWindowThread(const std::function<void()>& fn) {
    std::unique_lock lock(g_Mutex);
    // On the window thread itself the call runs directly: queuing it would wait for a thread that
    // is this one, forever.
    if (!g_HasWindowThread.load() || g_WindowThreadId == std::this_thread::get_id()) {
        lock.unlock();
        fn();
        return;
    }
    Request request{&fn};
    g_Queue.push_back(&request);
    ++g_WakeCount;
    g_WindowThreadWake.notify_all();
    g_RequestDone.wait(lock, [&] { return request.done; });
}

void ServeWindowRequests() {
    std::unique_lock lock(g_Mutex);
    while (!g_Queue.empty()) {
        Request* request = g_Queue.front();
        g_Queue.pop_front();
        // Unlocked while the call runs, so it can queue requests or wake without deadlocking on
        // g_Mutex.
        lock.unlock();
        (*request->fn)();
        lock.lock();
        request->done = true;
        g_RequestDone.notify_all();
    }
}

bool ServeWindowRequestsUntil(const std::function<bool()>& ready, uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint64_t seen;
        {
            // Taken before ready() is asked, so a wake between the two is not lost.
            std::lock_guard lock(g_Mutex);
            seen = g_WakeCount;
        }
        ServeWindowRequests();
        if (ready()) return true;
        std::unique_lock lock(g_Mutex);
        auto woken = [&] { return g_WakeCount != seen || !g_Queue.empty(); };
        if (timeoutMs == kWaitWindowForever) {
            g_WindowThreadWake.wait(lock, woken);
        } else if (!g_WindowThreadWake.wait_until(lock, deadline, woken)) {
            lock.unlock();
            ServeWindowRequests();
            return ready();
        }
    }
}

void WakeWindowThread() {
    std::lock_guard lock(g_Mutex);
    ++g_WakeCount;
    g_WindowThreadWake.notify_all();
}
