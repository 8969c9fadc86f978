// Measures of the machine and the user's folders.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Processors this process may run on (at least 1).
int ProcessorCount();

struct DesktopInfo {
    int width, height, bitsPerPixel, refreshHz;
};
// The primary display's desktop mode; headless, or when it cannot be read, 1920x1080, 32 bits, 60 Hz.
DesktopInfo QueryDesktop();
constexpr DesktopInfo kHeadlessDesktop{1920, 1080, 32, 60};

// Host folders (UTF-8, no trailing "/"). They may not exist yet.
std::string HomeFolder();       // $HOME, else the password database
std::string AppDataFolder();    // $XDG_DATA_HOME, else ~/.local/share
std::string ConfigFolder();     // $XDG_CONFIG_HOME, else ~/.config
std::string DocumentsFolder();  // XDG_DOCUMENTS_DIR of <config>/user-dirs.dirs, else ~/Documents

// The value of key (e.g. "XDG_DOCUMENTS_DIR") in the text of a user-dirs.dirs file: a line
// KEY="$HOME/path" or KEY="/absolute/path"; other forms are ignored, as xdg-user-dirs does.
std::optional<std::string> ParseUserDirsEntry(std::string_view fileText, std::string_view key, const std::string& home);

// Bytes available to this user on the file system that holds the path (its nearest existing folder
// when the path does not exist); nothing when it cannot be read.
std::optional<uint64_t> DiskFreeBytes(const std::string& hostPath);
// Whether the program runs with the administrator's rights (as root).
bool UserIsAdministrator();
