// LoadFile, the one way the engine reads a game file, and the resource locator on top of it.
//
// A name may be found in four sources: the pre-load cache (decoded pictures), the compiler's
// memory files, the pack catalogue and the disk. The order comes from the game configuration and
// whether release data is present. Disk files and pack entries are read on the file reader thread,
// one request at a time, while the caller waits under the file lock.
//
// Names are Shift-JIS game paths with "\" separators, relative to the game data folder (the
// program folder, or the work folder the script compiler reported). Disk lookups ignore ASCII case.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_buffer.h"

inline constexpr size_t kMaxRequestPath = 1024;   // the request slot's room, NUL included
inline constexpr size_t kMaxResourceName = 255;   // a normalised name's room (as a tree path)
// A full path's room: a request path with the longest extension the locator appends.
inline constexpr size_t kMaxFullResourceName = kMaxRequestPath - 1 - 5;
inline constexpr size_t kPictureExtensionSlots = 7;
inline constexpr size_t kSoundExtensionSlots = 2;

enum ResourceKind { kResourcePicture = 0, kResourceSound = 1, kResourceAny = 9 };

// Source numbers of the search order.
enum SourceSlot { kSlotCache = 0, kSlotCompiler = 1, kSlotPacks = 2, kSlotDisk = 3 };

// What the locator takes from the game configuration: the extension orders (picture codes 1 ".png",
// 2 ".bmp", 3 ".jpg", 4 ".gif", 5 ".psb", 6 ".webp"; sound codes 1 ".ogg", 2 ".wav"; any other
// code skips its place) and the disk-before-packs switches. Until the configuration is loaded the
// defaults below apply.
struct LocatorSettings {
    std::array<uint8_t, kPictureExtensionSlots> pictureOrder = {1, 2, 3, 4, 5, 6, 0};
    std::array<uint8_t, kSoundExtensionSlots> soundOrder = {1, 2};
    bool diskFirstDevelopment = false;
    bool diskFirstRelease = false;
};
void SetLocatorSettings(const LocatorSettings& settings);
LocatorSettings GetLocatorSettings();

// The pre-load cache's probe: 4 with the buffer's source, category, slot and format set when it
// holds the name (compared without case), 0 when not. Until the cache installs one, nothing is cached.
using PictureCacheProbe = int (*)(FileBuffer& buffer, std::string_view name);
void SetPictureCacheProbe(PictureCacheProbe probe);

// The four sources in the order they are tried.
std::array<SourceSlot, 4> GetSourceOrder();

// The folder relative game paths are read from (host path): the work folder when one is set, else
// the program folder.
std::string GameDataFolder();
void SetWorkFolder(std::string hostPath);  // "" goes back to the program folder

// 0 with the bytes in the buffer; -1 not found or a source failed; -2 damaged pack entry, or no
// source recorded when locate is 0; -3 unreadable or out of memory. On failure the buffer holds no
// data. locate 1 searches every source but the pre-load cache (which holds pictures, not bytes);
// locate 0 reads from the source an earlier Locate call recorded. report 1 reports a name no
// source has.
int LoadFile(FileBuffer& buffer, std::string_view name, int report, int locate);

// Searches the four sources for the exact name and records where it is: the source code (1 disk,
// 2 pack, 3 compiler file, 4 cache), 0 when not found, negative when a pack could not be read.
// setFormat 1 gives a disk hit the format code of its extension.
int LocateExactFile(FileBuffer& buffer, std::string_view name, int setFormat);

// Normalises the name and finds it, trying the configured extensions when a picture or sound is
// named without one (a picture then tries ".qkg" last): 0 found (outName is the name found,
// extension included), 1 not found, -1 a source failed. A name that starts with "\" is looked up
// in the game's sources first; when none has it, it is a full path of the host (the form of
// dir_program and the other folder variables), looked up on disk and in the pre-load cache.
int LocateResourceFile(FileBuffer& buffer, std::string& outName, std::string_view name, int kind);

// The locator's form of a name: "\" as "/", "./" and "../" folded, a leading ":" dropped, ASCII
// letters lower-cased, "\" separators. nullopt when it does not fit kMaxResourceName bytes.
std::optional<std::string> NormaliseResourceName(std::string_view name);

// The disk probe: the name resolves (without case) to a file that is not a folder.
bool IsPlainFile(std::string_view name);
// Whether the game path names a folder.
bool IsDirectory(std::string_view path);
// Host path of a game path, when it exists.
std::optional<std::string> ResolveGamePath(std::string_view name);
// Host paths of every folder a game path names, each case twin of it (see ResolveExistingFolders).
std::vector<std::string> ResolveGameFolders(std::string_view name);

// Post a request to the file reader and wait for its result (0 or the reader's negative result).
int RequestDiskLoad(FileBuffer& buffer, std::string_view path);
int RequestPackLoad(FileBuffer& buffer, std::string_view name);
// Reads a whole disk file into the buffer: 0, or -3 after a message box.
int ReadDiskFile(FileBuffer& buffer, std::string_view path);

// Forgets what a run of the engine set up for loading: packs and the release flag, compiler memory
// files, the work folder, the locator settings and the cache probe (the appended archive is checked
// again by the next start). The reader thread must not be running.
void ResetFileSources();

// The file reader thread. Start it once the engine's threads may run; it ends when the service
// stop is requested (platform/threads), after answering the request in hand. While it is not
// running, requests are read on the caller's thread.
void StartFileReaderThread();
// Waits for the reader to end (call after RequestServiceStop).
void JoinFileReaderThread();
bool FileReaderRunning();
