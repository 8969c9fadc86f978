// The task scheduler and interpreter. Each frame the frame loop runs passes over the task tree; a pass
// visits a group's children from the highest priority to the lowest, and every runnable task runs its
// commands one after another until a command handler yields. Also here: the instruction gate that
// holds scripts while the main window is inactive, the pause accounting of the play timers and the
// debug-mode exit by the four screen corners.
//
// Everything here belongs to the thread that runs frames, except the play timers and pause flags,
// which change under the global lock.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "script/script_task.h"

// --- Scheduler state ---
extern uint64_t g_TaskPassCounter;   // passes run so far (reserved variable 110)
extern uint64_t g_RunAgainRequest;   // set by a task: run another pass in the same frame
extern int64_t g_RunAgainPriority;   // non-zero: the next pass starts at the first task at or below it
extern ScriptTask* g_CurrentTask;      // the task whose commands run; null between passes
extern ObjectNode* g_CurrentTaskNode;
extern uint32_t g_CurrentCommand;    // index of the command being run
extern uint8_t g_RunWhenInactive;    // 1 at start: scripts run while the main window is inactive
// The window procedure may begin and end the inactivity pause from the main thread.
extern std::atomic<uint8_t> g_InactivityPaused;
extern std::atomic<uint8_t> g_ScriptPaused;

// What the window, input and message code supply. Missing entries: the main window is active, no
// messages are pumped, no cursor is read, the main window has the game configuration's size, the
// question box is the platform's, and clearing the message text does nothing.
struct InterpreterHost {
    bool (*mainWindowActive)() = nullptr;
    // Dispatches the waiting window messages; false when a quit message stopped the program.
    bool (*pumpWindowMessages)() = nullptr;
    // The cursor in screen coordinates; false when it cannot be read.
    bool (*cursorPosition)(int32_t& x, int32_t& y) = nullptr;
    // The main window's logical size (check codes 26 and 27).
    void (*mainWindowSize)(int32_t& width, int32_t& height) = nullptr;
    // A Yes/No question with the information icon, owned by the main window; returns kIdYes or kIdNo.
    int (*askYesNo)(std::string_view caption, std::string_view text) = nullptr;
    void (*clearMessageText)() = nullptr;
};
void SetInterpreterHost(const InterpreterHost& host);
const InterpreterHost& GetInterpreterHost();
void MainWindowLogicalSize(int32_t& width, int32_t& height);

// Resets the scheduler, the pauses, the play timers and the evaluator, and plugs the interpreter into
// the script data (argument access, instruction gate, text evaluator), the error reporter (the
// running command's file and line) and the variable store, and registers the script machine's
// commands (control flow, declarations and assignment, tasks, variable operations, maths). Called at
// start-up before the script data loads.
void InitInterpreter();
// Gives every node of the task tree its ScriptTask: the root a zero-filled one, the others (group ""
// and "SYSTEM") through ScriptTaskCtor, "SYSTEM" marked as the system task. 0, or -1 after a report.
int AttachTaskTreePayloads();

// Points the task "SYSTEM" at SYSTEM_START as LoadScriptData found it (script, program counter, block
// and loop depth). 0, or -1 when there is no start point or task, or after reporting 101600 for a
// label depth that no stack can hold.
int StartSystemTask();

// One scheduler pass over the children of a group node; returns 0. Tasks ended during the pass are
// freed when the outermost pass returns, and the current task is cleared then.
int RunTaskTree(ObjectNode* group);
// The frame's passes: clear the run-again request, count the pass, run the tree from the task root;
// again while a task asked for it and the quit flag is clear. Returns the quit flag.
int RunTaskPasses();

// Takes a task node (with its subtree) out of the task tree. Inside a pass the nodes are freed when
// the pass ends, so the scheduler never touches freed memory; outside a pass at once.
void EndTaskNode(ObjectNode* node);

// The first dispatch array's entry: holds the command while the inactivity pause is on, then runs it.
int InstructionGate();

// Pauses (the inactivity pause and the script pause each have a flag and a start stamp): the time
// between begin and end is left out of every running play timer.
void UpdateInactivityPause();
void BeginInactivityPause();
void EndInactivityPause();
void BeginScriptPause();
void EndScriptPause();

// The four play timers (reserved variable 1 elements 1 to 4).
constexpr int kPlayTimers = 4;
struct PlayTimer {
    uint32_t base = 0;       // TimeMs at start, moved on by pauses
    uint32_t stopStamp = 0;  // TimeMs when stopped
    uint8_t running = 1;
};
extern std::array<PlayTimer, kPlayTimers> g_PlayTimers;
// Every timer runs from now (start-up, when the engine is ready).
void StartPlayTimers(uint32_t now);
// The timer's value: (its stop stamp, or now while it runs) - its base, 32-bit.
uint32_t PlayTimerValue(int index);

// The running command's script file and line, for the error reporter.
std::optional<ErrorLocation> CurrentScriptLocation();

// Number of commands the debug mode has counted, and the corner bits seen so far.
uint64_t DebugCommandCount();
uint8_t DebugCornerBits();
