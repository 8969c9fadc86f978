// Files that scripts write and copy, and the folder their relative paths start from.
//
// Writes replace the destination whole (temp file, then rename): a failure leaves the old file as
// it was, never a truncated one.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// Reads source through the file loader (any source: packs, disk, ...; a missing file is reported
// there) and writes its bytes to the destination path. 0, or -1 when the source cannot be read or
// the destination cannot be written.
int CopyFileOut(std::string_view source, std::string_view destination);
// Writes text followed by CR LF as the whole content of the file. 0, or -1 when it cannot be written.
int WriteTextFileOut(std::string_view path, std::string_view text);
// Makes the folder the base of relative game paths (what changing the current folder did); the
// process's own working folder never changes. 0, or -1 (nothing changes) when it names no folder.
int SetScriptFolder(std::string_view path);

// The part of a path after its last "\" or "/" (characters walked whole), the whole path when it
// has none; nothing when the path is empty or ends with a separator.
std::optional<std::string> GetFileNamePart(std::string_view path);

// Every "/" as "\", the trail bytes of two-byte characters left alone.
std::string GamePathSeparators(std::string_view path);
