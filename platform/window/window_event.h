// What the desktop tells the program about its windows, one record per happening: the window
// procedure turns these into the state that the frame loop, the input layer and the scripts read.
// The SDL backend translates SDL's events into them (sdl_event_translator.h); tests inject them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A window of the window layer; 0 is no window.
using PlatformWindow = uint32_t;

enum class WindowEventKind : uint8_t {
    Close,           // the close box, or the desktop asked the window to close
    Moved,           // a, b: client top-left in screen coordinates
    Resized,         // a, b: client width and height
    Minimized,       // the desktop minimised the window
    Maximized,       // the desktop maximised it
    Restored,        // back from minimised or maximised
    FocusGained,
    FocusLost,
    Exposed,         // the window's contents must be drawn again
    KeyDown,         // a: virtual-key code (Shift, Ctrl, Alt generic); b: the left or right modifier's own code, else 0
    KeyUp,           // a: virtual-key code; b as for KeyDown
    MouseMove,       // a, b: client coordinates
    MouseDown,       // a: MouseButton; x, y in c, d
    MouseUp,         // a: MouseButton; x, y in c, d
    Wheel,           // a: delta in 120ths of a notch, positive away from the player
    DropFile,        // text: host path (UTF-8); one name of its own
    QuitRequested,   // the session or a signal asks the program to end (window 0)
    SysKeyDown,      // a: virtual-key code of F10, Alt, or a key pressed with Alt; b as for KeyDown
    Touch,           // a finger touched the window
    DropFiles,       // files: everything dropped at once
    SysCommand,      // a: system command (SysCommand values), b, c: the point for those that take one
    MenuCommand,     // a: command id of a chosen menu item
    TrayNotify,      // a: icon id, b: TrayMouse value
    ActivateApp,     // a: 1 when the program became active, 0 when it lost it
    Sizing,          // a: SizingEdge; the dragged outer rectangle in rect
    CaptionDragBegin,  // the player took the caption
    SizeMoveEnd,       // the drag or size loop ended
    CaptionDoubleClick,
    MovieNotify,       // a: the movie layer's notification code (1: ended)
    MovieGraphEvent,   // the system movie's graph has events to drain
    TextInput,         // text: what the player typed (UTF-8), delivered while text input is on
    TextEditing,       // text: the input method's composition, or a part of it that starts at character a
                       // (UTF-8); empty when the composition ends
};

enum MouseButton : int { kMouseLeft = 1, kMouseRight = 2, kMouseMiddle = 3, kMouseX1 = 4, kMouseX2 = 5 };

// System commands: the values scripts and the desktop know.
enum SysCommandCode : int {
    kScSize = 0xF000,
    kScMove = 0xF010,
    kScMinimize = 0xF020,
    kScMaximize = 0xF030,
    kScClose = 0xF060,
    kScRestore = 0xF120,
    kScScreenSave = 0xF140,
    kScResetWindowSize = 30001,  // the item the program adds to the main window's system menu
};

// Mouse messages of the tray icon's notifications.
enum TrayMouse : int {
    kTrayLeftDown = 0x0201,
    kTrayLeftUp = 0x0202,
    kTrayLeftDoubleClick = 0x0203,
    kTrayRightDown = 0x0204,
    kTrayRightUp = 0x0205,
};

struct DroppedPath {
    std::string hostPathUtf8;  // as the desktop gave it
    bool folder = false;
};

struct WindowEventRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Exposed;
    PlatformWindow window = 0;
    int a = 0, b = 0, c = 0, d = 0;
    std::string text;
    std::vector<DroppedPath> files;  // DropFiles
    WindowEventRect rect;            // Sizing
};
