// What the system and utility commands ask of the machine around the game: free disk space, the
// administrator test, the script's debug log, web pages, the main window's visibility, the
// clipboard's text as scripts take it, and the dialogs and message boxes scripts raise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Bytes free to this user on the file system that holds the game path, or would hold it when it
// does not exist yet (a drive root such as "D:\" is the host's root); 0 when it cannot be read.
uint64_t GetDiskFreeBytes(std::string_view rootPath);
int IsUserAdmin();

// Appends one line to the named log of the program folder through the debug log's writer, which
// removes an old file at the run's first line when removeFirst is set. The writer is given as
// budget 10 MB minus what earlier lines of this run wrote.
void AppendDebugLog(std::string_view fileName, bool removeFirst, std::string_view text);
int64_t DebugLogBytesWritten();
void ResetDebugLogBudget();

// Opens an http or https address in the desktop's browser; anything else is refused (false).
bool OpenWebPage(std::string_view url);
// Hides or shows the main window.
void ShowMainWindow(bool show);

// Clipboard text as scripts receive it: at most the first 1024 bytes (a two-byte character whose
// lead byte is the 1024th is kept whole), every byte below 32 dropped, characters kept whole.
constexpr size_t kClipboardReadBytes = 1024;
std::string ClipboardTextForScript(std::string_view text);

// Message boxes that scripts raise: owned by the main window, the mouse cursor shown first.
int ScriptMessageBox(std::string_view caption, std::string_view text, uint32_t flags);

// Save-file dialog for a kind of picture ("BMP File(*.bmp)", "*.bmp"); the chosen path as a game
// path (Shift-JIS, "\"), nothing when cancelled. Names that do not exist yet are accepted.
std::optional<std::string> ChooseSaveFile(std::string_view filterName, std::string_view pattern,
                                          std::string_view initialName);
// Folder dialog starting at the initial folder (a game path); "" when cancelled.
std::string BrowseForFolder(std::string_view initialFolder, std::string_view title);

// The edit dialog: 1 OK (its text becomes the stored dialog text), 0 cancelled, -1 not shown.
constexpr size_t kEditDialogTextBytes = 4096;  // with its NUL
constexpr size_t kEditDialogLimit = 256;       // characters the field takes
int RunEditDialog(std::string_view initialText);
const std::string& LastEditDialogText();
// The text-input dialog (only OK ends it): the entered text (at most maxLength bytes when above 0,
// and at most 4095); the default text when the dialog is closed or cannot be shown.
std::string RunInputDialog(std::string_view caption, std::string_view prompt, std::string_view defaultText,
                           int64_t maxLength);

// What a new run starts from: the dialog text, the log budget.
void ResetHostServices();
