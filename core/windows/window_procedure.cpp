/*
 * Routes each translated window event to the screen window record it concerns and to a handler for
 * its kind. Each handler reads g_Display, the record and the settings, asks the pure deciders for
 * an outcome, and writes the result into g_Display, g_WindowEvents or the record. While the main
 * window's input edit box is open and focused, its typing goes to the box, and the box claims left
 * clicks inside it. A resize runs OnSize and then OnWindowPosChanged, so a pending restore from
 * maximised is finished after the aspect and recentring logic. Local state (the minimised flags,
 * the last tracking limits and the posted-quit flag) is cleared through ResetWindowProcedureState
 * and ResetQuitMessage.
 */
#include "core/windows/window_procedure.h"

#include <array>
#include <atomic>
#include <string_view>
#include <vector>

#include "core/system/engine_state.h"
#include "core/system/input_edit.h"
#include "core/system/settings.h"
#include "core/threads/frame_state.h"
#include "core/windows/cursor_state.h"
#include "core/windows/dropped_files.h"
#include "core/windows/input.h"
#include "core/windows/input_windows.h"
#include "core/windows/window_busy.h"
#include "core/windows/window_messages.h"
#include "core/windows/window_sizing.h"
#include "core/windows/window_steps.h"
#include "platform/input/input_source.h"
#include "platform/window/sdl_event_translator.h"

namespace {

// Set by PostQuitMessage and read or cleared through QuitMessagePosted and ResetQuitMessage.
// Nothing here leaves a loop directly.
std::atomic<bool> g_QuitPosted{false};
// Minimised windows, as the desktop reported them; a minimised window is not active.
std::array<std::atomic<bool>, kScreenWindowCount> g_Minimized{};
// The tracking limits last given to the main window: the presentation buffer follows them only
// when they change.
TrackingLimits g_LastLimits{};
// False until the first limits are computed, so the first call reallocates even when the limits
// equal the defaults.
bool g_LimitsKnown = false;

// Slot 0 of the table is the main window. HandleWindowMessage and OnSysCommand test the result for
// null before relying on it.
ScreenWindow* MainWindow() { return g_ScreenWindows[0]; }

constexpr int kVkBackspace = 0x08;

// The edit box takes the main window's typing while it has focus, as a focused child control would.
bool EditBoxTakesKeys(const ScreenWindow* record) {
    const InputEditBox& box = CurrentInputEdit();
    return record->index == 0 && box.open && box.focused;
}

void OnTextInput(const ScreenWindow* record, std::string_view utf8) {
    if (EditBoxTakesKeys(record)) InputEditTypeUtf8(utf8);
}

void OnTextEditing(const ScreenWindow* record, std::string_view utf8, int start) {
    if (EditBoxTakesKeys(record)) InputEditCompose(utf8, start);
}

// Of the keys the box takes, only Backspace does anything here; its text arrives through TextInput
// and TextEditing. Keys the box takes never reach lastKeyCode.
void OnKeyDown(const ScreenWindow* record, int virtualKey) {
    if (EditBoxTakesKeys(record)) {
        if (virtualKey == kVkBackspace) InputEditBackspace();
        return;  // the box's key, not the window's
    }
    g_WindowEvents.lastKeyCode = virtualKey;
}

// A left click in the main window: inside the edit box it gives the box focus and stays the box's;
// anywhere else the box loses focus. The window's logical mouse position is where the box is drawn.
bool EditBoxTakesClick(const ScreenWindow* record) {
    const InputEditBox& box = CurrentInputEdit();
    if (record->index != 0 || !box.open) return false;
    const int64_t mx = record->mouseX, my = record->mouseY;
    // Widened to 64 bits before adding. The right and bottom edges are exclusive: with box x = 10
    // and width 100, 109 is inside and 110 is not.
    const bool inside = mx >= box.x && my >= box.y && mx < int64_t(box.x) + box.width && my < int64_t(box.y) + box.height;
    // Runs on every left click in the main window while the box is open, so a click elsewhere
    // takes focus away.
    SetInputEditFocus(inside);
    return inside;
}

// Copies g_Display's byte flags into bools so the pure maximise helpers can work on a copy.
// WriteMaximizeSizes stores every field back.
MaximizeSizes ReadMaximizeSizes() {
    MaximizeSizes s;
    s.clientWidth = g_Display.clientWidth;
    s.clientHeight = g_Display.clientHeight;
    s.presentWidth = g_Display.presentWidth;
    s.presentHeight = g_Display.presentHeight;
    s.savedClientWidth = g_Display.maximizeSavedClientWidth;
    s.savedClientHeight = g_Display.maximizeSavedClientHeight;
    s.savedPresentWidth = g_Display.maximizeSavedPresentWidth;
    s.savedPresentHeight = g_Display.maximizeSavedPresentHeight;
    s.maximized = g_Display.maximized != 0;
    s.restorePending = g_Display.restorePending != 0;
    return s;
}

void WriteMaximizeSizes(const MaximizeSizes& s) {
    g_Display.clientWidth = s.clientWidth;
    g_Display.clientHeight = s.clientHeight;
    g_Display.presentWidth = s.presentWidth;
    g_Display.presentHeight = s.presentHeight;
    g_Display.maximizeSavedClientWidth = s.savedClientWidth;
    g_Display.maximizeSavedClientHeight = s.savedClientHeight;
    g_Display.maximizeSavedPresentWidth = s.savedPresentWidth;
    g_Display.maximizeSavedPresentHeight = s.savedPresentHeight;
    g_Display.maximized = s.maximized ? 1 : 0;
    g_Display.restorePending = s.restorePending ? 1 : 0;
}

SizeInt FrameExtras(ScreenWindow* record) {
    int32_t w = 0, h = 0;
    GetFrameSize(record, &w, &h);
    return {w, h};
}

// The tray icon goes with the main window whatever its close mode. Menus are destroyed and quit is
// posted only when the mode ends the loop.
void OnDestroy(ScreenWindow* record) {
    if (record->index == 0) RemoveTrayIconStep();
    if (DestroyEndsMessageLoop(record->closeMode)) {
        DestroyWindowMenusStep();
        PostQuitMessage(0);
    }
}

// Movie and Flash windows follow the presented picture of the main window (PlaceChildWindow, done by
// their owners through the step).
void RescaleChildWindows() { RescaleChildWindowsStep(); }

// Only the main window follows monitors. The centre uses integer halves: x = 100 with width 641
// gives 420. With no monitors listed, the state is written back unchanged and no reset is asked.
void OnMove(ScreenWindow* record) {
    if (record->index != 0) return;
    const std::optional<ScreenRect> client = GetPlatformWindowClientRect(record->windowHandle);
    if (!client) return;
    std::vector<MonitorRect> monitors;
    for (const ScreenRect& m : ListMonitors()) monitors.push_back({m.x, m.y, m.width, m.height});
    MonitorState state{{g_Display.monitorLeft, g_Display.monitorTop, g_Display.monitorWidth, g_Display.monitorHeight},
                       g_Display.displayDeviceIndex, g_Display.desktopWidth, g_Display.desktopHeight};
    const bool deviceChanged =
        FollowMainWindowMonitor(state, monitors, client->x + client->width / 2, client->y + client->height / 2);
    g_Display.monitorLeft = state.rect.x;
    g_Display.monitorTop = state.rect.y;
    g_Display.monitorWidth = state.rect.width;
    g_Display.monitorHeight = state.rect.height;
    g_Display.displayDeviceIndex = state.deviceIndex;
    g_Display.desktopWidth = state.desktopWidth;
    g_Display.desktopHeight = state.desktopHeight;
    // A device change resets Direct3D only in a window that is not maximised.
    if (deviceChanged && Direct3DDrawingStep() && !g_Display.fullScreen && !g_Display.maximized)
        RequestDeviceResetStep();
}

void UpdateTrackingLimits(ScreenWindow* record) {
    // Skipped before any presentation size is known (0) and outside plain windowed mode for the
    // main window.
    if (record->index != 0 || g_Display.fullScreen || g_Display.maximized || g_Display.presentWidth == 0 ||
        g_Display.presentHeight == 0)
        return;
    const SizeInt frame = FrameExtras(record);
    const TrackingLimits limits = OnGetMinMaxInfo(record->logicalWidth, record->logicalHeight, g_Display.desktopWidth,
                                                  g_Display.desktopHeight, frame.width, frame.height);
    // Equal limits return early, so repeated size events do not reallocate the presentation
    // buffer.
    if (g_LimitsKnown && limits == g_LastLimits) return;
    g_LastLimits = limits;
    g_LimitsKnown = true;
    ReallocPresentBuffer(limits.maximum.width, limits.maximum.height);
}

void OnSize(ScreenWindow* record) {
    const std::optional<ScreenRect> client = GetPlatformWindowClientRect(record->windowHandle);
    if (!client) return;
    const bool main = record->index == 0;
    // Plain windowed main window: the client is forced to the logical aspect within the desktop,
    // and client and present sizes become equal. A pending recentre takes the other branch once
    // instead.
    if (main && !g_Display.fullScreen && !g_Display.maximized && !g_Display.recentrePending) {
        const double aspect = WindowAspect(record->logicalWidth, record->logicalHeight);
        const SizeInt kept = KeepClientAspect({client->width, client->height},
                                              {g_Display.desktopWidth, g_Display.desktopHeight}, aspect);
        // Resized only when the kept size differs from the actual one.
        if (kept.width != client->width || kept.height != client->height)
            ResizePlatformWindow(record->windowHandle, kept.width, kept.height);
        g_Display.clientWidth = g_Display.presentWidth = kept.width;
        g_Display.clientHeight = g_Display.presentHeight = kept.height;
        ReallocPresentBuffer(kept.width, kept.height);
        RescaleChildWindows();
    } else {
        if (g_Display.recentrePending) {
            // Cleared before the move, so the recentring runs once per frame change.
            g_Display.recentrePending = 0;
            const SizeInt offset =
                RecentreOffset({g_Display.frameExtraWidth, g_Display.frameExtraHeight}, FrameExtras(record));
            MovePlatformWindow(record->windowHandle, client->x + offset.width, client->y + offset.height);
        }
        // The main window goes back to its stored client size and other windows to their logical
        // size, unless maximised or full screen.
        const int width = main ? g_Display.clientWidth : record->logicalWidth;
        const int height = main ? g_Display.clientHeight : record->logicalHeight;
        if (!g_Display.maximized && !g_Display.fullScreen && (client->width != width || client->height != height))
            ResizePlatformWindow(record->windowHandle, width, height);
        if (main) RescaleChildWindows();
    }
    // Runs after every size event in both branches, before the limits are updated from the new
    // sizes.
    ResetEmoteTransformsStep();
    UpdateTrackingLimits(record);
}

void OnWindowPosChanged(ScreenWindow* record) {
    if (record->index != 0 || g_Display.fullScreen) return;
    MaximizeSizes sizes = ReadMaximizeSizes();
    // A restore marked by OnSysCommand is finished here. The saved sizes return, the buffer and
    // Direct3D follow, the window takes the restored client size, and the maximised tracking below
    // is skipped.
    if (FinishRestore(sizes)) {
        WriteMaximizeSizes(sizes);
        ReallocPresentBuffer(g_Display.presentWidth, g_Display.presentHeight);
        if (Direct3DDrawingStep()) RequestDeviceResetStep();
        ResizePlatformWindow(record->windowHandle, g_Display.clientWidth, g_Display.clientHeight);
        return;
    }
    if (!g_Display.maximized) return;
    const std::optional<ScreenRect> client = GetPlatformWindowClientRect(record->windowHandle);
    // While maximised, the client size follows the real client rect, and the screen buffer is
    // resized only when it changes.
    if (client && (client->width != g_Display.clientWidth || client->height != g_Display.clientHeight)) {
        g_Display.clientWidth = client->width;
        g_Display.clientHeight = client->height;
        ResizeScreenBufferStep();
    }
}

// The close box, the system menu and the caption buttons. Returns whether the desktop may carry the
// command out.
bool OnSysCommand(ScreenWindow* record, int command) {
    if ((command & 0xFFF0) == kScClose) {
        OnCloseBox(record);
        return false;  // a window that goes is destroyed by OnCloseBox
    }
    SysCommandFacts facts;
    facts.windowIndex = record->index;
    facts.minimizeAllowed = record->minimizeAllowed;
    facts.maximizeAllowed = record->maximizeAllowed;
    facts.fullScreen = g_Display.fullScreen != 0;
    // The minimised fact is always the main window's, whichever window sent the command.
    facts.minimized = MainWindow() && g_Minimized[0].load();
    facts.resizable = g_WindowResizable != 0;
    facts.direct3D = Direct3DDrawingStep();
    facts.screenSaverBuild = g_ScreenSaverBuild;
    facts.screenSaverBlock = ScreenSaverBlockStep();
    const SysCommandOutcome o = DecideSysCommand(command, facts);
    // Stores the program's own item id for the script.
    if (o.menuCommand) g_WindowEvents.lastMenuCommand = kScResetWindowSize;
    if (o.minimizeRequest) g_WindowEvents.minimizeRequest = o.minimizeRequest;
    if (o.maximizeRequest) g_WindowEvents.maximizeRequest = o.maximizeRequest;
    if (o.frameChange) {
        // Sizes are read before the style changes so the next OnSize can recentre by the
        // difference, and recentrePending sends that OnSize to its second branch.
        GetFrameSize(record, &g_Display.frameExtraWidth, &g_Display.frameExtraHeight);
        g_Display.recentrePending = 1;
        WindowStyle style = GameWindowStyle(record->index);
        style.resizable = o.thickFrame;
        SetPlatformWindowStyle(record->windowHandle, style);
    }
    // Saves the current sizes before the desktop maximises, so the later restore brings them back.
    if (o.beginMaximize) {
        MaximizeSizes sizes = ReadMaximizeSizes();
        BeginMaximize(sizes);
        WriteMaximizeSizes(sizes);
    }
    if (o.restorePending) g_Display.restorePending = 1;
    if (o.deviceReset) RequestDeviceResetStep();
    return o.allowed;
}

// A key press for the quick-press latch: the generic code and, for a left or right modifier, its own.
void FeedKeyEvent(const WindowEvent& e) {
    // e.a is the generic code and e.b the left or right modifier's own code; 0 means there is
    // none.
    FeedKeyPressed(e.a);
    if (e.b != 0) FeedKeyPressed(e.b);
}

void OnMouseDown(ScreenWindow* record, int button, int clientX, int clientY) {
    // Every button reaches the latch before the edit box check.
    FeedKeyPressed(MouseButtonVirtualKey(button));
    // The click is judged where it happened, not where the pointer was at the last frame.
    SetRecordMouseAtClientPoint(record, clientX, clientY);
    switch (button) {
    case kMouseLeft:
        // A click inside the box sets no button code and starts no drag check.
        if (EditBoxTakesClick(record)) break;
        // Codes are 1 left, 2 right, 4 middle.
        g_WindowEvents.mouseButtonCode = 1;
        CheckWindowDragAreaStep(record);
        break;
    case kMouseRight: g_WindowEvents.mouseButtonCode = 2; break;
    case kMouseMiddle: g_WindowEvents.mouseButtonCode = 4; break;
    default: break;
    }
}

void OnTrayNotify(ScreenWindow* record, int iconId, int mouseMessage) {
    const TrayOutcome o = DecideTrayNotify(record->index == 0, iconId, mouseMessage);
    if (o.bringToFront) RaisePlatformWindow(record->windowHandle);
    // Either flag leads to the same whole redraw.
    if (o.repaint || o.markDirty) RepaintWindow(record);  // the whole layer set, drawn again
    if (o.popupMenu) RequestTrayPopupMenuStep();
}

void Dispatch(ScreenWindow* record, const WindowEvent& e) {
    switch (e.kind) {
    case WindowEventKind::Close: OnSysCommand(record, kScClose); break;
    case WindowEventKind::SysCommand: OnSysCommand(record, e.a); break;
    case WindowEventKind::Moved: OnMove(record); break;
    case WindowEventKind::Resized:
        OnSize(record);
        OnWindowPosChanged(record);
        break;
    case WindowEventKind::Minimized:
        // The desktop has already minimised it: a window that may not be minimised comes back.
        g_Minimized[static_cast<size_t>(record->index)] = true;
        if (!OnSysCommand(record, kScMinimize)) RaisePlatformWindow(record->windowHandle);
        break;
    case WindowEventKind::Maximized:
        OnSysCommand(record, kScMaximize);
        OnWindowPosChanged(record);
        break;
    case WindowEventKind::Restored: {
        // exchange both reads and clears the flag, so a restore from minimised never marks a
        // restore from maximised.
        const bool wasMinimized = g_Minimized[static_cast<size_t>(record->index)].exchange(false);
        if (!wasMinimized) OnSysCommand(record, kScRestore);
        OnWindowPosChanged(record);
        break;
    }
    case WindowEventKind::FocusGained:
        record->active = 1;
        RepaintWindow(record);
        break;
    case WindowEventKind::FocusLost:
        record->active = 0;
        RepaintWindow(record);
        break;
    case WindowEventKind::Exposed:
    case WindowEventKind::ActivateApp: RepaintWindow(record); break;
    case WindowEventKind::KeyDown:
        FeedKeyEvent(e);  // the polled state sees a quick press even when the edit box takes it
        OnKeyDown(record, e.a);
        break;
    case WindowEventKind::TextInput: OnTextInput(record, e.text); break;
    case WindowEventKind::TextEditing: OnTextEditing(record, e.text, e.a); break;
    case WindowEventKind::SysKeyDown: FeedKeyEvent(e); break;  // F10 and Alt open no menu
    // Only the low 16 bits are kept.
    case WindowEventKind::MenuCommand: g_WindowEvents.lastMenuCommand = static_cast<uint64_t>(e.a & 0xFFFF); break;
    case WindowEventKind::MouseMove: FeedMouseMoved(); break;
    case WindowEventKind::MouseDown: OnMouseDown(record, e.a, e.c, e.d); break;
    case WindowEventKind::MouseUp:
        if (e.a == kMouseLeft) EndCaptionDragPauseStep();
        break;
    // The int16_t cast keeps the wheel delta's sign from its low 16 bits.
    case WindowEventKind::Wheel: FeedWheelDelta(static_cast<int16_t>(e.a)); break;
    case WindowEventKind::Touch:
        // A touch counts as a left click and sets button code 1.
        g_WindowEvents.mouseButtonCode = 1;
        FeedTouchTap();
        break;
    case WindowEventKind::DropFiles: ReplaceDroppedFiles(e.files); break;
    case WindowEventKind::DropFile: {
        // A single path is wrapped in a span of one, so it replaces the list exactly as a
        // multi-file drop does.
        const DroppedPath one{e.text, HostPathIsFolder(e.text.c_str())};
        ReplaceDroppedFiles(std::span<const DroppedPath>(&one, 1));
        break;
    }
    case WindowEventKind::TrayNotify: OnTrayNotify(record, e.a, e.b); break;
    case WindowEventKind::Sizing: break;  // the pure OnSizing serves backends that size live
    case WindowEventKind::CaptionDragBegin: BeginCaptionDragPauseStep(); break;
    case WindowEventKind::SizeMoveEnd: EndCaptionDragPauseStep(); break;
    case WindowEventKind::CaptionDoubleClick:
        // Only a nonzero result is stored, so a refused double click leaves any earlier request.
        if (uint8_t n = CaptionDoubleClickRequest(g_EngineSettings.titleDoubleClick, g_Display.maximized != 0,
                                                  record->index))
            g_WindowEvents.captionDoubleClick = n;
        break;
    case WindowEventKind::MovieNotify:
    case WindowEventKind::MovieGraphEvent: MovieEventStep(e.kind == WindowEventKind::MovieNotify, e.a); break;
    case WindowEventKind::KeyUp:
    case WindowEventKind::QuitRequested: break;
    }
}

}  // namespace

bool ScreenWindowMinimized(int index) {
    // Out-of-range indices give false.
    return index >= 0 && index < kScreenWindowCount && g_Minimized[static_cast<size_t>(index)].load();
}

void ResetWindowProcedureState() {
    // The posted-quit flag is left as it is; ResetQuitMessage clears it.
    for (std::atomic<bool>& m : g_Minimized) m = false;
    g_LimitsKnown = false;
    g_LastLimits = {};
}

// The exit code is ignored; only the flag is kept.
void PostQuitMessage(int) { g_QuitPosted = true; }
bool QuitMessagePosted() { return g_QuitPosted; }
void ResetQuitMessage() { g_QuitPosted = false; }

void CloseScreenWindow(ScreenWindow* record) {
    // Marked gone before OnDestroy and before the window is destroyed.
    g_WindowCreated[record->index] = -1;
    OnDestroy(record);
    DestroyGameWindow(record);
}

void OnCloseBox(ScreenWindow* record) {
    // The flags may combine: the default mode both quits and closes.
    const CloseBoxOutcome o = HandleCloseBox(record->closeMode, g_GameCaption, g_CloseQuestionOpen);
    if (o.closeRequest) g_WindowEvents.closeRequest = 1;
    if (o.quitFlag) g_QuitFlag.store(1);
    if (o.closeWindow) CloseScreenWindow(record);
}

void HandleWindowMessage(const WindowEvent& event) {
    // Held for the whole handling, including a modal close question.
    WindowProcedureScope busy;
    // The desktop's request to end the session goes to the main window's close box like the
    // player's: a game that tells its script keeps running.
    ScreenWindow* record = event.kind == WindowEventKind::QuitRequested ? MainWindow() : FindScreenWindow(event.window);
    // Events for windows without a record are dropped.
    if (!record) return;
    if (event.kind == WindowEventKind::QuitRequested) {
        OnSysCommand(record, kScClose);
        return;
    }
    Dispatch(record, event);
}
