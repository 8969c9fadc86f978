// The main window in a window or in full screen: how the logical picture fills the client area
// (ResizeScreenBuffer), the choice of the full-screen mode, the switch itself, the monitor under
// the window, and the window menu bar that moves with the window between the two.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/windows/screen_window.h"
#include "platform/window/window_system.h"

// How a presentation fills the client area: its size and the letterbox kind (0 unscaled, 1 full
// width with borders above and below, 2 full height with borders left and right, 3 stretched).
struct PresentationFit {
    int32_t width = 0, height = 0;
    uint8_t kind = 0;
    bool operator==(const PresentationFit&) const = default;
};

// The presentation of a logical picture in a client area for a scaling mode (0 unscaled, 1 fit, 2
// cover, 3 stretch). A maximised window that is not full screen always fits. Except when covering,
// a result larger than the desktop in either direction becomes the desktop size. A logical side of
// 0 counts as 1 where it divides.
PresentationFit FitPresentation(int32_t logicalWidth, int32_t logicalHeight, int32_t clientWidth,
                                int32_t clientHeight, uint8_t scalingMode, bool fullScreen, bool maximized,
                                int32_t desktopWidth, int32_t desktopHeight);

// FitPresentation with the display state's mode, flags and desktop; the presentation buffer is
// made again when the size changed. Returns 0.
int ResizeScreenBuffer(int32_t logicalWidth, int32_t logicalHeight, int32_t clientWidth, int32_t clientHeight);

// The full-screen client size. With the mode search on: the smallest mode (both sides smaller than
// every other candidate) with the monitor's aspect (width x 1000 / height, whole numbers), at
// least the logical size and the desktop depth; without it, or with no such mode, the monitor.
SizePair ChooseFullScreenSize(std::span<const DisplayMode> modes, bool searchModes, int32_t monitorWidth,
                              int32_t monitorHeight, int32_t logicalWidth, int32_t logicalHeight,
                              int32_t bitsPerPixel);
// The first mode of exactly that size and depth.
std::optional<DisplayMode> FindDisplayMode(std::span<const DisplayMode> modes, int32_t width, int32_t height,
                                           int32_t bitsPerPixel);

// The switch. SetFullScreen(on) does nothing and returns 0 when the main window is already in that
// state; otherwise it enters full screen or goes back to a window and returns 1, or 0 when full
// screen could not be entered (reported; the window stays as it was).
int SetFullScreen(bool on);
int EnterFullScreen(ScreenWindow* record);
int EnterWindowed(ScreenWindow* record);
// The mode change of full screen: 0, or -1 after reporting (no mode of the client size: a message
// box; the system refused: 105210), with the window back in a window.
int EnterFullScreenNoDx(ScreenWindow* record, int monitor);
void EnterWindowedNoDx(ScreenWindow* record);
// Shut-down: back to a window, both flags clear.
void LeaveFullScreenForShutDown();

// The monitor under the window's centre becomes the display state's monitor; returns its index
// (the display device), 0 when the window has no client area.
int GetDisplayDeviceName(ScreenWindow* record);

// ---- Window menu bar ----

// What the menus do for a window's menu bar (menu set 0). Until they install these the windows
// show no menu bar; the names are still kept and checked.
struct WindowMenuHooks {
    // Destroys menu set 0, builds it from node (null: no menu) and attaches it to the record's
    // window, or in full screen to the menu-bar window. 0, or -1 when the build failed (nothing is
    // attached then).
    int (*attach)(ScreenWindow* record, ObjectNode* node) = nullptr;
    // Takes the menu off the record's window (entering full screen), keeping menu set 0.
    void (*detachWindow)(ScreenWindow* record) = nullptr;
    // Takes the menu off the full-screen menu-bar window.
    void (*detachFullScreen)() = nullptr;
    // Destroys every handle of menu set 0.
    void (*destroy)() = nullptr;
};
void SetWindowMenuHooks(const WindowMenuHooks& hooks);
const WindowMenuHooks& GetWindowMenuHooks();

// Why a menu is set: the script named it, or the window takes its own menu back after a switch.
enum class MenuAttach : uint8_t { Script, Reattach };
// Builds the window's menu bar from the menu-tree node at the full path name; an empty name removes
// it. A missing node: from the script, error 101250 (fatal) and -1 with the old menu kept; on a
// re-attachment (the script deleted the menu meanwhile), the name is dropped and the window shows
// no menu.
int SetWindowMenu(std::string_view name, ScreenWindow* record, MenuAttach why = MenuAttach::Script);
