// The notification-area (tray) icon: the tray command (shows, changes or removes the icon, sets its
// tooltip, picture and popup menu) and its removal when the main window goes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/window_system.h"

constexpr size_t kTrayTooltipBytes = 64;  // 63 bytes of text and a NUL
constexpr int kTrayIconSide = 16;
constexpr uint32_t kTrayCallbackMessage = 0x0400 + 10;

// The icon's record as it is handed to the desktop at each add or modify.
struct TrayIconRecord {
    uint32_t size = 88;
    PlatformWindow window = 0;
    uint32_t id = 123;
    uint32_t flags = 0x1 | 0x2 | 0x4;  // message, icon, tip
    uint32_t callbackMessage = kTrayCallbackMessage;
    bool programIcon = true;
    char tip[kTrayTooltipBytes] = {};
};

struct TrayIconState {
    TrayIconRecord record;
    uint8_t shown = 0;
    std::vector<uint8_t> layerIcon;  // 16 x 16 BGRA made from a layer; empty: none
    std::string tooltip;             // Shift-JIS, at most 63 bytes
};
extern TrayIconState g_TrayIcon;

struct TrayIconArgs {
    std::optional<int64_t> on;        // 1 shows (or changes) the icon, other values remove it
    std::optional<std::string> tooltip;
    std::optional<std::string> icon;  // a 16 x 16 layer
    std::optional<std::string> menu;  // the tray popup menu
};
// 0, or -1 when a path cannot be resolved. A layer path that names no layer ends the command
// before anything else.
int TrayIconCommand(const TrayIconArgs& args);

// When the icon is shown: takes it off the desktop, destroys the layer icon, clears the flag.
void RemoveTrayIcon();
// Start-up and shut-down: no icon, no tooltip.
void ResetTrayIcon();
// The tray popup menu at the cursor (a double click or a right-button release on the icon).
void RequestTrayPopupMenu();
