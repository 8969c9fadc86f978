/*
 * Turns the facts the window procedure reads into outcome records, and writes to no window record
 * itself. The close mode and an optional yes/no answer become script, quit and close flags. A
 * system command plus the window facts becomes request codes and flags. Maximise and restore copy
 * the sizes into and out of saved slots. The main window's centre picks a monitor. FinishRestore
 * does nothing until restorePending is set, and it brings back whatever the last BeginMaximize
 * saved. Only AskCloseQuestion, reached through HandleCloseBox, touches the shared question flag
 * and the cursor and blocks on a message box.
 */
#include "core/windows/window_messages.h"

#include <algorithm>
#include <limits>

#include "core/windows/cursor_state.h"
#include "platform/dialogs/message_box.h"
#include "platform/input/input_source.h"
#include "platform/input/virtual_key_table.h"
#include "platform/window/window_event.h"

namespace {
// "終了します。よろしいですか？"
constexpr std::string_view kConfirmQuit =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";

constexpr int kSysCommandMask = 0xFFF0;

// Squared distance from the point to the monitor's nearest pixel, 0 inside. The last pixel is x +
// width - 1, so with x = 0 and width = 1920 the point 1919 gives 0 and the point 2000 gives dx =
// 81. The deltas are int64 before squaring.
int64_t DistanceSquared(const MonitorRect& m, int32_t x, int32_t y) {
    const int64_t dx = x < m.x ? int64_t{m.x} - x : (x >= m.x + m.width ? int64_t{x} - (m.x + m.width - 1) : 0);
    const int64_t dy = y < m.y ? int64_t{m.y} - y : (y >= m.y + m.height ? int64_t{y} - (m.y + m.height - 1) : 0);
    return dx * dx + dy * dy;
}
}  // namespace

// Only mode 1 reads answeredYes, and a "No" there leaves every flag false, so the window stays and
// the script hears nothing. Mode 2 and unknown modes share the default.
CloseBoxOutcome CloseBoxOutcomeFor(uint8_t closeMode, bool answeredYes) {
    CloseBoxOutcome o;
    switch (closeMode) {
    case kCloseModeTellScript: o.closeRequest = true; break;
    case kCloseModeAsk:
        if (answeredYes) o.quitFlag = o.closeWindow = true;
        break;
    case kCloseModeThisWindowOnly: o.closeWindow = true; break;
    default: o.quitFlag = o.closeWindow = true; break;
    }
    return o;
}

// Mode 3 leaves the loop running so the remaining windows go on.
bool DestroyEndsMessageLoop(uint8_t closeMode) { return closeMode != kCloseModeThisWindowOnly; }

bool AskCloseQuestion(std::string_view captionSjis, std::atomic<uint8_t>& questionOpen) {
    // Stored before the cursor work and the box, so a frame that starts during either sees the
    // question open.
    questionOpen.store(1);
    // No frame runs while the question is open, so the cursor is shown here and now rather than
    // queued for the next frame.
    RequestCursorVisible();
    ApplyCursorVisibility();
    SyncPlatformCursor();
    // The caption becomes the box title. Any answer other than Yes counts as no.
    const int answer = PlatformMessageBox(captionSjis, kConfirmQuit, kMbYesNo | kMbIconInformation);
    questionOpen.store(0);
    return answer == kIdYes;
}

CloseBoxOutcome HandleCloseBox(uint8_t closeMode, std::string_view captionSjis, std::atomic<uint8_t>& questionOpen) {
    // The && short-circuits, so only mode 1 opens the box or touches questionOpen.
    const bool yes = closeMode == kCloseModeAsk && AskCloseQuestion(captionSjis, questionOpen);
    return CloseBoxOutcomeFor(closeMode, yes);
}

SysCommandOutcome DecideSysCommand(int command, const SysCommandFacts& f) {
    SysCommandOutcome o;
    const bool mainWindow = f.windowIndex == 0;
    // Request codes are index + 1, so 0 means no request (window 0 gives 1).
    const uint8_t byIndex = static_cast<uint8_t>(f.windowIndex + 1);
    // Compared before masking because the mask would turn 30001 into 30000. The desktop is refused
    // and the program handles the item.
    if (command == kScResetWindowSize) {
        o.allowed = false;
        o.menuCommand = true;
        o.deviceReset = f.direct3D;
        return o;
    }
    switch (command & kSysCommandMask) {
    // The request is recorded even when the minimise is refused, so the script still sees the
    // attempt.
    case kScMinimize:
        o.minimizeRequest = byIndex;
        o.allowed = f.minimizeAllowed != 0;
        break;
    case kScMaximize:
        o.maximizeRequest = byIndex;
        if (!f.maximizeAllowed) {
            o.allowed = false;
            break;
        }
        // Other windows and full screen keep the request and permission but do no size
        // bookkeeping.
        if (!mainWindow || f.fullScreen) break;
        if (!f.resizable) o.frameChange = o.thickFrame = true;
        o.beginMaximize = true;
        o.deviceReset = f.direct3D;
        break;
    case kScRestore:
        // A restore from minimised leaves the sizes alone. Only a windowed main window that is not
        // minimised marks a restore pending.
        if (!mainWindow || f.minimized || f.fullScreen) break;
        if (!f.resizable) o.frameChange = true;
        o.restorePending = true;
        break;
    case kScScreenSave: o.allowed = f.screenSaverBuild || !f.screenSaverBlock; break;
    default: break;
    }
    return o;
}

// The saved slots are overwritten on every call, so a second call before a restore saves the
// maximised sizes.
void BeginMaximize(MaximizeSizes& s) {
    s.maximized = true;
    s.savedClientWidth = s.clientWidth;
    s.savedClientHeight = s.clientHeight;
    s.savedPresentWidth = s.presentWidth;
    s.savedPresentHeight = s.presentHeight;
}

bool FinishRestore(MaximizeSizes& s) {
    if (!s.restorePending) return false;
    s.restorePending = false;
    s.maximized = false;
    s.clientWidth = s.savedClientWidth;
    s.clientHeight = s.savedClientHeight;
    s.presentWidth = s.savedPresentWidth;
    s.presentHeight = s.savedPresentHeight;
    // Zeroed, so a later restore without a maximise restores zeros.
    s.savedClientWidth = s.savedClientHeight = s.savedPresentWidth = s.savedPresentHeight = 0;
    return true;
}

// Strict < keeps the first of equally near monitors, so a point inside two overlapping monitors
// gets the lower index.
int MonitorIndexForPoint(std::span<const MonitorRect> monitors, int32_t x, int32_t y) {
    int best = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const int64_t d = DistanceSquared(monitors[i], x, y);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

bool FollowMainWindowMonitor(MonitorState& state, std::span<const MonitorRect> monitors, int32_t centreX,
                             int32_t centreY) {
    // Leaves the state untouched, so the old monitor stays in use.
    if (monitors.empty()) return false;
    const int index = MonitorIndexForPoint(monitors, centreX, centreY);
    const MonitorRect& m = monitors[static_cast<size_t>(index)];
    // Only the index is compared, so the same monitor with new bounds reports false.
    const bool changed = state.deviceIndex != index;
    state.rect = m;
    state.deviceIndex = index;
    state.desktopWidth = m.width;
    state.desktopHeight = m.height;
    return changed;
}

TrayOutcome DecideTrayNotify(bool mainWindow, int iconId, int mouseMessage) {
    TrayOutcome o;
    // Other windows or icons give an all-false outcome.
    if (!mainWindow || iconId != kTrayIconId) return o;
    o.handled = true;
    switch (mouseMessage) {
    case kTrayLeftDown: o.bringToFront = o.repaint = true; break;
    case kTrayLeftDoubleClick:
    case kTrayRightUp: o.bringToFront = o.markDirty = o.popupMenu = true; break;
    default: break;
    }
    return o;
}

uint8_t CaptionDoubleClickRequest(bool settingOn, bool maximized, int windowIndex) {
    return settingOn && !maximized ? static_cast<uint8_t>(windowIndex + 1) : 0;
}

bool SwallowedSystemKey(int virtualKey) { return virtualKey == kVkF10 || virtualKey == kVkMenu; }
