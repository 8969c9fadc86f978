// Which program opens a file: the file itself when it is executable, else the desktop's default
// application for the file's type (the MIME type by extension from mime.types, the default from the
// mimeapps lists, the program from the application's Exec line, found in PATH).
#pragma once
#include <string>
#include <vector>

// Host path of the program, or "" when none is known.
std::string FindAssociatedProgram(const std::string& hostPath);

// Opens a document, folder or http(s) URL with the desktop's default program: xdg-open with it as
// the one argument, never through a shell. Other URL schemes are refused. Returns the started
// xdg-open's process id, 0 when the headless backend recorded the request instead, or -1.
int OpenWithDesktop(const std::string& pathOrUrl);
// What the headless backend was asked to open, oldest first; and forgetting it.
std::vector<std::string> HeadlessDesktopOpens();
void ClearHeadlessDesktopOpens();
// Whether text is an http:// or https:// URL (letters of the scheme in any case).
bool IsWebUrl(const std::string& text);
