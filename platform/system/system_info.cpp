/*
 * Finds the processor count and the user's home, data, config and documents folders on a POSIX
 * host. Each folder comes from an environment variable when it holds an absolute path, else from a
 * fixed location under home. Home falls back to the password database and then to "/". The
 * documents folder also reads the xdg-user-dirs file found under the config folder.
 */
#include "platform/system/system_info.h"

#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files/host_path.h"

namespace {
// Keeps a lone "/" and maps "" to "/", so "/a//" gives "/a" and "//" gives "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path.empty() ? std::string("/") : path;
}

// A folder below home; home may be "/".
std::string UnderHome(std::string_view rel) {
    // Dropping a root home stops "/" + "/.config" from becoming "//.config".
    std::string home = HomeFolder();
    return (home == "/" ? std::string() : home) + std::string(rel);
}

// An XDG variable counts only when it holds an absolute path.
std::optional<std::string> AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    // An unset, empty or relative value falls through to the caller's default.
    if (v == nullptr || v[0] != '/') return std::nullopt;
    return WithoutTrailingSlash(v);
}

// The value between the quotes, with backslash escapes undone; nullopt when not a quoted value.
std::optional<std::string> Unquote(std::string_view v) {
    // Text after the closing quote is ignored. A backslash as the last character leaves no closing
    // quote, so the result is nullopt.
    if (v.size() < 2 || v.front() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < v.size(); ++i) {
        char c = v[i];
        if (c == '"') return out;
        if (c == '\\' && i + 1 < v.size()) c = v[++i];
        out += c;
    }
    return std::nullopt;  // no closing quote
}
}  // namespace

// The affinity mask counts only the CPUs this process may use; the online count and then 1 are
// fallbacks.
int ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::string HomeFolder() {
    if (auto home = AbsoluteEnv("HOME")) return *home;
    // A record that does not fit in this buffer makes getpwuid_r fail, and the result becomes "/".
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return WithoutTrailingSlash(found->pw_dir);
    return "/";
}

std::string AppDataFolder() {
    if (auto dir = AbsoluteEnv("XDG_DATA_HOME")) return *dir;
    return UnderHome("/.local/share");
}

std::string ConfigFolder() {
    if (auto dir = AbsoluteEnv("XDG_CONFIG_HOME")) return *dir;
    return UnderHome("/.config");
}

// A line counts only when the exact key, after leading blanks, is followed directly by '='.
// "$HOME" is replaced only when followed by '/' or the end: with home "/home/u", "$HOME/Docs/"
// gives "/home/u/Docs". With home "/", "$HOME" alone gives "/".
std::optional<std::string> ParseUserDirsEntry(std::string_view fileText, std::string_view key, const std::string& home) {
    std::optional<std::string> result;
    while (!fileText.empty()) {
        size_t end = fileText.find('\n');
        std::string_view line = fileText.substr(0, end);
        // The last line may lack a newline; it is then taken whole.
        fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.substr(0, key.size()) != key || line.substr(key.size(), 1) != "=") continue;
        std::optional<std::string> value = Unquote(line.substr(key.size() + 1));
        if (!value) continue;
        // The file is read by a shell, so a later line wins.
        if (value->rfind("$HOME", 0) == 0 && (value->size() == 5 || (*value)[5] == '/'))
            result = WithoutTrailingSlash((home == "/" ? std::string() : home) + value->substr(5));
        else if (!value->empty() && value->front() == '/')
            result = WithoutTrailingSlash(*value);
    }
    return result;
}

std::string DocumentsFolder() {
    std::string home = HomeFolder();
    if (auto text = ReadWholeFile(ConfigFolder() + "/user-dirs.dirs")) {
        std::string_view view(reinterpret_cast<const char*>(text->data()), text->size());
        if (auto dir = ParseUserDirsEntry(view, "XDG_DOCUMENTS_DIR", home)) return *dir;
    }
    // A missing or unreadable file, or one without the key, falls back to ~/Documents.
    return UnderHome("/Documents");
}
