/*
 * Manages the game's screen-window records and their desktop windows. Records are allocated for
 * every index at once, then initialised, given a platform window and a screen picture of their
 * logical size. Index 0 is the main window and has its own style, placement and menu rules.
 * Placement and style are worked out here from the frame and resize switches and passed to the
 * platform layer. That layer also takes caption, aspect, shape, flash and move requests. A window
 * shape is made from a bitmap as one rectangle per run of non-black pixels in each row.
 */
#include "core/windows/screen_window.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/windows/window_steps.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/dirty_rect.h"

// Index 0 is the main window; null entries are skipped by the loops here.
std::array<ScreenWindow*, kScreenWindowCount> g_ScreenWindows{};
// -1 per window; both creation and freeing reset it.
std::array<int32_t, kScreenWindowCount> g_WindowCreated{-1, -1, -1, -1};
DisplayState g_Display;
WindowEvents g_WindowEvents;
uint8_t g_WindowResizable = 0;
uint8_t g_WindowFramed = 1;
std::string g_GameCaption = " ";
bool g_ScreenSaverBuild = false;

namespace {
// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
constexpr std::string_view kPictureTooLarge =
    "\x82""b\x82""f\x83T\x83""C\x83Y\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81""BX=%d, Y=%d";

// room must be at least 1; the result is always NUL-terminated.
void CopyCut(char* dest, size_t room, std::string_view text) {
    size_t n = CutAtCharBoundary(text, room - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

void FreeScreenPicture(ScreenWindow* record) {
    // The pointer is cleared, so a second call deletes nothing.
    delete record->screenPicture;
    record->screenPicture = nullptr;
}

// The aspect the desktop keeps while the player sizes the window; 0 x 0 when it may not.
SizePair GameWindowAspect(const ScreenWindow* record) {
    if (!GameWindowStyle(record->index).resizable) return {0, 0};
    return {record->logicalWidth, record->logicalHeight};
}
}  // namespace

int CreateScreenWindows() {
    // Existing records and their windows go first.
    FreeScreenWindows();
    for (int i = 0; i < kScreenWindowCount; ++i) {
        ScreenWindow* record = new (std::nothrow) ScreenWindow;
        // Records made before a failed allocation stay in the array until the next
        // FreeScreenWindows.
        if (!record) return -1;
        ScreenWindowCtor(record, i);
        g_ScreenWindows[i] = record;
    }
    g_WindowCreated.fill(-1);
    return 0;
}

void FreeScreenWindows() {
    for (ScreenWindow*& record : g_ScreenWindows) {
        if (!record) continue;
        // The platform window goes before the record that holds its handle.
        DestroyGameWindow(record);
        FreeScreenPicture(record);
        delete record;
        record = nullptr;
    }
    g_WindowCreated.fill(-1);
    g_Display = DisplayState{};
    g_WindowEvents = WindowEvents{};
}

void ScreenWindowCtor(ScreenWindow* record, int index) {
    record->index = index;
    record->opacity = 0;
    record->shown = 0;
    record->active = 0;
    record->layerSet = nullptr;
    record->screenPicture = nullptr;
    record->menuName[0] = '\0';
    record->presentPending = 0;
    record->cursorHideRunning = 0;
    record->cursorHideStart = 0;
    record->classRegistered = 0;
    // These event fields are shared, so each record constructed clears them again.
    g_WindowEvents.mouseMoved = 0;
    g_WindowEvents.wheelDelta = 0;
}

int InitScreenWindow(ScreenWindow* record, std::string_view captionSjis) {
    record->bitmapHeader = ScreenBitmapHeader{};
    // A 40-byte header for a 32-bit picture of the logical size, with the height stored positive.
    record->bitmapHeader.size = 40;
    record->bitmapHeader.width = record->logicalWidth;
    record->bitmapHeader.height = record->logicalHeight;
    record->bitmapHeader.planes = 1;
    record->bitmapHeader.bitCount = 32;
    CopyCut(record->caption, kCaptionBytes, captionSjis);
    // Sub-windows start shown; the main window keeps the 0 set by the constructor.
    if (record->index != 0) record->shown = 1;
    record->opacity = 256;
    record->closeMode = kCloseAsk;
    record->minimizeAllowed = 1;
    // Only the main window may be maximised.
    record->maximizeAllowed = record->index == 0 ? 1 : 0;
    record->wakeOnMove = record->wakeOnButton = record->wakeOnWheel = 1;
    return 0;
}

int AllocScreenWindowLayer(int index, int width, int height) {
    ScreenWindow* record = g_ScreenWindows[index];
    // The old picture is freed first, so after any failure the record has none.
    FreeScreenPicture(record);
    // Heights are held to the same limit as widths: a taller picture overruns every row loop.
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        ShowMessage("", kPictureTooLarge, width, height);
        ShowError(100010, 1);
        return 1;
    }
    // Full opacity, neutral tone and saturation, shown: what a fresh record holds.
    auto* picture = new (std::nothrow) CgLayer;
    if (!picture) {
        ShowError(100010, 1);
        return 1;
    }
    PixelBlock pixels = AllocPictureBlock(width, height);
    if (!pixels) {
        delete picture;
        ShowErrorF(104030, 1, "");
        ShowError(100010, 1);
        return 1;
    }
    // The new picture takes over the pixel block.
    ReplaceCgPixels(picture, std::move(pixels), width, height);
    record->screenPicture = picture;
    return 0;
}

int ReallocPresentBuffer(int width, int height) {
    // The old buffer is dropped first, so a failure leaves none.
    g_Display.presentBuffer.reset();
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        ShowMessage("", kPictureTooLarge, width, height);
        ShowError(100010, 1);
        return -1;
    }
    // Sizes in 64 bits: the block is w x 4 x (h + 1) + 4 bytes.
    const uint64_t bytes = PictureBlockBytes(std::max(width, 0), std::max(height, 0));
    // 640 x 480 gives 640 x 4 x 481 + 4 = 1231364 bytes; negative sizes count as 0.
    g_Display.presentBuffer = AllocZeroed(static_cast<size_t>(bytes));
    if (!g_Display.presentBuffer) {
        ShowErrorF(104030, 1, "");
        return -1;
    }
    return 0;
}

SizePair InitialPresentationSize(SizePair logical, SizePair desktop) {
    // Too large on either axis gives half the desktop on both: 1920 x 1080 on a 1600 x 900 desktop
    // gives 800 x 450.
    if (logical.width > desktop.width || logical.height > desktop.height)
        return {desktop.width / 2, desktop.height / 2};
    return logical;
}

WindowPlacement PlaceGameWindow(int index, int logicalWidth, int logicalHeight, bool framed,
                                std::optional<ScreenRect> workArea, FrameExtents frame) {
    ScreenRect client{0, 0, logicalWidth, logicalHeight};
    // The main window, and any window while the frame switch is off, is centred in the work area
    // and cut to its size; the others put the client at 0, 0.
    if ((index == 0 || !framed) && workArea) {
        client.width = std::min(logicalWidth, workArea->width);
        client.height = std::min(logicalHeight, workArea->height);
        // A 640 x 480 client in a 1600 x 900 work area at 0, 0 lands at 480, 210.
        client.x = workArea->x + workArea->width / 2 - client.width / 2;
        client.y = workArea->y + workArea->height / 2 - client.height / 2;
    }
    ScreenRect window{client.x - frame.left, client.y - frame.top, client.width + frame.left + frame.right,
                      client.height + frame.top + frame.bottom};
    // The outer window is kept off negative coordinates, and the client is placed again from it: a
    // client at 0, 0 with a left frame of 8 and a top of 31 ends at 8, 31.
    if (window.x < 0) window.x = 0;
    if (window.y < 0) window.y = 0;
    client.x = window.x + frame.left;
    client.y = window.y + frame.top;
    return {client, window};
}

WindowStyle GameWindowStyle(int index) {
    WindowStyle style;
    // Only the main window follows the frame switch; sub-windows always have a caption.
    style.framed = index != 0 || g_WindowFramed != 0;
    // Resizing is offered only on a framed main window, and topmost only with a frame in the
    // screen-saver build.
    style.resizable = index == 0 && style.framed && g_WindowResizable != 0;
    style.topmost = style.framed && g_ScreenSaverBuild;
    // A frameless main window becomes a tool window.
    style.toolWindow = !style.framed && index == 0;
    return style;
}

int CreateGameWindow(ScreenWindow* record, std::string_view captionSjis) {
    // Set before creation, so it stays 1 even when creation fails.
    record->classRegistered = 1;
    const WindowStyle style = GameWindowStyle(record->index);
    // Placement takes the frame switch itself, so with the switch off sub-windows are centred too,
    // although their style keeps a frame.
    const WindowPlacement place = PlaceGameWindow(record->index, record->logicalWidth, record->logicalHeight,
                                                  g_WindowFramed != 0, GetWorkArea(), GetFrameExtents(style));
    WindowCreateParams params;
    params.captionSjis = std::string(captionSjis);
    params.client = place.client;
    params.style = style;
    const SizePair aspect = GameWindowAspect(record);
    params.aspectWidth = aspect.width;
    params.aspectHeight = aspect.height;
    PlatformWindow window = CreatePlatformWindow(params);
    // 0 means the desktop window could not be made.
    if (window == 0) return 0;
    record->windowHandle = window;
    if (AllocScreenWindowLayer(record->index, record->logicalWidth, record->logicalHeight) != 0) {
        // Without a picture the new window is destroyed again and 0 is returned.
        DestroyGameWindow(record);
        return 0;
    }
    return 1;
}

void DestroyGameWindow(ScreenWindow* record) {
    // A record without a window is left alone.
    if (!record || record->windowHandle == 0) return;
    DestroyPlatformWindow(record->windowHandle);
    record->windowHandle = 0;
    record->active = 0;
}

void SetGameWindowCaption(ScreenWindow* record, std::string_view captionSjis) {
    CopyCut(record->caption, kCaptionBytes, captionSjis);
    // The stored caption changes even when no window exists.
    if (record->windowHandle != 0) SetPlatformWindowCaption(record->windowHandle, record->caption);
}

void KeepGameWindowAspect(ScreenWindow* record) {
    if (record->windowHandle == 0) return;
    const SizePair aspect = GameWindowAspect(record);
    SetPlatformWindowAspect(record->windowHandle, aspect.width, aspect.height);
}

void RepaintWindow(ScreenWindow* record) {
    // Nothing happens while no repaint hook is installed.
    if (auto repaint = GetWindowProcedureHooks().repaintWindow) repaint(record);
}

void SetWindowLayerSet(int index, ObjectNode* node) {
    ScreenWindow* record = g_ScreenWindows[index];
    if (!record) return;
    record->layerSet = node;
    // The set's layer, when the node carries one, is marked as shown by a window.
    if (CgLayer* layer = NodeLayer(node)) layer->shownByWindow = 1;
}

void ClearWindowLayerSets(const ObjectNode* node) {
    // Every window that shows the node lets go of it, so no record keeps a pointer to it.
    for (ScreenWindow* record : g_ScreenWindows)
        if (record && record->layerSet == node) record->layerSet = nullptr;
}

// Each screen picture's dirty state starts afresh.
void ResetScreenPictureDirtyStates() {
    for (ScreenWindow* record : g_ScreenWindows)
        if (record && record->screenPicture) ResetDirtyState(record->screenPicture->dirty);
}


std::optional<std::vector<ShapeRect>> RegionFromBitmap(std::span<const uint8_t> bgra, int width, int height,
                                                       size_t stride) {
    std::vector<ShapeRect> rects;
    // Bad sizes or a short buffer give an empty list, not a failure; the last row needs only width
    // x 4 bytes, not a whole stride.
    if (width <= 0 || height <= 0 || stride < static_cast<size_t>(width) * 4 ||
        bgra.size() < stride * static_cast<size_t>(height - 1) + static_cast<size_t>(width) * 4)
        return rects;
    // With the alpha forced to 255, opaque black (0xFF000000) is outside: a pixel is inside when
    // any of its colour bytes is nonzero.
    auto inside = [&](int x, int y) {
        const uint8_t* p = bgra.data() + stride * static_cast<size_t>(y) + static_cast<size_t>(x) * 4;
        return (p[0] | p[1] | p[2]) != 0;
    };
    for (int y = 0; y < height; ++y) {
        int x = 0;
        // Runs are found left to right: a row of black, red, red, black, blue gives rectangles
        // from x 1 to 3 and from 4 to 5, with right edges exclusive.
        while (x < width) {
            while (x < width && !inside(x, y)) ++x;
            if (x == width) break;
            const int left = x;
            while (x < width && inside(x, y)) ++x;
            // Checked before each push, so at most kShapeRectLimit - 1 rectangles are returned;
            // more runs make the shape fail.
            if (rects.size() + 1 >= static_cast<size_t>(kShapeRectLimit)) return std::nullopt;
            rects.push_back({left, y, x, y + 1});
        }
    }
    return rects;
}

int SetWindowShape(PlatformWindow window, std::span<const uint8_t> bgra, int width, int height, size_t stride) {
    std::optional<std::vector<ShapeRect>> rects = RegionFromBitmap(bgra, width, height, stride);
    // Too many runs return -1 before the platform is called.
    if (!rects) return -1;
    return SetPlatformWindowShape(window, *rects, width, height) ? 0 : -1;
}

// The third argument is not used.
int FlashGameWindow(PlatformWindow window, int count, int) { return FlashPlatformWindow(window, count) ? 0 : -1; }

void SetWindowXY(PlatformWindow window, int x, int y) {
    // x, y place the outer window; the platform places client areas.
    ScreenWindow* record = FindScreenWindow(window);
    // A window that belongs to no record gets the style of index 1, a framed sub-window.
    FrameExtents frame = GetFrameExtents(GameWindowStyle(record ? record->index : 1));
    // The sum is clamped to 32 bits instead of wrapping.
    auto add = [](int a, int b) { return static_cast<int>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX)); };
    // x 100 with a left frame of 8 puts the client at 108.
    MovePlatformWindow(window, add(x, frame.left), add(y, frame.top));
}

void GetFrameSize(ScreenWindow* record, int32_t* extraWidth, int32_t* extraHeight) {
    // record must not be null.
    FrameExtents frame = GetFrameExtents(GameWindowStyle(record->index));
    *extraWidth = frame.left + frame.right;
    *extraHeight = frame.top + frame.bottom;
}

ScreenWindow* FindScreenWindow(PlatformWindow window) {
    // A handle of 0 matches nothing, so records without a window are never found.
    if (window == 0) return nullptr;
    for (ScreenWindow* record : g_ScreenWindows)
        if (record && record->windowHandle == window) return record;
    return nullptr;
}
