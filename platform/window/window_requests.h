// The window thread's request queue: another thread that needs a window call hands it over and
// waits until the window thread has run it. The window thread serves the queue in its message pump
// and whenever it waits for another thread, so a thread that waits here can never block it.
#pragma once
#include <cstdint>
#include <functional>

// Makes the calling thread the window thread (or, with false, forgets it: calls then run directly).
void SetWindowThread(bool isWindowThread);
bool OnWindowThread();
bool WindowThreadSet();

// Runs fn on the window thread and returns when it is done. On the window thread itself, or when
// no window thread is set, fn runs at once.
void RunOnWindowThread(const std::function<void()>& fn);

// Window thread: runs every request waiting now.
void ServeWindowRequests();

// Window thread: serves requests until ready() returns true or timeoutMs of real time have passed
// (kWaitWindowForever: no limit). ready() is checked at the start, after each request served and
// whenever WakeWindowThread is called. Returns the last value of ready().
constexpr uint32_t kWaitWindowForever = 0xFFFFFFFFu;
bool ServeWindowRequestsUntil(const std::function<bool()>& ready, uint32_t timeoutMs);

// Wakes the window thread from ServeWindowRequestsUntil so that it checks its condition again.
void WakeWindowThread();
