// A modal dialog with a text and buttons of our own labels (the error dialog's edit and quit).
#pragma once
#include <span>
#include <string_view>

struct DialogButton {
    int id;
    std::string_view labelSjis;
};

// Shows the dialog and returns the chosen button's id; closeId when the player closes it without a
// button (or when it cannot be shown). Headless: recorded with the message boxes (flags 0) and answered
// from their preset answers, else with closeId.
int PlatformButtonDialog(std::string_view captionSjis, std::string_view textSjis, std::span<const DialogButton> buttons,
                         int closeId);
