// Private to platform/dialogs: the windows of another program that shows a dialog for us (the
// desktop's dialog program) made dialogs of our main window on X11. The program is asked to attach
// its dialog itself, but its file chooser takes no parent: each of its windows that the window
// manager lists without an owner is made transient for ours, so it stays above the game (full
// screen included) and a click on the game does not bury it.
#pragma once

class X11DialogAdopter {
public:
    // Opens a connection of its own to the display (nothing is done without one, or without libX11).
    explicit X11DialogAdopter(unsigned long owner);
    ~X11DialogAdopter();
    X11DialogAdopter(const X11DialogAdopter&) = delete;
    X11DialogAdopter& operator=(const X11DialogAdopter&) = delete;

    // Once the window manager lists windows of process pid: makes those that have no owner
    // transient for ours. Called while the program runs; it looks until it has found them.
    void Adopt(long pid);

private:
    unsigned long owner_;
    void* display_ = nullptr;
    bool done_ = false;
};
