// Folder and file operations on host paths (UTF-8, "/"), for the file commands.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Creates one folder; true when it exists afterwards as a folder.
bool CreateFolder(const std::string& hostPath);
// Removes an empty folder / a file (never a folder); true when it was removed.
bool RemoveFolder(const std::string& hostPath);
bool RemoveFile(const std::string& hostPath);
// Copies a regular file over the destination through AtomicReplaceFile (the destination is the old
// file or the whole copy, never a part). False when the source cannot be read or the copy fails.
bool CopyFileReplacing(const std::string& fromHostPath, const std::string& toHostPath);
// The size of a regular file; nothing for a folder or when it does not exist.
std::optional<uint64_t> RegularFileSize(const std::string& hostPath);
bool IsFolder(const std::string& hostPath);
// A regular file that the user may execute.
bool IsExecutableFile(const std::string& hostPath);
