// Thread mode: the frame gate keeps the game thread's frames and the main thread's window work
// apart. The game thread holds it except while it paces itself; the main thread takes it around
// dispatching window events and taking the input snapshot. A waiting main thread goes first once
// the game thread lets go, and it serves window requests while it waits, so a game thread that
// asks the window thread for something while holding the gate is never stuck.
//
// Outside thread mode the gate is off and every call returns at once.
#pragma once

void EnableFrameGate(bool on);
bool FrameGateEnabled();

// Game thread.
void GameThreadEnterFrameGate();
void GameThreadLeaveFrameGate();

// Main (window) thread.
void MainThreadEnterFrameGate();
void MainThreadLeaveFrameGate();

class MainFrameGateGuard {
public:
    MainFrameGateGuard() { MainThreadEnterFrameGate(); }
    ~MainFrameGateGuard() { MainThreadLeaveFrameGate(); }
    MainFrameGateGuard(const MainFrameGateGuard&) = delete;
    MainFrameGateGuard& operator=(const MainFrameGateGuard&) = delete;
};
