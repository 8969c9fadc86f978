#include "app/engine_startup.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/frame_loop.h"
#include "app/startup_steps.h"
#include "core/base/lead_byte.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/files/appended_archive.h"
#include "core/files/compiler_bridge.h"
#include "core/files/file_loader.h"
#include "core/files/pack_archive.h"
#include "core/system/engine_state.h"
#include "core/system/runtime_settings.h"
#include "core/system/settings.h"
#include "core/threads/engine_locks.h"
#include "core/threads/thread_state.h"
#include "core/threads/worker_pool.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_procedure.h"
#include "layers/cg_layer.h"
#include "layers/layer_command.h"
#include "layers/layer_tree.h"
#include "layers/text/text_style.h"
#include "layers/pictures/file_commands.h"
#include "layers/pictures/jpeg_frame_sequence.h"
#include "layers/pictures/picture_decode_thread.h"
#include "media/flash/flash_window.h"
#include "media/sound_commands.h"
#include "media/movies/ogv_movie.h"
#include "media/movies/system_movie.h"
#include "platform/files/host_path.h"
#include "platform/instance/instance_lock.h"
#include "platform/process/spawn_process.h"
#include "platform/system/system_info.h"
#include "platform/text/cp932.h"
#include "platform/threads/threads.h"
#include "platform/menus/menu_system.h"
#include "platform/window/modal_end.h"
#include "platform/window/raise_signal.h"
#include "platform/window/window_requests.h"
#include "platform/window/window_system.h"
#include "render/blend_kernels.h"
#include "render/dirty_rect.h"
#include "render/pixel_kernels.h"
#include "render/window_rendering.h"
#include "script/command_slots.h"
#include "script/message_text.h"
#include "script/reserved_variables.h"
#include "script/script_data.h"
#include "script/system_commands.h"
#include "script/task_scheduler.h"
#include "script/window_command_fetch.h"
#include "script/menu_command_fetch.h"


namespace {
// "エラー"
constexpr std::string_view kErrorCaption = "\x83G\x83\x89\x81[";
// "Windows95/NT3.5/NT4 では起動できません。"
constexpr std::string_view kOldWindows =
    "Windows95/NT3.5/NT4 \x82\xc5\x82\xcd\x8bN\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81""B";
// "ウィンドウが生成できませんでした。"
constexpr std::string_view kWindowFailed =
    "\x83""E\x83""B\x83\x93\x83h\x83""E\x82\xaa\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd\x81""B";
// "情報"
constexpr std::string_view kInfoCaption = "\x8f\xee\x95\xf1";
// "スクリーンセーバー\n\nVersion 1.00"
constexpr std::string_view kScreenSaverVersion =
    "\x83X\x83N\x83\x8a\x81[\x83\x93\x83Z\x81[\x83o\x81[\n\nVersion 1.00";
// "GPU描画が出来ませんでした。CPU描画に移行します。"
constexpr std::string_view kGpuFallBack =
    "GPU\x95`\x89\xe6\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""BCPU\x95`\x89\xe6"
    "\x82\xc9\x88\xda\x8ds\x82\xb5\x82\xdc\x82\xb7\x81""B";
// "[エラー]\n\nスレッドが起動できませんでした。"
constexpr std::string_view kThreadFailed =
    "[\x83G\x83\x89\x81[]\n\n\x83X\x83\x8c\x83""b\x83h\x82\xaa\x8bN\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
    "\x82\xc5\x82\xb5\x82\xbd\x81""B";
// The configuration tool, "エンジン設定.exe", a file of the program folder.
constexpr std::string_view kConfigTool = "\x83G\x83\x93\x83W\x83\x93\x90\xdd\x92\xe8.exe";

std::array<InstanceLock, kMutexSlots> g_MutexSlots;
std::unique_ptr<RaiseSignalListener> g_RaiseListener;
std::atomic<int> g_TerminateRequested{0};
std::vector<std::string> g_ProgramSwitches;
bool g_InitOnceDone = false;

std::string HostExecutablePath(const std::string& programName) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return programName;
}

bool LooksLikeSwitch(std::string_view arg) {
    if (arg.size() < 2) return false;
    if (arg[0] == '-') return true;
    return arg[0] == '/' && arg.find('/', 1) == std::string_view::npos;
}

// The game configuration's part for the windows: the main window's size and show option, the
// window switches, the caption and the thread mode.
void ApplyGameConfigToWindows() {
    ScreenWindow* main = g_ScreenWindows[0];
    main->logicalWidth = g_GameConfig.screenWidth;
    main->logicalHeight = g_GameConfig.screenHeight;
    g_MainBaseSize = {main->logicalWidth, main->logicalHeight};
    main->shown = g_GameConfig.showOption;
    g_WindowResizable = g_GameConfig.resizable;
    g_WindowFramed = g_GameConfig.framed;
    g_GameCaption = g_GameConfig.caption;
    g_ThreadMode = g_GameConfig.threadMode == 1;
}

// The main window's logical and initial presentation sizes, and the presentation buffer.
int SizeMainWindow() {
    ScreenWindow* main = g_ScreenWindows[0];
    const std::vector<ScreenRect> monitors = ListMonitors();
    const ScreenRect primary = monitors.empty() ? ScreenRect{0, 0, 1920, 1080} : monitors[0];
    g_Display.desktopWidth = primary.width;
    g_Display.desktopHeight = primary.height;
    g_Display.monitorLeft = primary.x;
    g_Display.monitorTop = primary.y;
    g_Display.monitorWidth = primary.width;
    g_Display.monitorHeight = primary.height;
    g_Display.desktopBitsPerPixel = g_SystemInfo.desktopBits;
    g_Display.scalingMode = static_cast<uint8_t>(g_EngineSettings.scalingMode);
    if (g_ScreenSaverBuild) {
        main->logicalWidth = primary.width;
        main->logicalHeight = primary.height;
    }
    const SizePair present = InitialPresentationSize({main->logicalWidth, main->logicalHeight},
                                                     {g_Display.desktopWidth, g_Display.desktopHeight});
    g_Display.clientWidth = main->logicalWidth;
    g_Display.clientHeight = main->logicalHeight;
    g_Display.presentWidth = present.width;
    g_Display.presentHeight = present.height;
    return ReallocPresentBuffer(present.width, present.height);
}

void OpenRaiseListener() {
    g_RaiseListener = std::make_unique<RaiseSignalListener>();
    g_RaiseListener->Open(g_ProgramPaths.lockDir, g_ProgramPaths.instanceName);
}

void WaitForThreadsToFinish() {
    // Polls every millisecond; window requests of a finishing game thread are served meanwhile.
    while (!ServeWindowRequestsUntil(StartedThreadsFinished, 1)) {
    }
}

}  // namespace

void ResetEngineRunState() {
    g_QuitFlag.store(0);
    g_Running = true;
    g_RestartRequest = false;
    ResetSystemCommandState();
    g_CloseQuestionOpen.store(0);
    g_TerminateRequested.store(0);
    ClearModalLoopsEnd();
    ResetQuitMessage();
    ResetThreadStates();
    ResetSleepFlags();
    ResetServiceStop();
    ResetFramePacing();
}

// ---- Paths and the command line ----

ProgramArguments SplitProgramArguments(const std::vector<std::string>& args) {
    ProgramArguments out;
    size_t first = 0;
    if (!args.empty() && (!AbsoluteProgramFolder(args[0]).empty() || !LooksLikeSwitch(args[0]))) {
        out.gameFolder = args[0];
        first = 1;
    }
    out.switches.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    return out;
}

std::string EngineFormPath(std::string_view hostPath) { return AsciiLowerSjis(GamePathOfHostPath(hostPath)); }

int InitPaths(const std::string& gameFolderHost, const std::string& executableHost, const std::string& lockDir) {
    const std::string folder = AbsoluteProgramFolder(gameFolderHost);
    if (folder.empty()) return kNotAGameFolder;
    g_ProgramFolder = folder;

    ProgramPaths& p = g_ProgramPaths;
    p.executableHost = executableHost;
    p.programFolder = ScriptFolderText(g_ProgramFolder, true);  // in the folder's own case, as scripts join on it
    // The program as the game knows it: the program file inside the game folder, so that one copy
    // runs per game, whichever binary runs it.
    const std::string programFile = std::filesystem::path(executableHost).filename().string();
    p.modulePath = p.programFolder + EngineFormPath(programFile.empty() ? "qokari" : programFile);
    if (p.modulePath.size() > kMaxGameFolderPath) return kGameFolderTooLong;
    // The locks are named after the host paths, which the engine's lower-cased form would merge:
    // two folders whose names differ only in case hold two games.
    p.instanceName = g_ProgramFolder + "/" + (programFile.empty() ? "qokari" : programFile);
    p.folderMutexName = g_ProgramFolder + "/";
    p.appDataFolder = AppDataFolder();
    p.documentsFolder = DocumentsFolder();
    SetHostFolderSpellings({g_ProgramFolder, HomeFolder(), p.appDataFolder, p.documentsFolder});
    p.lockDir = lockDir.empty() ? DefaultLockDir() : lockDir;
    return 0;
}

void CopyCommandLineArgs(std::string_view programPath, const std::vector<std::string>& switches) {
    g_CommandLine = CommandLineTable{};
    g_CommandLine.slots[0] = std::string(programPath);
    const size_t n = std::min<size_t>(switches.size(), kMaxCommandLineArgs);
    for (size_t i = 0; i < n; ++i) g_CommandLine.slots[i + 1] = switches[i];
    g_CommandLine.count = static_cast<int>(n);
}

// ---- Single instance ----

namespace {
// A lock that cannot be had is a problem of the player's machine, not of the game: say which and
// why, on standard error and in a box, rather than end as if a copy of the game already ran.
void ReportLockProblem(const std::string& text) {
    std::fprintf(stderr, "qokari: %s\n", text.c_str());
    ShowMessage(kErrorCaption, "%s", HostNameToSjis(text));
}

void ReportNoLockFolder(const std::string& problem) {
    ReportLockProblem("no folder for the locks that keep a game from running twice: " + problem +
                      "; XDG_RUNTIME_DIR can name a folder of yours that no one else can enter");
}

void ReportLockFailure(int slot) {
    const InstanceLock& lock = g_MutexSlots[slot];
    if (g_ProgramPaths.lockDir.empty()) {
        ReportNoLockFolder("none was given");
        return;
    }
    ReportLockProblem("the lock that keeps a game from running twice cannot be taken: " + lock.LockPath() + ": " +
                      std::strerror(lock.LastError()));
}
}  // namespace

int CreateNamedMutexSlot(int slot, std::string_view name) {
    if (g_ProgramPaths.lockDir.empty()) return -1;
    switch (g_MutexSlots[slot].TryAcquire(g_ProgramPaths.lockDir, name)) {
    case InstanceLock::Acquired: return 0;
    case InstanceLock::AlreadyHeld: return 1;
    default: return -1;
    }
}

void ReleaseMutexSlot(int slot) { g_MutexSlots[slot].Release(); }

void ReleaseMutexes() {
    for (InstanceLock& lock : g_MutexSlots) lock.Release();
}

// The start-up lock only serialises starts: a start that gave up on finding it held would end a game
// started together with another one. Going on after the wait (a holder that hangs) is safe, as the
// instance and folder locks keep a second copy of a game out either way.
int TakeStartupLock() {
    const uint32_t since = TimeMs();
    for (;;) {
        const int r = CreateNamedMutexSlot(0, kStartupMutexName);
        if (r != 1 || TimeMs() - since >= kStartupLockWaitMs) return r;
        SleepMs(kStartupLockPollMs);
    }
}

void ActivateRunningInstance(std::string_view instanceName) { SendRaiseSignal(g_ProgramPaths.lockDir, instanceName); }

// ---- Screen saver ----

ScreenSaverAction ClassifyScreenSaverArgs(const std::vector<std::string>& switches, int64_t* parentWindow) {
    auto letter = [](const std::string& s) {
        if (s.size() < 2 || (s[0] != '/' && s[0] != '-')) return '\0';
        return static_cast<char>(s[1] | 0x20);
    };
    if (switches.size() == 2 && letter(switches[0]) == 'p') {
        *parentWindow = std::strtoll(switches[1].c_str(), nullptr, 10);
        return ScreenSaverAction::Preview;
    }
    if (switches.size() == 2 && letter(switches[0]) == 'a') return ScreenSaverAction::EndAtOnce;
    if (switches.size() == 1 && letter(switches[0]) == 'c') return ScreenSaverAction::ShowVersionBox;
    if (switches.empty()) return ScreenSaverAction::ShowVersionBox;
    return ScreenSaverAction::StartNormally;
}

int HandleScreenSaverArgs(const std::vector<std::string>& switches) {
    int64_t parent = 0;
    switch (ClassifyScreenSaverArgs(switches, &parent)) {
    case ScreenSaverAction::Preview: RunScreenSaverPreviewStep(parent); return 1;
    case ScreenSaverAction::EndAtOnce: return 1;
    case ScreenSaverAction::ShowVersionBox: ShowMessage(kInfoCaption, kScreenSaverVersion); return 1;
    case ScreenSaverAction::StartNormally: return 0;
    }
    return 0;
}

// ---- Start-up ----

void InitOnce() {
    if (g_InitOnceDone) return;
    g_InitOnceDone = true;
    SeedRandomGeneratorsStep();
    InitPathCharTableStep();
    BuildAlphaTables();
    BuildBlendTables();
    BuildEvaluatorEntryTablesStep();
    BuildKeyTransitionTableStep();
    BuildVariableOperatorTablesStep();
    ResetCommandSwitches();
    InitMessageTextAndFontListStep();
    ProbeDirectXVersionStep();
}

int CreateRootTrees() {
    ScreenWindow* main = g_ScreenWindows[0];
    if (CreateObjectTrees() != 0) return -1;
    if (CreateRootLayers(main->logicalWidth, main->logicalHeight) != 0) return -1;
    SetWindowLayerSet(0, FindNode(g_LayerTree.root, "W0", kFindGroup));
    if (AttachTaskTreePayloadsStep() != 0 || AttachSoundTreePayloadStep() != 0 || AttachMenuTreePayloadStep() != 0)
        return -1;
    HandScriptBodyKeyStep();
    return 0;
}

// Neither release data nor a script compiler: the licence notice, as a build without its compiler
// shows, and a line that tells the player which folder holds no game.
static void ReportNoGameData() {
    std::fprintf(stderr, "qokari: %s holds no game data (no pack with qkbin/qkcfg.qkn) and no script compiler (%s)\n",
                 g_ProgramFolder.c_str(), "system/ZEDid/ZEDid.exe");
    SetErrorDialogCaption("License Information");
    ShowError(100000, 1);
}

int InitEngine() {
    // A fatal report ends the start at the next step instead of leaving a window that never runs.
    auto fatalRaised = [] { return g_QuitFlag.load() != 0; };

    CopyCommandLineArgs(g_ProgramPaths.executableHost, g_ProgramSwitches);
    if (LoadEngineSettings() != 0) return kStartFailed;
    LoadSaveFolderSetting();
    SelectPixelKernels(g_EngineSettings.sseAllowed, g_EngineSettings.sse2Allowed);
    QuerySystemInfo();
    const int os = g_SystemInfo.osCode;
    if (os >= 1 && os <= 19) {
        ShowMessage(kErrorCaption, kOldWindows);
        return kStartFailed;
    }
    // The pack name-length table is built when the program is compiled.

    if (EqualNoCaseSjis(g_CommandLine.slots[1], "/qkcfg")) {
        RunExternalProgram(kConfigTool, "/qkcfg", false);  // not waited for; silent when missing
        return kStartDone;
    }
    if (EqualNoCaseSjis(g_CommandLine.slots[1], "/info")) {
        SetErrorDialogCaption("License Information");
        ShowError(100000, 1);
        return kStartDone;
    }

    BindCompanionLibrariesStep();
    if (LoadPackDirectory() != 0) return kStartFailed;

    if (!g_AppendedArchive.appended) {
        // From here on one copy runs per program folder.
        if (const int held = CreateNamedMutexSlot(2, g_ProgramPaths.folderMutexName); held != 0) {
            if (held < 0) {
                ReportLockFailure(2);
                ReleaseMutexes();
                return kStartFailed;
            }
            ActivateRunningInstance(g_ProgramPaths.instanceName);
            ReleaseMutexes();
            return kStartDone;
        }
        ReleaseMutexSlot(1);
    }

    // Release data is read from the program folder; without it the script compiler makes the
    // tables and names the work folder.
    if (!g_ReleaseData && !FindCompilerProgram()) {
        ReportNoGameData();
        return kStartFailed;
    }
    if (!g_ReleaseData && RunScriptCompiler(InitOnce) != 0) return kStartFailed;

    InitOnce();
    CheckFolderWritable();
    StartPictureDecodeThread();
    StartFileReaderThread();
    StartPreloadThreadStep();

    if (CreateScreenWindows() != 0) return kStartFailed;
    if (LoadGameConfig() != 0 || fatalRaised()) return kStartFailed;
    ApplyGameConfigToWindows();

    SetLayerRecordHooks({ClearWindowLayerSets, ResetFrameClock});
    // Script bodies copy the handlers into their dispatch tables when they load, so every command
    // is registered before the first body loads.
    RegisterLayerCommands();
    RegisterSoundCommands();
    RegisterWindowCommands();
    RegisterFrameRateCommand();
    RegisterMessageTextCommands();
    RegisterTextStyleCommands();
    RegisterFileCommands();
    RegisterJpegAnimeCommands();
    RegisterSystemCommands();
    RegisterMenuCommands();
    RegisterMovieCommands();
    RegisterOgvCommands();
    RegisterFlashCommands();
    InstallMovieWindowHook();
    SetScreenPictureResetHook(ResetScreenPictureDirtyStates);
    if (!InitWindowSystem()) {
        ShowMessage(kErrorCaption, kWindowFailed);
        return kStartFailed;
    }
    if (SizeMainWindow() != 0 || fatalRaised()) return kStartFailed;

    ScreenWindow* main = g_ScreenWindows[0];
    InitScreenWindow(main, g_GameCaption);
    g_WindowCreated[0] = 1;
    if (CreateGameWindow(main, g_GameCaption) != 1 || fatalRaised()) {
        if (!fatalRaised()) ShowMessage(kErrorCaption, kWindowFailed);
        return kStartFailed;
    }
    OpenRaiseListener();

    ResetFramePacing();
    g_Display.fullScreenBitsPerPixel = g_Display.desktopBitsPerPixel;
    CreateMenuBarWindowStep();
    if (CreateRootTrees() != 0 || fatalRaised()) return kStartFailed;
    InitJoysticksStep();
    g_StartLocalTime = GetLocalTime();
    LoadEmoteLibrariesStep();
    LoadWebpSupportStep();
    if (Direct3DDrawingStep()) WriteEnvironmentReportStep();

    InitInterpreter();  // the loaders use the evaluator and bind the instruction gate
    ConnectScriptHostsStep();
    if (LoadScriptData() != 0 || StartSystemTask() != 0) {
        RequestQuit();
        return kStartFailed;
    }
    InstallWindowRendering();  // the blending and scaling jobs are registered before workers run them
    if (StartWorkerThreads(g_SystemInfo.workerCount) != 0) return kStartFailed;
    if (StartSoundSystemStep() != 0) return kStartFailed;

    const uint32_t now = TimeMs();
    g_PlayTimeStamps.fill(now);
    StartPlayTimers(now);
    ClearMemorySlotsStep();

    if (Direct3DDrawingStep()) {
        const int result = InitDirect3DStep();
        if (result == 1) {
            FallBackToProcessorDrawingStep();
            ShowMessage("", kGpuFallBack);
        } else if (result == -1) {
            FallBackToProcessorDrawingStep();
            g_QuitFlag.store(1);
            return kStartFailed;
        }
    }
    if (fatalRaised()) return kStartFailed;

    // Last, so the game thread never sees half-made memory slots or renderer.
    if (StartGameThread() != 0) {
        ShowMessage("", kThreadFailed);
        return kStartFailed;
    }
    return kStartRun;
}

// ---- Running ----

void RequestQuit() {
    g_QuitFlag.store(1);
    ScreenWindow* main = g_ScreenWindows[0];
    if (!main) return;
    main->closeMode = kCloseProgramRequest;
    if (main->windowHandle != 0) PostWindowEvent(MakeWindowEvent(WindowEventKind::Close, main->windowHandle));
}

void NoteTerminateSignal() {
    g_TerminateRequested.store(1);
    // An open menu or box holds the loop that serves the request: it closes first.
    DismissPlatformMenus();
    RequestModalLoopsEnd();
}

void ServeProgramSignals() {
    if (g_TerminateRequested.exchange(0) != 0) RequestQuit();
    if (g_RaiseListener && g_RaiseListener->Poll()) {
        ScreenWindow* main = g_ScreenWindows[0];
        if (main && main->windowHandle != 0) RaisePlatformWindow(main->windowHandle);
    }
}

int LaunchProgram(const std::vector<std::string>& argv) { return SpawnDetached(argv, g_ProgramFolder) ? 0 : -1; }

// ---- Shut-down ----

void Shutdown() {
    // The quit flag first: the threads waited for below end only when they see it.
    g_QuitFlag.store(1);
    WakeThreadsForQuitStep();
    WaitForThreadsToFinish();
    JoinGameThread();
    StopSoundSystemStep();
    StopPreloadThreadStep();

    // The service threads stop on the service-stop signal, which also answers any waiting requester.
    StopWorkerThreads();
    RequestServiceStop();
    JoinFileReaderThread();
    StopPictureDecodeThread();

    ReleaseEmoteStep();
    ReleaseDirect3DStep();
    CloseMoviesStep();
    DestroyMenuHandlesStep();
    RestoreDisplayModeStep();
    ShowMouseCursorStep();
    FreeTextStyleObjectsStep();
    FreeDataBlocksStep();
    CloseFlashWindowStep();

    // What this process holds for the run, so that a new start begins from nothing.
    g_RaiseListener.reset();
    DestroyObjectTrees();
    FreeScriptData();
    FreeScreenWindows();
    ShutdownWindowSystem();
    SetLayerRecordHooks({});
    SetScreenPictureResetHook(nullptr);
    ResetFileSources();
    ResetAppendedArchive();
    ResetFramePacing();
}

uint64_t MaxFramesFromEnvironment() {
    const char* text = std::getenv("QOKARI_MAX_FRAMES");
    if (!text || !*text) return 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text, &end, 10);
    return (end && *end == '\0' && text[0] != '-') ? n : 0;
}

int QokariMain(const MainOptions& options) {
    // A write past the process's file-size limit then fails with EFBIG and is reported like a full
    // disk, instead of the signal ending the program in the middle of a save.
    std::signal(SIGXFSZ, SIG_IGN);
    ResetEngineRunState();
    ResetErrorReporting();
    const ProgramArguments args = SplitProgramArguments(options.args);
    const LockDirChoice locks = options.lockDir.empty() ? FindLockDir() : LockDirChoice{options.lockDir, {}};
    const std::string& lockDir = locks.path;
    g_ProgramPaths = ProgramPaths{};
    g_ProgramPaths.lockDir = lockDir;
    if (lockDir.empty()) {
        ReportNoLockFolder(locks.problem);
        return kFatalExitStatus;
    }

    if (TakeStartupLock() < 0) {
        ReportLockFailure(0);
        ReleaseMutexes();
        return kFatalExitStatus;
    }

    const std::string executable =
        options.executablePath.empty() ? HostExecutablePath(options.programName) : options.executablePath;
    if (const int paths = InitPaths(args.gameFolder, executable, lockDir); paths != 0) {
        const char* folder = args.gameFolder.empty() ? "." : args.gameFolder.c_str();
        if (paths == kGameFolderTooLong)
            std::fprintf(stderr, "qokari: the path of the game folder %s is too long (with the program's name, the engine holds at most %zu bytes)\n",
                         folder, kMaxGameFolderPath);
        else
            std::fprintf(stderr, "qokari: %s is not a game folder\n", folder);
        ReleaseMutexes();
        return 1;
    }
    if (const int held = CreateNamedMutexSlot(1, g_ProgramPaths.instanceName); held != 0) {
        if (held < 0) ReportLockFailure(1);
        else ActivateRunningInstance(g_ProgramPaths.instanceName);
        ReleaseMutexes();
        return held < 0 ? kFatalExitStatus : 0;
    }
    ReleaseMutexSlot(0);
    g_ProgramSwitches = args.switches;

    if (CheckAppendedArchive() < 0) {
        ReleaseMutexes();
        return 0;
    }
    if (g_AppendedArchive.appended && g_AppendedArchive.screenSaverFlag != 0) g_ScreenSaverBuild = true;
    if (g_ScreenSaverBuild && HandleScreenSaverArgs(args.switches) != 0) {
        ReleaseMutexes();
        return 0;
    }

    InitLocks();
    const uint64_t maxFrames = MaxFramesFromEnvironment();
    SetMaxFrames(maxFrames);
    const int start = InitEngine();
    int status = start == kStartFailed ? kFatalExitStatus : 0;
    if (start == kStartRun) {
        if (WindowSystemHeadless() && (!ScriptTasksRunStep() || !ScriptsCanEndRunStep()) && maxFrames == 0) {
            // Nothing could ever end such a run: no player, and no script that runs and can end it.
            std::fprintf(stderr, "qokari: started headless, and no script can end the run yet; nothing to run, "
                                 "ending (QOKARI_MAX_FRAMES=N runs N frames)\n");
        } else {
            RunMessageLoop();
        }
    }
    Shutdown();
    DeleteCriticalSections();
    ReleaseMutexes();
    // A launcher must be able to tell a run that ended on a fatal error from one the game ended;
    // the licence notice asked for with "/info" is reported fatally but is what was asked.
    const bool infoOnly = start == kStartDone && EqualNoCaseSjis(g_CommandLine.slots[1], "/info");
    if (FatalErrorReported() && !infoOnly) status = kFatalExitStatus;

    if (g_RestartRequest) LaunchProgram({g_ProgramPaths.executableHost, g_ProgramFolder});
    return status;
}
