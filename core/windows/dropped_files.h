// The files last dropped on a window, as scripts read them (reserved variables 14 and 15).
//
// One list, replaced by the window procedure on the main thread and read by scripts on the frame
// thread: every access holds the global lock, and readers get copies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_event.h"  // DroppedPath

constexpr size_t kMaxDroppedFiles = 65536;
// Each name had a 521-byte buffer with its NUL: 520 bytes at most, a folder's "\" included.
constexpr size_t kDroppedNameMaxBytes = 520;

// The engine's form of a dropped path: Shift-JIS with "\" separators, a folder ending in "\".
// Nothing when it has no Shift-JIS form or would not fit in 520 bytes (a name is never cut).
std::optional<std::string> DroppedNameFromHostPath(const DroppedPath& path);

// Replaces the list with the names of the first 65536 paths (those without a fitting engine form
// are left out) and returns the new count.
size_t ReplaceDroppedFiles(std::span<const DroppedPath> paths);
// Replaces the list with names the engine made itself (the system command's folder and pack
// listings), kept as they stand: Shift-JIS, a folder ending in "/". Returns the new count.
size_t ReplaceDroppedFileNames(std::vector<std::string> names);
// The count scripts read; a script may store its own (low 32 bits).
int32_t DroppedFileCount();
void SetDroppedFileCount(int32_t count);
// Name j when j is below the count and the list holds it.
std::optional<std::string> DroppedFileName(int64_t index);
void ClearDroppedFiles();
