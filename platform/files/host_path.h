// Game paths to host paths, and whole-file reads and writes.
//
// Game paths inside the engine are Shift-JIS with "\" (or "/") separators and were looked up
// without regard to case. Host paths are UTF-8 with "/". The resolver converts each component and
// finds it in the real folder, ASCII letters compared without case; "." and ".." are applied to the
// path text first, and ".." may never climb above the base folder.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ResolveOptions {
    // Accept paths that start with "/" or "\" or a drive ("C:\"); they resolve from the host's
    // root (the drive letter is dropped). A drive-relative path ("C:name") is always refused.
    bool allowAbsolute = false;
};

// The engine's own folders as the system spells them (the game folder, home, application data,
// documents; host paths). An absolute game path that names one of them in another case (a script
// lower-cased it) means that folder in the system's spelling, whether or not it exists yet.
void SetHostFolderSpellings(const std::vector<std::string>& hostFolders);

// Host path of an existing file or folder; nullopt when any component is missing, a component
// before the last is not a folder, the path is not CP932, climbs above baseDir, is absolute without
// allowAbsolute, or is empty. When several entries differ from a component only by case, the exact
// spelling is tried first, then the others byte-wise smallest first, and the first that holds the
// rest of the path wins. baseDir is a host path used as it is.
std::optional<std::string> ResolveExistingPath(const std::string& baseDir, std::string_view sjisPath,
                                               const ResolveOptions& options = {});

// Every existing folder the path names: where a name exists in several cases, each of them, in the
// order a read tries them (see ResolveExistingPath). Folders whose names differ only in case are one
// folder to a game, so a listing shows what all of them hold. Empty when there is none or the path
// is refused.
std::vector<std::string> ResolveExistingFolders(const std::string& baseDir, std::string_view sjisPath,
                                                const ResolveOptions& options = {});

// Host path for writing or creating a file or folder. One that exists is taken where
// ResolveExistingPath finds it, in whichever case twin holds it, so a write updates it there and no
// second copy is made. Otherwise the longest existing prefix (a component that exists in another
// case only is taken as it exists, the engine's own folders as the system spells them), the rest
// kept as given (converted to UTF-8). "" when the path is refused for the reasons above.
std::string MapPathForCreate(const std::string& baseDir, std::string_view sjisPath,
                             const ResolveOptions& options = {});

// An absolute host path as the engine's own files are made at: each component that exists in
// another case (and not in this one) is taken as it exists, the rest kept as given, so a folder a
// script made first in lower case and the one the engine names are the same; the engine's own
// folders keep the system's spelling. "." and ".." are not expected; a trailing "/" is kept.
std::string MapHostPathForCreate(std::string_view hostPath);

// Replaces hostPath with bytes so that a reader sees the old file or the new one, never a part:
// temp file in the same folder, write, fsync, rename over, fsync the folder. On failure the old file
// is left as it was, the temp file is removed and errno tells why. An existing file keeps its
// permission bits, and one the process may not write (a read-only file) is refused with EACCES. A
// symbolic link stays a link: the file it leads to is replaced, in that file's folder. The temp file
// is locked while it is written, so RemoveStaleReplaceTemps can tell it from one a killed process
// left. False also when the folder could not be synced after the rename: the new content is in place
// but may not survive a crash.
bool AtomicReplaceFile(const std::string& hostPath, std::span<const uint8_t> bytes);
// Removes the temp files that replacements of hostPath left when their process died before the
// rename; those a running process is still writing are kept.
void RemoveStaleReplaceTemps(const std::string& hostPath);
// Tests: stands in for fsync(2) on the folder (nullptr: the real one).
using FolderSyncFn = int (*)(int fd);
void SetFolderSyncForTests(FolderSyncFn fn);

// A read-only descriptor (close-on-exec, blocking reads) of a regular file, or -1. The open does not
// wait: a FIFO or device is refused, never waited on, whatever the path names.
int OpenRegularFile(const std::string& hostPath);

// The whole content of a regular file; nullopt when it cannot be opened, is not a regular file, or
// cannot be read or held in memory.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& hostPath);

// The game path of a host path: "/" becomes "\", and the name converts without loss as
// HostNameToSjis does, so a game path built on it resolves to the same host folder whatever
// characters its name holds.
std::string GamePathOfHostPath(std::string_view hostPath);

// Absolute, symlink-free path of the folder arg (a host path; "" means the current folder), without
// a trailing "/" unless it is the root. "" when it does not name a folder.
std::string AbsoluteProgramFolder(std::string_view arg);
