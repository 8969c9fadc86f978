// The window procedure's busy flag: a depth, since handling one message may dispatch another, and
// a wait for it to reach 0. In thread mode the game thread's pacing waits here so that a frame never
// starts while the main thread is changing window state.
#pragma once

void EnterWindowProcedure();
void LeaveWindowProcedure();
bool WindowProcedureBusy();
// Returns once no message is being handled.
void WaitWindowProcedureIdle();

class WindowProcedureScope {
public:
    WindowProcedureScope() { EnterWindowProcedure(); }
    ~WindowProcedureScope() { LeaveWindowProcedure(); }
    WindowProcedureScope(const WindowProcedureScope&) = delete;
    WindowProcedureScope& operator=(const WindowProcedureScope&) = delete;
};
