// Private to platform/dialogs: whether a box window had the keyboard focus when a mouse button went
// down on it, read on the X server's clock. A click-to-focus window manager gives an inactive window
// the focus for a click before it passes the click on, so the order the program reads the focus and
// the press in does not tell; their server time stamps do (XInput 2's focus events carry one, the
// core ones do not).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

// A window's focus changes by server time (32-bit milliseconds that wrap); it starts without focus.
class FocusTimeline {
public:
    void Change(uint32_t time, bool focused);
    // Whether the window had the focus when the server stamped time. A focus given in the very
    // millisecond of a press was given for that press.
    bool FocusedAt(uint32_t time) const;

private:
    // A press is asked about just after it is read, so only the latest changes matter.
    static constexpr size_t kKeptChanges = 16;
    struct Entry {
        uint32_t time;
        bool focused;
    };
    std::deque<Entry> changes_;
};

// The focus of one X window, from its XInput 2 focus events.
class X11BoxFocus {
public:
    // Asks the server for the window's focus events; call before the window maps. False when they
    // cannot be had (no XInput 2 on the server or in the program).
    bool Watch(void* display, unsigned long window);
    // An X event as read (an XEvent; a generic event with its data still there): the window's focus
    // changes go on the timeline.
    void Note(const void* xevent);
    // For a press of a mouse button on the window (wheel steps aside): whether the window had the
    // focus when the button went down. Nothing for other events.
    std::optional<bool> PressWhileFocused(const void* xevent) const;

private:
    unsigned long window_ = 0;
    int inputOpcode_ = -1;
    FocusTimeline timeline_;
};
