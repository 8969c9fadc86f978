// The four screen windows (0 is the main window), the main window's display state, the events the
// window procedure records, window creation and placement, presentation and window shapes.
//
// The records, DisplayState and WindowEvents are written by the window procedure on the main
// thread and by the window commands on the thread that runs the scripts; in thread mode the frame
// gate (frame_gate.h) keeps the two apart.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/picture_block.h"
#include "platform/window/window_system.h"

struct CgLayer;
struct ObjectNode;

constexpr int kScreenWindowCount = 4;
constexpr size_t kCaptionBytes = 263;   // caption buffer including its NUL
constexpr size_t kMenuNameBytes = 256;  // menu path buffer including its NUL
constexpr int kShapeRectLimit = 2000;   // the region buffer's room; the 2000th rectangle fails

// Close modes of a window's close box.
constexpr uint8_t kCloseTellScript = 0;
constexpr uint8_t kCloseAsk = 1;
constexpr uint8_t kCloseProgramRequest = 2;  // the program's own quit request
constexpr uint8_t kCloseThisWindowOnly = 3;

// The header that describes the picture to the presentation: size 40, the logical size as it is,
// one plane, 32 bits per pixel, everything else 0.
struct ScreenBitmapHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
    uint32_t colourEntry = 0;
};

struct ScreenWindow {
    int32_t index = 0;
    int32_t x = 0, y = 0;  // position last requested by the window command
    int32_t logicalWidth = 0, logicalHeight = 0;
    int32_t opacity = 0;   // 0..256; kept and reported only
    uint8_t shown = 0;     // main window: show after the first frame
    uint8_t classRegistered = 0;
    // Thread mode: the window thread sets it when a signal asks the program to end, while the game
    // thread may set it (its loop's end, a script's window command).
    std::atomic<uint8_t> closeMode{kCloseAsk};
    uint8_t maximizeAllowed = 0;
    uint8_t minimizeAllowed = 1;
    char caption[kCaptionBytes] = {};  // Shift-JIS, NUL-terminated
    ObjectNode* layerSet = nullptr;    // the layer group the window shows
    CgLayer* screenPicture = nullptr;  // owned; only has to exist (the canvas is the picture)
    char menuName[kMenuNameBytes] = {};
    uint8_t presentPending = 0;
    PlatformWindow windowHandle = 0;
    uint8_t active = 0;
    int32_t mouseX = 0, mouseY = 0;
    uint8_t mouseOutside = 0, mouseFarOutside = 0;
    uint8_t wakeOnMove = 1, wakeOnButton = 1, wakeOnWheel = 1;
    uint8_t cursorHideRunning = 0;
    uint32_t cursorHideStart = 0;
    ScreenBitmapHeader bitmapHeader;
};

// g_ScreenWindows[i] is window i's record (null before CreateScreenWindows).
extern std::array<ScreenWindow*, kScreenWindowCount> g_ScreenWindows;
// -1 not created, 1 created.
extern std::array<int32_t, kScreenWindowCount> g_WindowCreated;

struct DisplayState {
    int32_t monitorLeft = 0, monitorTop = 0, monitorWidth = 0, monitorHeight = 0;
    int32_t displayDeviceIndex = 0;
    int32_t desktopWidth = 0, desktopHeight = 0, desktopBitsPerPixel = 0;
    int32_t clientWidth = 0, clientHeight = 0;
    int32_t presentWidth = 0, presentHeight = 0;
    uint8_t letterboxKind = 0;
    PixelBlock presentBuffer;  // presentWidth x 4 x (presentHeight + 1) + 4 bytes
    uint8_t scalingMode = 0;
    int32_t fullScreenSavedClientWidth = 0, fullScreenSavedClientHeight = 0;
    int32_t fullScreenSavedPresentWidth = 0, fullScreenSavedPresentHeight = 0;
    int32_t maximizeSavedClientWidth = 0, maximizeSavedClientHeight = 0;
    int32_t maximizeSavedPresentWidth = 0, maximizeSavedPresentHeight = 0;
    uint8_t fullScreen = 0, maximized = 0, restorePending = 0, recentrePending = 0;
    int32_t frameExtraWidth = 0, frameExtraHeight = 0;
    int32_t fullScreenBitsPerPixel = 0;  // colour depth the full-screen modes use
};
extern DisplayState g_Display;

struct WindowEvents {
    uint8_t maximizeRequest = 0;       // window N: N + 1
    uint8_t minimizeRequest = 0;       // window N: N + 1
    uint8_t closeRequest = 0;          // close box with close mode 0
    uint8_t captionDoubleClick = 0;    // window N: N + 1
    int32_t lastKeyCode = 0;
    int32_t mouseButtonCode = 0;       // 1 left (and touch), 2 right, 4 middle
    uint8_t mouseMoved = 0;            // 0x80
    int16_t wheelDelta = 0;
    uint8_t syntheticClickCountdown = 0;
    uint64_t lastMenuCommand = 0;
    uint8_t popupRequest = 0;          // 0 none, 1 popup menu, 2 tray popup
    int32_t popupX = 0, popupY = 0;    // where the frame shows it (screen)
    uint8_t dragRequest = 0;           // window N: N + 1
    int32_t dragRequestPoint = 0;
};
extern WindowEvents g_WindowEvents;

// Window switches of the game configuration (the game-configuration loader writes them).
extern uint8_t g_WindowResizable;
extern uint8_t g_WindowFramed;
extern std::string g_GameCaption;  // Shift-JIS
// Set when the data marks the program as a screen saver.
extern bool g_ScreenSaverBuild;

// Allocates the four records; 0, or -1 when an allocation fails.
int CreateScreenWindows();
// Frees the records, their pictures and the presentation buffer; the state a new start expects.
void FreeScreenWindows();
void ScreenWindowCtor(ScreenWindow* record, int index);
int InitScreenWindow(ScreenWindow* record, std::string_view captionSjis);
// 0, or 1 after reporting (fatal) when the picture cannot be made.
int AllocScreenWindowLayer(int index, int width, int height);

// The presentation buffer's one rule: a side above 8192 shows the size box and reports 100010
// (fatal) and leaves no buffer; a failed allocation reports 104030 (fatal). Returns 0 or -1.
int ReallocPresentBuffer(int width, int height);
// The initial presentation size: the logical size, or half the desktop in both directions when the
// logical size is larger than the desktop in either.
struct SizePair {
    int32_t width, height;
    bool operator==(const SizePair&) const = default;
};
SizePair InitialPresentationSize(SizePair logical, SizePair desktop);

// Where a window goes: the client area and the outer window rectangle.
struct WindowPlacement {
    ScreenRect client;
    ScreenRect window;
    bool operator==(const WindowPlacement&) const = default;
};
// Window 0, and any frameless window, is centred in the work area with its client limited to the
// work-area size; a framed sub-window starts at (0, 0) at its full size. The frame is then added
// and a negative window position becomes 0. Without a work area the client is at (0, 0).
WindowPlacement PlaceGameWindow(int index, int logicalWidth, int logicalHeight, bool framed,
                                std::optional<ScreenRect> workArea, FrameExtents frame);
WindowStyle GameWindowStyle(int index);

// Creates the record's window (hidden); 1 on success, 0 on failure.
int CreateGameWindow(ScreenWindow* record, std::string_view captionSjis);
// Destroys the record's window, if any.
void DestroyGameWindow(ScreenWindow* record);
void SetGameWindowCaption(ScreenWindow* record, std::string_view captionSjis);
// While the player drags the frame of a window that the game lets the player size, the desktop
// keeps the aspect of its logical size; set again when the logical size or the resizable flag
// changes, so that the desktop does not hold the window to the old shape.
void KeepGameWindowAspect(ScreenWindow* record);

// Presents the window's picture now (the repaint of the window procedure).
void RepaintWindow(ScreenWindow* record);
// Makes node the layer set that window index shows.
void SetWindowLayerSet(int index, ObjectNode* node);
// Hooks of the layer records: a released layer set is shown by no window any more; the frame's
// dirty reset covers the screen picture records.
void ClearWindowLayerSets(const ObjectNode* node);
void ResetScreenPictureDirtyStates();

// The rectangles of a picture's shape: per row, one per run of pixels that are not black once the
// alpha is forced to 255. Nothing when 2000 or more rectangles would be needed.
std::optional<std::vector<ShapeRect>> RegionFromBitmap(std::span<const uint8_t> bgra, int width, int height,
                                                       size_t stride);
// 0, or -1 when the shape needs too many rectangles (the window keeps its shape) or the window
// cannot be shaped.
int SetWindowShape(PlatformWindow window, std::span<const uint8_t> bgra, int width, int height, size_t stride);

int FlashGameWindow(PlatformWindow window, int count, int timeoutMs);
void SetWindowXY(PlatformWindow window, int x, int y);
// The width and height the window's style adds to a client area.
void GetFrameSize(ScreenWindow* record, int32_t* extraWidth, int32_t* extraHeight);

// The record whose window that is, or null.
ScreenWindow* FindScreenWindow(PlatformWindow window);
