/*
 * Bridges the screen window records and the input layer. SnapshotWindowsFromRecords fills the
 * snapshot's window part from g_ScreenWindows and the platform client rectangles, and
 * MainWindowPresentation derives the centred picture from g_Display. That one presentation feeds
 * both the mouse mapping and LogicalToClientRect, so the mouse and the edit box's text input area
 * agree on where the picture sits. After the frame's input update, CopyInputToScreenWindows writes
 * each window's mapped mouse back into its record, and StartRequestedWindowDrag, installed as the
 * only input hook set here, consumes a pending drag request.
 */
#include "core/windows/input_windows.h"

#include <optional>

#include "core/system/input_edit.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_procedure.h"

void SnapshotWindowsFromRecords(int cursorScreenX, int cursorScreenY, SnapshotSource& source) {
    for (int i = 0; i < kScreenWindowCount; ++i) {
        const ScreenWindow* record = g_ScreenWindows[static_cast<size_t>(i)];
        // A missing record, a window without a handle or an unreadable client rectangle leaves
        // that entry at its defaults, so it reads as not existing.
        if (!record || !record->windowHandle) continue;
        const std::optional<ScreenRect> client = GetPlatformWindowClientRect(record->windowHandle);
        if (!client) continue;
        SnapshotWindow& w = source.windows[static_cast<size_t>(i)];
        w.exists = true;
        w.active = record->active != 0;
        // Screen to client by subtracting the client origin: a cursor at screen x 500 over a
        // client starting at 200 gives 300.
        w.cursorClientX = cursorScreenX - client->x;
        w.cursorClientY = cursorScreenY - client->y;
        w.logicalWidth = record->logicalWidth;
        w.logicalHeight = record->logicalHeight;
    }
    source.presentation = MainWindowPresentation();
}

SnapshotPresentation MainWindowPresentation() {
    // The picture is centred in the client area, with borders where the sizes differ.
    SnapshotPresentation p;
    p.width = g_Display.presentWidth;
    p.height = g_Display.presentHeight;
    // Integer halves of the size difference: client 1000 wide with 800 presented gives offsetX
    // 100; a picture larger than the client gives a negative offset.
    p.offsetX = (g_Display.clientWidth - g_Display.presentWidth) / 2;
    p.offsetY = (g_Display.clientHeight - g_Display.presentHeight) / 2;
    return p;
}

ScreenRect LogicalToClientRect(ScreenRect logical, int32_t logicalWidth, int32_t logicalHeight,
                               const SnapshotPresentation& p) {
    // As the mouse's mapping: a side without a size stays unscaled.
    auto scale = [](int64_t v, int64_t to, int64_t from) {
        // Products in 64 bits so large coordinates cannot overflow: x 320 with 960 presented over
        // 640 logical gives 480; a zero or negative size on either side returns the value
        // unscaled.
        return static_cast<int32_t>(to > 0 && from > 0 ? v * to / from : v);
    };
    const int32_t left = scale(logical.x, p.width, logicalWidth);
    const int32_t top = scale(logical.y, p.height, logicalHeight);
    // The far edges are scaled on their own and the size taken as their difference, so adjacent
    // rectangles share edges after rounding.
    const int32_t right = scale(int64_t(logical.x) + logical.width, p.width, logicalWidth);
    const int32_t bottom = scale(int64_t(logical.y) + logical.height, p.height, logicalHeight);
    return {p.offsetX + left, p.offsetY + top, right - left, bottom - top};
}

namespace {
struct TextInputArea {
    PlatformWindow window = 0;
    ScreenRect client;
    bool operator==(const TextInputArea&) const = default;
};
std::optional<TextInputArea> g_TextInputArea;  // the one last given while the box had focus
}  // namespace

void FollowEditBoxWithTextInputArea() {
    const InputEditBox& box = CurrentInputEdit();
    const ScreenWindow* main = g_ScreenWindows[0];
    if (!box.open || !box.focused || !main || !main->windowHandle) {
        g_TextInputArea.reset();  // the next focus tells it anew
        return;
    }
    const TextInputArea area{main->windowHandle,
                             LogicalToClientRect({box.x, box.y, box.width, box.height}, main->logicalWidth,
                                                 main->logicalHeight, MainWindowPresentation())};
    // An empty optional never equals an area, so the first frame with focus always reaches the
    // platform; after that it is called only when the window or rectangle changes.
    if (g_TextInputArea == area) return;
    g_TextInputArea = area;
    SetPlatformTextInputArea(area.window, area.client);
}

void SetRecordMouseAtClientPoint(ScreenWindow* record, int clientX, int clientY) {
    // The click's point is run through the same mapping as the snapshot, so a click and the
    // frame's mouse give the same logical position.
    SnapshotWindow w;
    w.exists = true;
    w.active = record->active != 0;
    w.cursorClientX = clientX;
    w.cursorClientY = clientY;
    w.logicalWidth = record->logicalWidth;
    w.logicalHeight = record->logicalHeight;
    const WindowMouse m = MouseInLogicalCoordinates(record->index, w, MainWindowPresentation());
    record->mouseX = m.x;
    record->mouseY = m.y;
    record->mouseOutside = m.outside;
    record->mouseFarOutside = m.farOutside;
}

void CopyInputToScreenWindows() {
    for (int i = 0; i < kScreenWindowCount; ++i) {
        ScreenWindow* record = g_ScreenWindows[static_cast<size_t>(i)];
        if (!record) continue;
        const WindowMouse m = GetWindowMouse(i);
        record->mouseX = m.x;
        record->mouseY = m.y;
        record->mouseOutside = m.outside;
        record->mouseFarOutside = m.farOutside;
        // Only windows with a handle are checked, and the active flag is cleared after the mouse
        // is copied.
        if (record->windowHandle && ScreenWindowMinimized(i)) record->active = 0;
    }
}

void StartRequestedWindowDrag() {
    const int request = g_WindowEvents.dragRequest;
    if (request == 0) return;
    // Cleared before the lookup, so a request is consumed once even when its window has no handle.
    g_WindowEvents.dragRequest = 0;
    // The request is a 1-based window number: request 1 selects g_ScreenWindows[0], and anything
    // above kScreenWindowCount selects no window.
    const ScreenWindow* record = request <= kScreenWindowCount ? g_ScreenWindows[static_cast<size_t>(request - 1)] : nullptr;
    if (record && record->windowHandle) BeginPlatformWindowDrag(record->windowHandle);
}

void InstallScreenWindowInputHooks() {
    InputHooks hooks;
    hooks.startRequestedWindowDrag = StartRequestedWindowDrag;
    SetInputHooks(hooks);
}
