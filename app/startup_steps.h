// Steps of start-up, the frame and shut-down that belong to subsystems which are not part of the
// program yet. Each is one function named for what it does; startup_steps.cpp says, per step, what
// it does until its subsystem fills it. When a subsystem lands, its step calls it.
#pragma once
#include <cstdint>
#include <string>

#include "core/windows/screen_window.h"
#include "core/windows/window_steps.h"

struct ObjectNode;

// ---- Start-up (in the order InitEngine runs them) ----
void BindCompanionLibrariesStep(); // zlib-style, PNG and Snp compression
void StartPreloadThreadStep();
void CreateMenuBarWindowStep();
void InitJoysticksStep();
void LoadEmoteLibrariesStep();     // loading them switches Direct3D drawing on
void LoadWebpSupportStep();
void WriteEnvironmentReportStep();
bool ScriptTasksRunStep();         // the task scheduler runs the task "SYSTEM"
bool ScriptsCanEndRunStep();       // a script command can end the program
void ConnectScriptHostsStep();
int StartSoundSystemStep();
void ClearMemorySlotsStep();
int InitDirect3DStep();            // 0 ok, 1 fall back with a message, -1 fall back and quit
void FallBackToProcessorDrawingStep();
int RunScreenSaverPreviewStep(int64_t parentWindow);

// ---- One-time tables (InitOnce) ----
void SeedRandomGeneratorsStep();
void InitPathCharTableStep();
void BuildEvaluatorEntryTablesStep();
void BuildKeyTransitionTableStep();
void BuildVariableOperatorTablesStep();
void InitMessageTextAndFontListStep();
void ProbeDirectXVersionStep();

// ---- The payloads of the four trees' first nodes (CreateRootTrees) ----
int AttachTaskTreePayloadsStep();  // the group "" and the system task "SYSTEM"
int AttachSoundTreePayloadStep();  // the sound channel of "S0"
int AttachMenuTreePayloadStep();   // the menu item "M0"
void HandScriptBodyKeyStep();

// ---- The frame ----
void SnapshotInputStep();
void StepLayerMovieStep();
void UpdateInputStateStep();
int RunTaskTreeStep();
void UpdateInputEditStep();
bool DrawingAllowedStep();
int ComposeWindowStep(int index);
void AdvanceEmotePlayersStep(uint32_t elapsedMs);
void RequestEmoteRedrawStep();
void UpdateFullScreenMenuBarStep();
void ShowPendingPopupMenuStep();

// ---- Shut-down ----
// Right after the quit flag: threads that sleep between timed turns see it now.
void WakeThreadsForQuitStep();
// After the threads have stopped:
void StopSoundSystemStep();
void StopPreloadThreadStep();
void ReleaseEmoteStep();
void ReleaseDirect3DStep();
void CloseMoviesStep();
void DestroyMenuHandlesStep();
void RestoreDisplayModeStep();
void FreeTextStyleObjectsStep();
void FreeDataBlocksStep();
void CloseFlashWindowStep();
