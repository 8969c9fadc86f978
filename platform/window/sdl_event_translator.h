// SDL's events as window events. Keys become virtual-key codes; F10, Alt and keys pressed with Alt
// are system keys, as on the desktop the scripts were written for. The mouse events SDL makes up
// for touches are dropped (the touch itself is reported once). The files of one drop are gathered
// into one DropFiles event, each marked when it is a folder.
#pragma once
#include <vector>

#include "platform/window/window_event.h"

union SDL_Event;

class SdlEventTranslator {
public:
    // Appends what the event means (often nothing). Does not free a dropped file's name: the caller
    // owns the event.
    void Translate(const SDL_Event& event, std::vector<WindowEvent>& out);

private:
    bool collectingDrop_ = false;
    PlatformWindow dropWindow_ = 0;
    std::vector<DroppedPath> drops_;
};

// The player's input: keys, text, the mouse and touches.
bool IsSdlInputEvent(const SDL_Event& event);

// True when the host path names a folder.
bool HostPathIsFolder(const char* pathUtf8);
