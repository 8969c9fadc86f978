// What each step does until its subsystem fills it. "Nothing yet" marks a step whose subsystem has
// not landed; the comment says what will go there.
#include "app/startup_steps.h"

#include <cstdlib>
#include <ctime>

#include "app/frame_loop.h"
#include "core/base/object_tree.h"
#include "core/files/appended_archive.h"
#include "core/system/engine_state.h"
#include "core/threads/frame_gate.h"
#include "core/system/environment_probes.h"
#include "core/system/input_edit.h"
#include "core/system/settings.h"
#include "core/system/system_switches.h"
#include "core/windows/cursor_state.h"
#include "core/windows/display_modes.h"
#include "core/windows/dropped_files.h"
#include "core/windows/input.h"
#include "core/windows/input_windows.h"
#include "core/windows/menus/menu_display.h"
#include "core/windows/screen_window.h"
#include "layers/text/glyph_drawing.h"
#include "layers/text/input_edit_drawing.h"
#include "layers/text/text_style.h"
#include "layers/pictures/file_commands.h"
#include "layers/pictures/preload_cache.h"
#include "layers/pictures/qkg_decoder.h"
#include "media/flash/flash_window.h"
#include "media/movies/ogv_movie.h"
#include "media/movies/system_movie.h"
#include "core/windows/window_steps.h"
#include "layers/cg_picture_load.h"
#include "layers/effects/pixel_filters.h"
#include "media/emote/emote_characters.h"
#include "media/sound_system.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "platform/dialogs/text_dialogs.h"
#include "platform/input/input_source.h"
#include "platform/window/window_requests.h"
#include "platform/window/preview_window.h"
#include "render/gpu/gpu_renderer.h"
#include "render/render_state.h"
#include "render/window_rendering.h"
#include "script/command_slots.h"
#include "script/math/mersenne_twister.h"
#include "script/message_text.h"
#include "script/reserved_variables.h"
#include "script/save/save_data.h"
#include "script/task_scheduler.h"

namespace {
constexpr int kEndProgramSlot = 13;
constexpr int kEmoteOsCode = 65;  // E-mote support is looked for from this OS code on
}  // namespace

// ---- Start-up ----

// The compression, PNG and Snp libraries are linked into the program (platform/compression and the
// picture decoders), so nothing can be missing here; the QKG decoder and its worker jobs are bound.
void BindCompanionLibrariesStep() { InstallQkgDecoder(); }
// Pre-load cache: the thread with an empty ring; the locator looks in the cache first.
void StartPreloadThreadStep() { StartPreloadThread(); }

// Menus: the window menu bars follow the menu tree; the menu bar of full screen is made.
void CreateMenuBarWindowStep() {
    InstallWindowMenuHooks();
    CreateMenuBarWindow();
}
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
// Environment probes: the report step (only with Direct3D drawing on) keeps "info.txt".
void WriteEnvironmentReportStep() { WriteEnvironmentReport(); }
// Script tasks: the scheduler runs the task "SYSTEM".
bool ScriptTasksRunStep() { return true; }
// Script tasks: whether a script could end a run that no player can end, that is, whether the
// end-program command (slot 13) is bound.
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
    host.clearMessageText = [] { ClearMessageText(); };
    SetInterpreterHost(host);
    // The window procedure holds the scripts while the caption is dragged, when scripts ask for it.
    SetCaptionDragPauseHooks({BeginInactivityPause, EndInactivityPause});
    ReservedValueHost reserved = GetReservedValueHost();
    reserved.soundMode = [] { return g_SoundMode.load(); };
    reserved.messageText = ReadMessageText;
    reserved.messageCodes = ReadMessageCodes;
    reserved.replaceMessageText = ReplaceMessageText;
    reserved.replaceMessageCodes = ReplaceMessageCodes;
    reserved.endMessage = EndMessageText;
    SetReservedValueHost(reserved);
    // A file command that waits for a program it started keeps the windows answering.
    SetFileCommandHooks({[] {
        if (OnWindowThread()) PumpMessages();
    }});
    // So does a dialog program (file, folder and text dialogs); the program's end closes it. The
    // game thread steps out of its frame a moment, so the main thread can dispatch.
    SetTextDialogWaitHook([] {
        if (OnWindowThread()) {
            PumpMessages();
        } else {
            GameThreadLeaveFrameGate();
            GameThreadEnterFrameGate();
        }
        return g_QuitFlag.load() == 0;
    });
    // The system command's edit box is drawn by the text subsystem as a layer of the main window.
    ResetInputEditDrawing();
    SetInputEditDrawer(DrawInputEditBox);
}
// Sound: the sound thread.
int StartSoundSystemStep() { return StartSoundSystem(); }
// Save data: every memory slot starts empty.
void ClearMemorySlotsStep() { ClearMemorySlots(); }
// Renderer: InitDirect3D(). Only with Direct3D drawing on.
int InitDirect3DStep() { return InitDirect3D(); }
// Renderer: presentation method 0, smoothing 1, Direct3D drawing and card presentation off.
void FallBackToProcessorDrawingStep() {
    FallBackToProcessorDrawing();
    g_EngineSettings.gpuPresentation = false;
}
// Environment probes: the preview picture of the appended block, shown inside the host window until
// that window goes (an X11 host; elsewhere the preview ends at once). A picture that is missing or
// not a 24-bit picture leaves the preview black.
int RunScreenSaverPreviewStep(int64_t parentWindow) {
    const std::optional<PreviewPicture> picture =
        ParsePreviewPicture(ReadPreviewPicture(g_AppendedArchive.programFile, g_AppendedArchive.resOffset));
    PreviewImage image;
    if (picture) image = {picture->bgra.data(), picture->width, picture->height};
    RunPreviewWindow(static_cast<uint64_t>(parentWindow), image);
    return 0;
}

// ---- One-time tables of subsystems that are not part of the program yet. Nothing yet. ----
// Random numbers: the math command's MT19937 from the millisecond clock, the C library's generator
// (picture effects) from the time of day.
void SeedRandomGeneratorsStep() {
    SeedMersenneTwister(TimeMs());
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}
void InitPathCharTableStep() {}
void BuildEvaluatorEntryTablesStep() {}
// Input: the key transition table with fresh input, cursor and dropped-file state.
void BuildKeyTransitionTableStep() {
    ResetInputState();
    ResetCursorState();
    ClearDroppedFiles();
    SetSnapshotWindowsSource(SnapshotWindowsFromRecords);
    InstallScreenWindowInputHooks();
}
void BuildVariableOperatorTablesStep() {}
// Message text, then the installed-font list with the text-style slots.
void InitMessageTextAndFontListStep() {
    InitMessageText();
    InitFontList();
}
// There is no DirectX: the probe reports the constant version of the render device's stand-in.
void ProbeDirectXVersionStep() { g_SystemInfo.directXVersion = DirectXReservedValue(GetDirectXVersion()); }

// ---- Payloads of the trees' first nodes: layer records, script tasks, sound channels and menu
int AttachTaskTreePayloadsStep() { return AttachTaskTreePayloads(); }
int AttachSoundTreePayloadStep() { return AttachSoundTreePayloads(); }
int AttachMenuTreePayloadStep() { return AttachMenuTreePayload(); }
// Script bodies: take the body key. Nothing yet.
void HandScriptBodyKeyStep() {}

// ---- The frame ----
// Input: the snapshot of the keyboard and the mouse in each window.
void SnapshotInputStep() { SnapshotInput(); }
// Movies: show the frame of a movie that plays into a layer; the main-window movie's graph does its
// timed work (presenting its picture, the null graph's end).
void StepLayerMovieStep() {
    StepOgvMovie();
    PumpMovieGraph();
}
// Input: the frame's update; the windows' records then hold each mouse position.
void UpdateInputStateStep() {
    InputFrameContext context;
    context.frameTimeStamp = g_FramePacing.frameTimeStamp;
    context.fullScreenMenuBarShown = FullScreenMenuBarShown();
    UpdateInputState(context);
    CopyInputToScreenWindows();
}
// Script tasks: one pass over the task tree from its root.
int RunTaskTreeStep() {
    RunTaskTree(g_TaskTree.root);
    return 0;
}
// The edit box: what typing and clicks changed since the last frame is drawn before composing.
void UpdateInputEditStep() {
    UpdateInputEditLayer();
    FollowEditBoxWithTextInputArea();
}
// Drawing is allowed unless a movie plays in the main window (and the always-draw switch is off; the
// system command that owns that switch has not landed).
bool DrawingAllowedStep() { return MovieAllowsDrawing(); }
// Compositor: compose window i's layer set into its canvas.
int ComposeWindowStep(int index) { return ComposeWindowFrame(g_ScreenWindows[index]); }
// E-mote: advance each player by its step value and keep the frame time as the next step.
void AdvanceEmotePlayersStep(uint32_t elapsedMs) { AdvanceEmotePlayers(elapsedMs); }
// E-mote: a character that still moves needs a new GPU frame.
void RequestEmoteRedrawStep() {
    if (g_EmoteAvailable && AnyEmotePlayerAnimating()) g_RedrawRequested = 1;
}
// Menus: the menu bar of full screen comes out near the top edge.
void UpdateFullScreenMenuBarStep() { UpdateFullScreenMenuBar(); }
// Menus: the popup menu request.
void ShowPendingPopupMenuStep() { ShowPendingPopupMenu(); }

// ---- Shut-down ----
// Sound and pre-load: both threads idle in 20 ms turns; they end as soon as they see the quit flag.
void WakeThreadsForQuitStep() {
    WakeSoundThread();
    WakePreloadThread();
}
// Sound: join the sound thread (it has released every channel and the device on seeing the quit flag).
void StopSoundSystemStep() { StopSoundSystem(); }
// Pre-load cache: join the thread (it ended on the quit flag) and free the cache.
void StopPreloadThreadStep() { StopPreloadThread(); }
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
// Movies: release the main-window movie's graph and stop the layer movie.
void CloseMoviesStep() {
    CloseSystemMovie();
    StopOgvMovie();
}
// Menus: every menu of the three menu sets, the tray icon and the menu bar of full screen.
void DestroyMenuHandlesStep() { DestroyAllMenus(); }
// Display modes: leave full screen.
void RestoreDisplayModeStep() { LeaveFullScreenForShutDown(); }
// Text styles: free each slot's face and cell, and the cells kept for reuse.
void FreeTextStyleObjectsStep() { FreeTextStyleObjects(); }
// Save data: free every built data block.
void FreeDataBlocksStep() { FreeDataBlocks(-1); }
// Flash: close the control and its window.
void CloseFlashWindowStep() { CloseFlashWindow(); }
