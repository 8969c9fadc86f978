#include "platform/files/host_path.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/text/cp932.h"

namespace {
struct GamePath {
    bool absolute = false;
    std::vector<std::string> components;  // UTF-8, without "." and ".."
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Converts first, then splits: in UTF-8 a "\" byte is always a separator, while in Shift-JIS it can
// be the second byte of a two-byte character.
std::optional<GamePath> ParseGamePath(std::string_view sjisPath, const ResolveOptions& options) {
    if (sjisPath.empty()) return std::nullopt;
    std::optional<std::string> utf8 = SjisToHostName(sjisPath);
    if (!utf8 || utf8->find('\0') != std::string::npos) return std::nullopt;
    std::string_view rest = *utf8;
    GamePath path;
    if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
        if (rest.size() > 2 && !IsSeparator(rest[2])) return std::nullopt;  // "C:name" is relative to a drive
        path.absolute = true;
        rest.remove_prefix(2);
    } else if (IsSeparator(rest[0])) {
        path.absolute = true;
    }
    if (path.absolute && !options.allowAbsolute) return std::nullopt;
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        std::string_view part = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (path.components.empty()) return std::nullopt;
            path.components.pop_back();
            continue;
        }
        path.components.emplace_back(part);
    }
    return path;
}

std::string Join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

bool Exists(const std::string& hostPath, bool* isDir) {
    struct stat st {};
    if (stat(hostPath.c_str(), &st) != 0) return false;
    *isDir = S_ISDIR(st.st_mode);
    return true;
}

struct DirClose {
    void operator()(DIR* d) const { closedir(d); }
};

// Name of the entry of dir that matches name: the exact spelling when it exists, else the
// byte-wise smallest entry equal without ASCII case.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
    bool isDir = false;
    if (Exists(Join(dir, name), &isDir)) return name;
    std::unique_ptr<DIR, DirClose> d(opendir(dir.c_str()));
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = readdir(d.get())) {
        std::string_view entry = e->d_name;
        if (EqualNoCaseAscii(entry, name) && (!best || entry < *best)) best = std::string(entry);
    }
    return best;
}

struct Walk {
    std::string hostPath;
    size_t resolved = 0;  // leading components that exist
    bool lastIsDir = true;
};

Walk WalkExisting(const std::string& baseDir, const GamePath& path) {
    Walk w;
    w.hostPath = path.absolute ? std::string("/") : baseDir;
    for (const std::string& comp : path.components) {
        if (!w.lastIsDir) break;
        std::optional<std::string> found = FindEntry(w.hostPath, comp);
        if (!found) break;
        std::string next = Join(w.hostPath, *found);
        bool isDir = false;
        if (!Exists(next, &isDir)) break;  // vanished since the listing
        w.hostPath = std::move(next);
        w.lastIsDir = isDir;
        ++w.resolved;
    }
    return w;
}
}  // namespace

std::optional<std::string> ResolveExistingPath(const std::string& baseDir, std::string_view sjisPath,
                                               const ResolveOptions& options) {
    std::optional<GamePath> path = ParseGamePath(sjisPath, options);
    if (!path) return std::nullopt;
    Walk w = WalkExisting(baseDir, *path);
    if (w.resolved != path->components.size()) return std::nullopt;
    if (path->components.empty()) {
        bool isDir = false;
        if (!Exists(w.hostPath, &isDir) || !isDir) return std::nullopt;
    }
    return w.hostPath;
}

std::string MapPathForCreate(const std::string& baseDir, std::string_view sjisPath, const ResolveOptions& options) {
    std::optional<GamePath> path = ParseGamePath(sjisPath, options);
    if (!path) return {};
    Walk w = WalkExisting(baseDir, *path);
    for (size_t i = w.resolved; i < path->components.size(); ++i) w.hostPath = Join(w.hostPath, path->components[i]);
    return w.hostPath;
}

std::string MapHostPathForCreate(std::string_view hostPath) {
    GamePath path;
    path.absolute = true;
    std::string_view rest = hostPath;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('/'), rest.size());
        if (end > 0) path.components.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    Walk w = WalkExisting("/", path);
    for (size_t i = w.resolved; i < path.components.size(); ++i) w.hostPath = Join(w.hostPath, path.components[i]);
    if (!hostPath.empty() && hostPath.back() == '/' && w.hostPath.back() != '/') w.hostPath += '/';
    return w.hostPath;
}

std::string AbsoluteProgramFolder(std::string_view arg) {
    std::string given = arg.empty() ? std::string(".") : std::string(arg);
    if (given.find('\0') != std::string::npos) return {};
    std::unique_ptr<char, decltype(&free)> real(realpath(given.c_str(), nullptr), &free);
    if (!real) return {};
    bool isDir = false;
    std::string out = real.get();
    if (!Exists(out, &isDir) || !isDir) return {};
    return out;
}

std::string GamePathOfHostPath(std::string_view hostPath) {
    std::string s = HostNameToSjis(hostPath);
    for (char& c : s)
        if (c == '/') c = '\\';  // "/" is never a byte of a two-byte character
    return s;
}
