// The file commands: slot 20 writes a layer's picture (BMP, PNG, JPEG, WebP), makes folders, copies
// and deletes files, opens a file or program and queues pictures for the pre-load cache; slot 21
// tells whether a folder or file exists, a file's size and the program that opens it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

constexpr int kFileOperationSlot = 20;
constexpr int kFileInfoSlot = 21;

// What the commands need of the composition root. Null members: nothing is pumped.
struct FileCommandHooks {
    // Lets the windows answer while a command waits for a program it started.
    void (*pumpWhileWaiting)() = nullptr;
};
void SetFileCommandHooks(const FileCommandHooks& hooks);

// The handlers: 0, or -1 on failure.
int CmdFileOperation();
int CmdFileInfo();
void RegisterFileCommands();

// Game-path helpers of the commands: every one-byte "/" becomes "\" (Shift-JIS aware).
std::string SlashesToBackslashes(std::string_view path);
// Splits a parameter string into arguments: blanks separate, double quotes group (and are dropped).
std::vector<std::string> SplitProgramParameters(std::string_view parameters);
