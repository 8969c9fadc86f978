// The error dialog and the engine's own message boxes.
#pragma once
#include <cstdint>
#include <string_view>

// Button ids of the error dialog.
constexpr int kErrorDialogEdit = 1033;
constexpr int kErrorDialogQuit = 1034;

// Whether the game runs in debug mode (the dialog then offers to open the script in an editor).
void SetErrorDialogDebugMode(bool debugMode);
void ResetErrorDialog();

// A system-modal box without owner window; caption and text are Shift-JIS.
int ShowSystemMessageBox(std::string_view caption, std::string_view text, uint32_t flags);
