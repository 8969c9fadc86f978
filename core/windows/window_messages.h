// What the window procedure decides for each kind of message, apart from the records it writes:
// the close box by close mode, the system commands, the sizes saved and restored around a
// maximise, the monitor under the main window, the tray icon and caption double-clicks. The window
// procedure reads the facts from the window records, calls these and writes the outcome back.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

// ---- Close box ----

// Close modes of a window's close box: 0 tell the script, 1 ask, 3 close this window only, any
// other value quit without asking (2 is the program's own quit request).
constexpr uint8_t kCloseModeTellScript = 0;
constexpr uint8_t kCloseModeAsk = 1;
constexpr uint8_t kCloseModeQuit = 2;
constexpr uint8_t kCloseModeThisWindowOnly = 3;

struct CloseBoxOutcome {
    bool closeRequest = false;  // the script is told (close request = 1)
    bool quitFlag = false;      // the program quits
    bool closeWindow = false;   // the window goes (the close command is allowed)
    bool operator==(const CloseBoxOutcome&) const = default;
};
// answeredYes counts only for mode 1.
CloseBoxOutcome CloseBoxOutcomeFor(uint8_t closeMode, bool answeredYes);

// Destroying a window whose close mode is not 3 ends the message loop (the program ends).
bool DestroyEndsMessageLoop(uint8_t closeMode);

// The close question: the question flag is set (frames do nothing meanwhile), the cursor is shown
// at once, the player is asked with the game's caption, and the flag is cleared. True for "Yes".
// Window thread.
bool AskCloseQuestion(std::string_view captionSjis, std::atomic<uint8_t>& questionOpen);

// The whole close box for one window: asks when the mode says so. Window thread.
CloseBoxOutcome HandleCloseBox(uint8_t closeMode, std::string_view captionSjis, std::atomic<uint8_t>& questionOpen);

// ---- System commands other than close ----

struct SysCommandFacts {
    int windowIndex = 0;
    uint8_t minimizeAllowed = 1;
    uint8_t maximizeAllowed = 0;
    bool fullScreen = false;
    bool minimized = false;       // the main window is minimised
    bool resizable = false;       // the game configuration lets the player size the main window
    bool direct3D = false;        // Direct3D drawing is on
    bool screenSaverBuild = false;
    bool screenSaverBlock = true; // the runtime setting that refuses the screen saver
};

struct SysCommandOutcome {
    bool allowed = true;            // the desktop may carry the command out
    uint8_t minimizeRequest = 0;    // window N: N + 1
    uint8_t maximizeRequest = 0;
    bool beginMaximize = false;     // main window: save the sizes and set the maximised flag
    bool restorePending = false;    // main window: a restore from maximised is under way
    bool frameChange = false;       // main window not resizable: re-centre and change the frame
    bool thickFrame = false;        //   ... to a sizing frame (maximise) or back (restore)
    bool deviceReset = false;       // Direct3D must rebuild its device
    bool menuCommand = false;       // the system-menu item: last menu command id = 30001
    bool operator==(const SysCommandOutcome&) const = default;
};
// Every system command but the close box (see HandleCloseBox). command is the command as sent
// (the low four bits are ignored, except for the program's own item 30001).
SysCommandOutcome DecideSysCommand(int command, const SysCommandFacts& facts);

// ---- Sizes around a maximise ----

// The members of the main window's display state that a maximise and its restore keep.
struct MaximizeSizes {
    int32_t clientWidth = 0, clientHeight = 0;
    int32_t presentWidth = 0, presentHeight = 0;
    int32_t savedClientWidth = 0, savedClientHeight = 0;
    int32_t savedPresentWidth = 0, savedPresentHeight = 0;
    bool maximized = false;
    bool restorePending = false;
    bool operator==(const MaximizeSizes&) const = default;
};
// Maximising: the flag is set and the current sizes are saved.
void BeginMaximize(MaximizeSizes& s);
// After the window moved or changed size: a pending restore clears the flags and brings the saved
// sizes back (the saved values become 0). Returns true when it did (the presentation buffer must
// follow the restored size).
bool FinishRestore(MaximizeSizes& s);

// ---- Monitors ----

struct MonitorRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const MonitorRect&) const = default;
};
// The monitor that holds the point, else the nearest one (0 when the list is empty).
int MonitorIndexForPoint(std::span<const MonitorRect> monitors, int32_t x, int32_t y);

struct MonitorState {
    MonitorRect rect;           // the monitor under the main window
    int32_t deviceIndex = 0;    // its display-device index
    int32_t desktopWidth = 0, desktopHeight = 0;
    bool operator==(const MonitorState&) const = default;
};
// The main window moved: the monitor under its centre becomes the one it measures against.
// Returns whether the display device changed (Direct3D then rebuilds its device, unless full
// screen or maximised).
bool FollowMainWindowMonitor(MonitorState& state, std::span<const MonitorRect> monitors, int32_t centreX,
                             int32_t centreY);

// ---- Tray icon and caption ----

constexpr int kTrayIconId = 123;

struct TrayOutcome {
    bool handled = false;       // the notification was the main window's icon
    bool bringToFront = false;
    bool repaint = false;
    bool markDirty = false;     // the whole layer set is drawn again
    bool popupMenu = false;     // the tray popup menu is requested
    bool operator==(const TrayOutcome&) const = default;
};
TrayOutcome DecideTrayNotify(bool mainWindow, int iconId, int mouseMessage);

// A double click on the caption: reported (window N: N + 1) and taken when the engine setting asks
// for it and the window is not maximised; 0 lets the desktop maximise or restore.
uint8_t CaptionDoubleClickRequest(bool settingOn, bool maximized, int windowIndex);

// F10 and Alt alone are swallowed by the window (no menu opens).
bool SwallowedSystemKey(int virtualKey);
