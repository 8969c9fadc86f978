/*
 * Turns platform window events into engine state and window actions. HandleWindowMessage sends a
 * quit request straight to RequestQuit; for any other event it finds the record for the event's
 * window and dispatches on the event kind. Most kinds only set fields of g_WindowEvents or
 * g_Display, and moves, resizes and the maximised flag count only for window 0. The close box
 * follows the record's closeMode and may end in CloseScreenWindow. That function frees the slot,
 * runs OnDestroy and then destroys the window. PostQuitMessage here only sets a flag, which
 * QuitMessagePosted reads and ResetQuitMessage clears.
 */
#include "core/window_procedure.h"

#include "core/engine_startup.h"
#include "core/engine_state.h"
#include "core/frame_loop.h"
#include "core/startup_steps.h"
#include "platform/dialogs/message_box.h"

namespace {
// "終了します。よろしいですか？"
constexpr std::string_view kConfirmQuit =
    "\x8fI\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81""B\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81H";

// Set only by PostQuitMessage and cleared only by ResetQuitMessage.
bool g_QuitPosted = false;

// Runs after the slot is marked free and before the window is destroyed. Only window 0 removes the
// tray icon. Any close mode other than kCloseThisWindowOnly also tears down the window menus and
// posts quit, whichever window closes.
void OnDestroy(ScreenWindow* record) {
    if (record->index == 0) RemoveTrayIconStep();
    if (record->closeMode != kCloseThisWindowOnly) {
        DestroyWindowMenusStep();
        PostQuitMessage(0);
    }
}

// x and y are the window's new position. The centre uses the client size stored by the last
// OnSize, so x = 100 with clientWidth 800 gives centreX 500.
void OnMove(ScreenWindow* record, int x, int y) {
    if (record->index != 0) return;
    // The monitor under the window's centre becomes the desktop the main window measures against.
    const int centreX = x + g_Display.clientWidth / 2;
    const int centreY = y + g_Display.clientHeight / 2;
    std::vector<ScreenRect> monitors = ListMonitors();
    if (monitors.empty()) return;
    const int index = MonitorIndexAt(centreX, centreY);
    // An index outside the list falls back to the first monitor. A negative index converts to a
    // huge size_t, so it fails the test too.
    const ScreenRect& m = monitors[static_cast<size_t>(index) < monitors.size() ? index : 0];
    g_Display.monitorLeft = m.x;
    g_Display.monitorTop = m.y;
    g_Display.monitorWidth = m.width;
    g_Display.monitorHeight = m.height;
    g_Display.displayDeviceIndex = index;
    // The desktop size follows the monitor under the window, so FitPresentation's cap uses that
    // monitor.
    g_Display.desktopWidth = m.width;
    g_Display.desktopHeight = m.height;
}

void OnSize(ScreenWindow* record, int width, int height) {
    // In full screen the client size is set by EnterFullScreen, so resize events leave it alone.
    if (record->index != 0 || g_Display.fullScreen) return;
    g_Display.clientWidth = width;
    g_Display.clientHeight = height;
}

void OnMouseDown(ScreenWindow* record, int button) {
    switch (button) {
    case kMouseLeft:
        g_WindowEvents.mouseButtonCode = 1;
        // Only the left button checks whether the press starts a window drag.
        CheckWindowDragAreaStep(record);
        break;
    case kMouseRight: g_WindowEvents.mouseButtonCode = 2; break;
    case kMouseMiddle: g_WindowEvents.mouseButtonCode = 4; break;
    default: break;
    }
}
}  // namespace

// The exit code is ignored; posting only raises the flag.
void PostQuitMessage(int) { g_QuitPosted = true; }
bool QuitMessagePosted() { return g_QuitPosted; }
void ResetQuitMessage() { g_QuitPosted = false; }

void CloseScreenWindow(ScreenWindow* record) {
    // The slot is marked free before OnDestroy and the destruction run.
    g_WindowCreated[record->index] = -1;
    OnDestroy(record);
    DestroyGameWindow(record);
}

void OnCloseBox(ScreenWindow* record) {
    switch (record->closeMode) {
    case kCloseTellScript:
        g_WindowEvents.closeRequest = 1;
        return;
    case kCloseAsk: {
        // g_CloseQuestionOpen stays 1 while the yes/no box is up, and the cursor is shown first so
        // the box can be answered. Any answer but yes leaves the window open and the quit flag
        // unset.
        g_CloseQuestionOpen.store(1);
        ShowMouseCursorStep();
        const int answer = PlatformMessageBox(g_GameCaption, kConfirmQuit, kMbYesNo | kMbIconInformation);
        g_CloseQuestionOpen.store(0);
        if (answer != kIdYes) return;
        g_QuitFlag.store(1);
        break;
    }
    // No quit flag is set here, and OnDestroy skips the menu teardown and the quit post for this
    // mode.
    case kCloseThisWindowOnly: break;
    // Every other mode sets the quit flag and then closes the window.
    default: g_QuitFlag.store(1); break;
    }
    CloseScreenWindow(record);
}

void HandleWindowMessage(const WindowEvent& event) {
    if (event.kind == WindowEventKind::QuitRequested) {
        RequestQuit();
        return;
    }
    // Events for a window with no record are dropped.
    ScreenWindow* record = FindScreenWindow(event.window);
    if (!record) return;
    // The window index plus one, so 0 can mean no request: window 2 gives 3.
    const uint8_t byIndex = static_cast<uint8_t>(record->index + 1);
    switch (event.kind) {
    case WindowEventKind::Close: OnCloseBox(record); break;
    case WindowEventKind::Moved: OnMove(record, event.a, event.b); break;
    case WindowEventKind::Resized: OnSize(record, event.a, event.b); break;
    case WindowEventKind::Minimized: g_WindowEvents.minimizeRequest = byIndex; break;
    case WindowEventKind::Maximized:
        g_WindowEvents.maximizeRequest = byIndex;
        if (record->index == 0) g_Display.maximized = 1;
        break;
    case WindowEventKind::Restored:
        if (record->index == 0) g_Display.maximized = 0;
        break;
    case WindowEventKind::FocusGained:
        record->active = 1;
        RepaintWindow(record);
        break;
    case WindowEventKind::FocusLost:
        record->active = 0;
        RepaintWindow(record);
        break;
    case WindowEventKind::Exposed: RepaintWindow(record); break;
    case WindowEventKind::KeyDown: g_WindowEvents.lastKeyCode = event.a; break;
    case WindowEventKind::MouseMove: g_WindowEvents.mouseMoved = 0x80; break;
    case WindowEventKind::MouseDown: OnMouseDown(record, event.a); break;
    // Only the low 16 bits are kept, read as signed: event.a 65416 gives -120.
    case WindowEventKind::Wheel: g_WindowEvents.wheelDelta = static_cast<int16_t>(event.a); break;
    case WindowEventKind::DropFile: TakeDroppedFileStep(event.text); break;
    default: break;
    }
}
