// The two message box backends behind PlatformMessageBox.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/dialogs/dialog_box.h"

int HeadlessMessageBox(std::string_view captionSjis, std::string_view textSjis, uint32_t flags);
int SdlMessageBox(std::string_view captionSjis, std::string_view textSjis, uint32_t flags);
// Records a dialog of any buttons and answers with the oldest preset answer or defaultId.
int HeadlessDialog(std::string_view captionSjis, std::string_view textSjis, uint32_t flags, int defaultId);
// Shows the program's own box (dialog_box.h) on the window thread and waits for its answer; 0 when
// it cannot be shown (the text then goes to stderr).
int ShowSdlDialogBox(const DialogBoxSpec& spec);
// X11: makes the box window (not yet mapped) a modal dialog transient for the owner window.
bool MarkX11OwnedDialog(void* display, unsigned long box, unsigned long owner);
// What a message box of those flags shows: its buttons, default, close answer and icon.
DialogBoxSpec MessageBoxSpec(std::string_view captionSjis, std::string_view textSjis, uint32_t flags);
