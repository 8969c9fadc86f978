// Dialogs that return text: choosing a file name to save to, choosing a folder, and entering a line
// of text. Texts are Shift-JIS; paths are host paths (UTF-8 "/" form) in, and out in the engine's
// form of host names (HostNameToSjis, "/" kept), which leads back to the file chosen whatever its
// name holds.
//
// The real backend asks the desktop's dialog program (zenity, started with an argument vector, in a
// UTF-8 locale whatever the player's is); without it the dialogs cannot be shown. The headless
// backend records each request and answers from a preset list.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TextDialogKind { SaveFile, Folder, TextInput };

struct TextDialogResult {
    // 1 confirmed (text holds the answer), 0 cancelled, -1 the dialog could not be shown: no dialog
    // program, or it failed (said on standard error).
    int status = -1;
    std::string textSjis;
};

// A file name to save to, new or existing (an existing one only once the player agreed to replace
// it); filterName and pattern as "PNG File(*.png)", "*.png".
TextDialogResult PlatformSaveFileDialog(std::string_view titleSjis, std::string_view filterNameSjis,
                                        std::string_view patternSjis, std::string_view initialNameSjis);
TextDialogResult PlatformFolderDialog(std::string_view titleSjis, const std::string& initialFolderHost);
// One line of text. cancellable false offers only OK (closing the dialog then keeps the default).
// Each typed character that Shift-JIS lacks arrives as "?".
TextDialogResult PlatformTextInputDialog(std::string_view captionSjis, std::string_view promptSjis,
                                         std::string_view defaultSjis, bool cancellable);

// While a dialog program runs, the waiting thread calls this about every 15 ms so that the program's
// windows keep answering; false (the program is ending) closes the dialog as cancelled. Null: none.
using TextDialogWaitHook = bool (*)();
void SetTextDialogWaitHook(TextDialogWaitHook hook);

// Headless backend.
struct TextDialogRequest {
    TextDialogKind kind;
    std::string titleSjis;
    std::string promptSjis;    // the prompt, or the filter name of a save dialog
    std::string initialSjis;   // default text, initial file name or folder
    bool cancellable = true;
};
std::vector<TextDialogRequest> HeadlessTextDialogRequests();
void ClearHeadlessTextDialogs();  // requests and answers
// The next dialog answers with this; without a preset answer an input dialog confirms its default
// text and the file and folder dialogs are cancelled.
void PushHeadlessTextDialogAnswer(const TextDialogResult& answer);
