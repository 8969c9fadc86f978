// The program's entry and exit: single-instance locks, program paths, the engine start-up in its
// fixed order, the message loop, shut-down in order, and the restart a script may ask for.
//
// The program folder is the game folder: qokari [GAMEDIR] [switches]; GAMEDIR defaults to the
// current folder. The command-line slots that scripts see hold only the switches.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/engine_state.h"

constexpr int kMutexSlots = 3;           // start-up, instance, folder

// "zcccgz6": held only while a start decides whether it may run.
constexpr std::string_view kStartupMutexName = "zcccgz6";
constexpr uint32_t kStartupLockWaitMs = 5000;  // how long a start waits for another start's decision
constexpr uint32_t kStartupLockPollMs = 10;

// InitEngine's results.
constexpr int kStartRun = 0;     // run the loop
constexpr int kStartFailed = 1;  // a step failed; its message has been shown
constexpr int kStartDone = 2;    // the start did what was asked (/qkcfg, /info, a second copy)

struct MainOptions {
    std::string programName;         // argv[0] as the system passed it
    std::vector<std::string> args;   // the arguments after it: [GAMEDIR] [switches]
    std::string lockDir;             // empty: the user's runtime folder (FindLockDir)
    std::string executablePath;      // empty: this process's program file
};

constexpr int kFatalExitStatus = 1;  // exit status of a start that failed or a run ended by a fatal error

// The program: returns the process's exit status (0, or 1 when the start failed or a fatal error
// was reported).
int QokariMain(const MainOptions& options);

// The first argument is the game folder when it names a folder, or when it does not look like a
// switch ("-x", or "/" with no other "/": "/qkcfg", "/info", "/s"); the rest are switches.
struct ProgramArguments {
    std::string gameFolder;  // as given; empty: the current folder
    std::vector<std::string> switches;
};
ProgramArguments SplitProgramArguments(const std::vector<std::string>& args);

// The module path (game folder and program name, as the engine names them) must fit in a game
// path: every path a script builds on dir_program would be refused otherwise.
inline constexpr size_t kMaxGameFolderPath = 1023;
inline constexpr int kNotAGameFolder = -1;
inline constexpr int kGameFolderTooLong = -2;
// Fills g_ProgramPaths from the game folder's host path and the program's name; 0,
// kNotAGameFolder or kGameFolderTooLong.
int InitPaths(const std::string& gameFolderHost, const std::string& executableHost, const std::string& lockDir);
// Shift-JIS form of a host path as the engine names it: lower-cased ASCII, "\" separators.
std::string EngineFormPath(std::string_view hostPath);

void CopyCommandLineArgs(std::string_view programPath, const std::vector<std::string>& switches);

// 1 when the name is already held, 0 when taken into the slot, -1 when it cannot be taken.
int CreateNamedMutexSlot(int slot, std::string_view name);
void ReleaseMutexSlot(int slot);
void ReleaseMutexes();
// Takes the start-up lock into slot 0, waiting up to kStartupLockWaitMs while another start holds
// it. 0 taken, 1 still held after the wait (the start goes on without it), -1 cannot be taken.
int TakeStartupLock();
// Asks the copy that runs under that instance name to restore and raise its window.
void ActivateRunningInstance(std::string_view instanceName);

// What a new run in this process starts from: quit flag, loop, thread states, service stop, pacing.
void ResetEngineRunState();

int InitEngine();
void InitOnce();
int CreateRootTrees();
void Shutdown();

// Sets the quit flag, makes the main window's close mode the program's own request and closes it.
void RequestQuit();
// Starts a program on its own; 0, or -1 when it could not start.
int LaunchProgram(const std::vector<std::string>& argv);

// From a signal handler (SIGINT, SIGTERM): the loop turns it into RequestQuit.
void NoteTerminateSignal();
// The main loop's share of outside requests: the terminate signal, a second start's raise request.
void ServeProgramSignals();

// Screen-saver builds: what the switches ask for.
enum class ScreenSaverAction { StartNormally, Preview, EndAtOnce, ShowVersionBox };
ScreenSaverAction ClassifyScreenSaverArgs(const std::vector<std::string>& switches, int64_t* parentWindow);
// 1 when the program is to end.
int HandleScreenSaverArgs(const std::vector<std::string>& switches);

// The frame limit of QOKARI_MAX_FRAMES (0: none), for tests and CI.
uint64_t MaxFramesFromEnvironment();
