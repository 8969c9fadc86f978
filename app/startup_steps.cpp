// What each step does until its subsystem fills it. "Nothing yet" marks a step whose subsystem has
// not landed; the comment says what will go there.
#include "app/startup_steps.h"

#include "app/frame_loop.h"
#include "core/base/object_tree.h"
#include "core/system/settings.h"
#include "core/windows/cursor_state.h"
#include "core/windows/dropped_files.h"
#include "core/windows/input.h"
#include "core/windows/input_windows.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_steps.h"
#include "layers/cg_picture_load.h"
#include "layers/effects/pixel_filters.h"
#include "media/emote/emote_characters.h"
#include "media/sound_system.h"
#include "platform/dialogs/message_box.h"
#include "platform/input/input_source.h"
#include "render/gpu/gpu_renderer.h"
#include "render/render_state.h"
#include "render/window_rendering.h"
#include "script/command_slots.h"
#include "script/reserved_variables.h"
#include "script/task_scheduler.h"

namespace {
constexpr int kEndProgramSlot = 13;
constexpr int kEmoteOsCode = 65;  // E-mote support is looked for from this OS code on
}  // namespace

// ---- Start-up ----

// The compression, PNG and Snp libraries are linked into the program (platform/compression and the
// picture decoders), so nothing can be missing here.
void BindCompanionLibrariesStep() {}
// Pre-load cache: StartPreloadThread(). Nothing yet.
void StartPreloadThreadStep() {}

// Menus: CreateMenuBarWindow(). Nothing yet.
void CreateMenuBarWindowStep() {}
// Input: open the joysticks.
void InitJoysticksStep() { InitJoysticks(); }
// E-mote: LoadEmoteDlls(). The runtime is absent by default, so E-mote data loads as its placeholder
// and Direct3D drawing stays off. The renderer's hooks go in first, so the window procedure already
// asks it whether it draws. Command 12 is there either way (it does nothing without the runtime).
void LoadEmoteLibrariesStep() {
    InstallGpuRenderer();
    WindowProcedureHooks windowHooks = GetWindowProcedureHooks();
    windowHooks.resetEmoteTransforms = ResetEmoteTransforms;
    SetWindowProcedureHooks(windowHooks);
    RegisterEmoteCommands();
    if (g_SystemInfo.osCode >= kEmoteOsCode) LoadEmoteDlls();
    if (g_EmoteAvailable) {
        PictureLoadHooks hooks = GetPictureLoadHooks();
        hooks.attachEmotePlayer = AttachEmotePlayer;
        SetPictureLoadHooks(hooks);
        SetEmoteHandOverHook(MoveEmoteSlot);
        InstallEmoteRenderer();
    }
    SwitchOnDirect3DDrawingForEmote();
}
// WebP is linked into the program's picture decoders: nothing to load.
void LoadWebpSupportStep() {}
// Environment probes: WriteEnvironmentReport(). Only with Direct3D drawing on; nothing yet.
void WriteEnvironmentReportStep() {}
// Script tasks: the scheduler runs the task "SYSTEM".
bool ScriptTasksRunStep() { return true; }
// Script tasks: whether a script could end a run that no player can end, that is, whether the
// end-program command (slot 13) is bound. Not yet.
bool ScriptsCanEndRunStep() { return g_CommandHandlers[kEndProgramSlot] != &CmdUnbound; }
// Script machine: what the windows, input and sound tell the interpreter and the reserved variables.
void ConnectScriptHostsStep() {
    InterpreterHost host;
    host.mainWindowActive = [] { return g_ScreenWindows[0] && g_ScreenWindows[0]->active != 0; };
    host.cursorPosition = [](int32_t& x, int32_t& y) {
        int cx = 0, cy = 0;
        if (!GetPlatformCursorPos(&cx, &cy)) return false;
        x = cx;
        y = cy;
        return true;
    };
    host.mainWindowSize = [](int32_t& width, int32_t& height) {
        width = g_ScreenWindows[0] ? g_ScreenWindows[0]->logicalWidth : 0;
        height = g_ScreenWindows[0] ? g_ScreenWindows[0]->logicalHeight : 0;
    };
    host.askYesNo = [](std::string_view caption, std::string_view text) {
        return PlatformMessageBox(caption, text, kMbYesNo | kMbIconInformation);
    };
    SetInterpreterHost(host);
    ReservedValueHost reserved = GetReservedValueHost();
    reserved.soundMode = [] { return g_SoundMode.load(); };
    SetReservedValueHost(reserved);
}
// Sound: the sound thread.
int StartSoundSystemStep() { return StartSoundSystem(); }
// Save data: ClearMemorySlots(). Nothing yet.
void ClearMemorySlotsStep() {}
// Renderer: InitDirect3D(). Only with Direct3D drawing on.
int InitDirect3DStep() { return InitDirect3D(); }
// Renderer: presentation method 0, smoothing 1, Direct3D drawing and card presentation off.
void FallBackToProcessorDrawingStep() {
    FallBackToProcessorDrawing();
    g_EngineSettings.gpuPresentation = false;
}
// Environment probes: CreatePreviewWindow() and its loop. Until it lands the preview ends at once.
int RunScreenSaverPreviewStep(int64_t) { return 0; }

// ---- One-time tables of subsystems that are not part of the program yet. Nothing yet. ----
void SeedRandomGeneratorsStep() {}
void InitPathCharTableStep() {}
void BuildEvaluatorEntryTablesStep() {}
// Input: the key transition table with fresh input, cursor and dropped-file state.
void BuildKeyTransitionTableStep() {
    ResetInputState();
    ResetCursorState();
    ClearDroppedFiles();
    SetSnapshotWindowsSource(SnapshotWindowsFromRecords);
}
void BuildVariableOperatorTablesStep() {}
void InitMessageTextAndFontListStep() {}
// There is no DirectX: the version stays 0, as when the probe fails.
void ProbeDirectXVersionStep() {}

// ---- Payloads of the trees' first nodes: layer records, script tasks, sound channels and menu
int AttachTaskTreePayloadsStep() { return AttachTaskTreePayloads(); }
int AttachSoundTreePayloadStep() { return AttachSoundTreePayloads(); }
int AttachMenuTreePayloadStep() { return 0; }
// Script bodies: take the body key. Nothing yet.
void HandScriptBodyKeyStep() {}

// ---- The frame ----
// Input: the snapshot of the keyboard and the mouse in each window.
void SnapshotInputStep() { SnapshotInput(); }
// Movies: show the frame of a movie that plays into a layer. Nothing yet.
void StepLayerMovieStep() {}
// Input: the frame's update; the windows' records then hold each mouse position.
void UpdateInputStateStep() {
    InputFrameContext context;
    context.frameTimeStamp = g_FramePacing.frameTimeStamp;
    UpdateInputState(context);
    CopyInputToScreenWindows();
}
// Script tasks: one pass over the task tree from its root.
int RunTaskTreeStep() {
    RunTaskTree(g_TaskTree.root);
    return 0;
}
// Drawing is allowed unless a movie plays in the main window (and the always-draw switch is off).
// No movie plays until movies land.
bool DrawingAllowedStep() { return true; }
// Compositor: compose window i's layer set into its canvas.
int ComposeWindowStep(int index) { return ComposeWindowFrame(g_ScreenWindows[index]); }
// E-mote: advance each player by its step value and keep the frame time as the next step.
void AdvanceEmotePlayersStep(uint32_t elapsedMs) { AdvanceEmotePlayers(elapsedMs); }
// E-mote: a character that still moves needs a new GPU frame.
void RequestEmoteRedrawStep() {
    if (g_EmoteAvailable && AnyEmotePlayerAnimating()) g_RedrawRequested = 1;
}
// Menus: the menu bar of full screen. Nothing yet.
void UpdateFullScreenMenuBarStep() {}
// Menus: the popup menu request. Nothing yet.
void ShowPendingPopupMenuStep() {}

// ---- Shut-down ----
// Sound: the sound thread's idle turn is 20 ms; it ends as soon as it sees the quit flag.
void WakeThreadsForQuitStep() { WakeSoundThread(); }
// Sound: join the sound thread (it has released every channel and the device on seeing the quit flag).
void StopSoundSystemStep() { StopSoundSystem(); }
// E-mote: the players and the driver, then the runtime; pictures load as placeholders again.
void ReleaseEmoteStep() {
    UnloadEmoteDlls();
    PictureLoadHooks hooks = GetPictureLoadHooks();
    hooks.attachEmotePlayer = nullptr;
    SetPictureLoadHooks(hooks);
    SetEmoteHandOverHook(nullptr);
    SetEmoteRendererHooks({});
}
// Renderer: release the device and every tile; a later start checks the device again.
void ReleaseDirect3DStep() {
    ReleaseDirect3D();
    g_D3D.capsChecked = false;
    g_GpuEnabled = 0;
}
void CloseMoviesStep() {}
// Menus: destroy every menu handle of the three menu sets. Nothing yet.
void DestroyMenuHandlesStep() {}
// Display modes: leave full screen. Nothing yet.
void RestoreDisplayModeStep() {}
// Text styles: free each slot's drawing objects. Nothing yet.
void FreeTextStyleObjectsStep() {}
// Save data: FreeDataBlocks(-1). Nothing yet.
void FreeDataBlocksStep() {}
void CloseFlashWindowStep() {}
