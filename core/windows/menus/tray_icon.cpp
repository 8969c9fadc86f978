/*
 * Implements the tray command over one global icon state. The command resolves an optional layer
 * and stores the tooltip. It then adds, changes or removes the icon, and finally rebuilds tray
 * popup set 2 from a menu node. Each add rebuilds the desktop record from its defaults and takes
 * the picture from a 16 x 16 layer, falling back to the program icon. The shown flag decides
 * whether the desktop is told the icon already exists, and whether removal does anything.
 */
#include "core/windows/menus/tray_icon.h"

#include <cstring>

#include "core/base/lead_byte.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/windows/menus/menu_display.h"
#include "core/windows/menus/menu_item.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_layers.h"
#include "platform/menus/menu_system.h"

TrayIconState g_TrayIcon;

namespace {
// "ICON ERR.\r\nレイヤサイズが %dx%d ではありません。"
constexpr std::string_view kIconSizeMessage =
    "ICON ERR.\r\n\x83\x8c\x83""C\x83\x84\x83T\x83""C\x83Y\x82\xaa %dx%d \x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\x81""B";
// "ICON CreateDIBSection エラー"
constexpr std::string_view kIconBitmapFailed = "ICON CreateDIBSection \x83G\x83\x89\x81[";

void StoreTooltip(std::string_view text) {
    // The tooltip is cut to at most 63 bytes, so it and its NUL fit the record's 64-byte tip.
    g_TrayIcon.tooltip.assign(text.substr(0, CutAtCharBoundary(text, kTrayTooltipBytes - 1)));
}

// The layer's picture as the icon; false (after the message) when it cannot serve.
bool MakeLayerIcon(const ObjectNode* layer) {
    const LayerPicture picture = GetLayerPicture(layer);
    if (picture.width != kTrayIconSide || picture.height != kTrayIconSide) {
        ShowMessage("", kIconSizeMessage, kTrayIconSide, kTrayIconSide);
        return false;
    }
    if (!picture.pixels) {
        ShowMessage("", kIconBitmapFailed);
        return false;
    }
    const size_t row = static_cast<size_t>(kTrayIconSide) * 4;
    // Rows are taken as packed: 16 rows of 64 bytes, 1024 bytes in all.
    g_TrayIcon.layerIcon.assign(picture.pixels, picture.pixels + row * kTrayIconSide);
    return true;
}

void AddOrModify(const ObjectNode* layer) {
    TrayIconRecord& r = g_TrayIcon.record;
    // Each add or modify starts from the default record fields, such as id 123 and the three
    // flags.
    r = TrayIconRecord{};
    r.window = g_ScreenWindows[0] ? g_ScreenWindows[0]->windowHandle : 0;
    g_TrayIcon.layerIcon.clear();
    // No layer, a wrong size or missing pixels all fall back to the program icon.
    r.programIcon = !(layer && MakeLayerIcon(layer));
    std::memcpy(r.tip, g_TrayIcon.tooltip.data(), g_TrayIcon.tooltip.size());
    r.tip[g_TrayIcon.tooltip.size()] = '\0';

    PlatformTrayIcon icon;
    icon.owner = r.window;
    icon.id = static_cast<int>(r.id);
    icon.programIcon = r.programIcon;
    icon.picture = g_TrayIcon.layerIcon;
    icon.tooltip = r.tip;
    // A desktop without a notification area keeps the state: scripts see the icon as shown.
    AddPlatformTrayIcon(icon, g_TrayIcon.shown != 0);
    g_TrayIcon.shown = 1;
}
}  // namespace

int TrayIconCommand(const TrayIconArgs& a) {
    const ObjectNode* layer = nullptr;
    if (a.icon) {
        std::string full;
        if (!ResolveLayerPath(*a.icon, full)) return -1;
        layer = g_LayerTree.root ? FindNode(g_LayerTree.root, full, kFindAny) : nullptr;
        // A resolved path that names no layer returns 0 before the tooltip, on and menu arguments
        // are applied.
        if (!layer) return 0;
    }
    // Stored before on is handled, so a tooltip given with on 1 appears in the same add.
    if (a.tooltip) StoreTooltip(*a.tooltip);
    if (a.on) {
        // The layer is used only here: an icon argument without on 1 changes nothing.
        if (*a.on == 1)
            AddOrModify(layer);
        else
            RemoveTrayIcon();
    }
    if (a.menu) {
        std::string full;
        if (ResolveNodePath(*a.menu, full, g_MenuTree.currentPath, false) < 0) return -1;
        // A menu path that names no node leaves set 2 as it was.
        if (const ObjectNode* node = g_MenuTree.root ? FindNode(g_MenuTree.root, full, kFindAny) : nullptr)
            BuildPopupMenuSet(kMenuSetTray, node);
    }
    return 0;
}

void RemoveTrayIcon() {
    if (!g_TrayIcon.shown) return;
    RemovePlatformTrayIcon(g_TrayIcon.record.window, static_cast<int>(g_TrayIcon.record.id));
    g_TrayIcon.layerIcon.clear();
    g_TrayIcon.shown = 0;
}

// Does not touch the desktop; callers remove the icon first.
void ResetTrayIcon() { g_TrayIcon = TrayIconState{}; }

void RequestTrayPopupMenu() { RequestPopupMenuAtCursor(kMenuSetTray); }
