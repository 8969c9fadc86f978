#include "platform/files/host_path.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/text/cp932.h"

namespace {
struct GamePath {
    bool absolute = false;
    std::vector<std::string> components;  // host names, without "." and ".."
    // Where a name holds pairs of user-defined characters, the same name read without decoding
    // them ("" where there is no other reading): a script may name a file of such characters.
    std::vector<std::string> plainReadings;
};

// Settled folder listings are kept; one that changed within these nanoseconds may change again
// within the same timestamp, unseen by its time. A time of whole seconds is taken as a file system
// that keeps only seconds.
constexpr int64_t kSettledNs = 100'000'000;
constexpr int64_t kSettledWholeSecondsNs = 2'000'000'000;
constexpr size_t kMaxKeptListings = 256;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
bool IsCp932Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

std::string FoldCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

// Splits at the "\" and "/" that are characters of their own (in Shift-JIS a "\" byte can be a
// character's second byte), then converts each name: a "\" that a host name holds arrives as a pair
// and stays inside its name, and a relative path cannot climb out of its folder.
std::optional<GamePath> ParseGamePath(std::string_view sjisPath, const ResolveOptions& options) {
    if (sjisPath.empty()) return std::nullopt;
    std::string_view rest = sjisPath;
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
        while (end < rest.size() && !IsSeparator(rest[end]))
            end += IsCp932Lead(static_cast<uint8_t>(rest[end])) && end + 1 < rest.size() ? 2 : 1;
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (part.empty()) continue;
        std::optional<std::string> name = SjisToHostName(part);
        if (!name || name->find('\0') != std::string::npos) return std::nullopt;
        if (*name == ".") continue;
        if (*name == "..") {
            if (path.components.empty()) return std::nullopt;
            path.components.pop_back();
            path.plainReadings.pop_back();
            continue;
        }
        std::optional<std::string> plain = SjisToUtf8(part);
        path.plainReadings.push_back(plain && *plain != *name ? std::move(*plain) : std::string());
        path.components.push_back(std::move(*name));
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

// A folder's entries by their case-folded name, each list sorted byte-wise. Kept by the folder's
// change time, which every entry made or removed sets and no tool can set back (a modification time
// can be: tar, "cp -a" and unzip restore it).
struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    std::unordered_map<std::string, std::vector<std::string>> byFoldedName;
};

struct ListingStore {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> listings;
};

ListingStore& Listings() {
    static ListingStore store;
    return store;
}

bool SameFolderState(const FolderListing& l, const struct stat& st) {
    return l.device == st.st_dev && l.inode == st.st_ino && l.changed.tv_sec == st.st_ctim.tv_sec &&
           l.changed.tv_nsec == st.st_ctim.tv_nsec;
}

bool IsSettled(const timespec& changed) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age = (static_cast<int64_t>(now.tv_sec) - changed.tv_sec) * 1'000'000'000 +
                        (static_cast<int64_t>(now.tv_nsec) - changed.tv_nsec);
    return age >= (changed.tv_nsec == 0 ? kSettledWholeSecondsNs : kSettledNs);
}

// The entries of dir, read again only when the folder changed: a name looked up in another case in
// a large folder, every frame, costs a lookup rather than a listing. nullptr when dir is no folder.
std::shared_ptr<const FolderListing> ListFolder(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    ListingStore& store = Listings();
    {
        std::lock_guard lock(store.mutex);
        auto it = store.listings.find(dir);
        if (it != store.listings.end() && SameFolderState(*it->second, st)) return it->second;
    }
    auto listing = std::make_shared<FolderListing>();
    listing->device = st.st_dev;
    listing->inode = st.st_ino;
    listing->changed = st.st_ctim;
    std::unique_ptr<DIR, DirClose> d(opendir(dir.c_str()));
    if (!d) return nullptr;
    while (dirent* e = readdir(d.get())) {
        const std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        listing->byFoldedName[FoldCase(entry)].emplace_back(entry);
    }
    for (auto& [folded, names] : listing->byFoldedName) std::sort(names.begin(), names.end());
    if (IsSettled(st.st_ctim)) {
        std::lock_guard lock(store.mutex);
        if (store.listings.size() >= kMaxKeptListings) store.listings.clear();
        store.listings[dir] = listing;
    }
    return listing;
}

// The entries of dir equal to name without ASCII case, byte-wise smallest first.
std::vector<std::string> CaseTwins(const std::string& dir, const std::string& name) {
    std::shared_ptr<const FolderListing> listing = ListFolder(dir);
    if (!listing) return {};
    auto it = listing->byFoldedName.find(FoldCase(name));
    return it == listing->byFoldedName.end() ? std::vector<std::string>() : it->second;
}

// Name of the entry of dir that matches name: the exact spelling when it exists, else the
// byte-wise smallest entry equal without ASCII case.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
    bool isDir = false;
    if (Exists(Join(dir, name), &isDir)) return name;
    std::vector<std::string> twins = CaseTwins(dir, name);
    if (twins.empty()) return std::nullopt;
    return twins.front();
}

// ---- The system's spelling of the engine's folders ----

struct KnownFolders {
    std::mutex mutex;
    std::vector<std::vector<std::string>> folders;  // host components, longest first
};

KnownFolders& Known() {
    static KnownFolders known;
    return known;
}

std::vector<std::string> HostComponents(std::string_view hostPath) {
    std::vector<std::string> out;
    while (!hostPath.empty()) {
        const size_t end = std::min(hostPath.find('/'), hostPath.size());
        if (end > 0) out.emplace_back(hostPath.substr(0, end));
        hostPath.remove_prefix(end < hostPath.size() ? end + 1 : end);
    }
    return out;
}

// Gives the leading components that name one of the engine's folders (in any case) the system's
// spelling; returns how many there are.
size_t SpellKnownFolder(std::vector<std::string>& components) {
    KnownFolders& known = Known();
    std::lock_guard lock(known.mutex);
    for (const std::vector<std::string>& folder : known.folders) {
        if (folder.size() > components.size()) continue;
        bool same = true;
        for (size_t i = 0; i < folder.size() && same; ++i) same = FoldCase(folder[i]) == FoldCase(components[i]);
        if (!same) continue;
        std::copy(folder.begin(), folder.end(), components.begin());
        return folder.size();
    }
    return 0;
}

// ---- Walks ----

struct Walk {
    std::string hostPath;
    size_t resolved = 0;  // leading components that exist
    bool lastIsDir = true;
};

// The longest existing prefix, for making what is missing. The first keepSpelling components are
// taken only as spelled: a folder the system names is made in its own case even beside a twin.
Walk WalkExisting(const std::string& baseDir, const GamePath& path, size_t keepSpelling) {
    Walk w;
    w.hostPath = path.absolute ? std::string("/") : baseDir;
    for (size_t i = 0; i < path.components.size(); ++i) {
        const std::string& comp = path.components[i];
        if (!w.lastIsDir) break;
        bool isDir = false;
        std::optional<std::string> found;
        if (i < keepSpelling) {
            if (Exists(Join(w.hostPath, comp), &isDir)) found = comp;
        } else {
            found = FindEntry(w.hostPath, comp);
            const std::string& plain = i < path.plainReadings.size() ? path.plainReadings[i] : std::string();
            if (!found && !plain.empty()) found = FindEntry(w.hostPath, plain);
        }
        if (!found) break;
        std::string next = Join(w.hostPath, *found);
        if (!Exists(next, &isDir)) break;  // vanished since the listing
        w.hostPath = std::move(next);
        w.lastIsDir = isDir;
        ++w.resolved;
    }
    return w;
}

// Offers visit the host paths that components[i..] name below dir, until it takes one (returns
// true). A name that exists in several cases is tried in each, the exact spelling first, then the
// others byte-wise smallest first: the twins of a folder are one folder, so a file is read from the
// twin that has it. A name with pairs of user-defined characters is tried as decoded, then as those
// characters.
template <typename Visit>
bool VisitBelow(const std::string& dir, const GamePath& path, size_t i, Visit& visit) {
    if (i == path.components.size()) return visit(dir);
    const bool last = i + 1 == path.components.size();
    auto tryEntry = [&](const std::string& entry) {
        std::string next = Join(dir, entry);
        bool isDir = false;
        if (!Exists(next, &isDir) || (!last && !isDir)) return false;
        return VisitBelow(next, path, i + 1, visit);
    };
    for (const std::string& name : {path.components[i], path.plainReadings[i]}) {
        if (name.empty()) continue;
        if (tryEntry(name)) return true;
        for (const std::string& twin : CaseTwins(dir, name))
            if (twin != name && tryEntry(twin)) return true;
    }
    return false;
}

// The host path a read takes for components[i..] below dir.
std::optional<std::string> FindBelow(const std::string& dir, const GamePath& path, size_t i) {
    std::optional<std::string> found;
    auto take = [&](const std::string& host) {
        found = host;
        return true;
    };
    VisitBelow(dir, path, i, take);
    return found;
}
}  // namespace

void SetHostFolderSpellings(const std::vector<std::string>& hostFolders) {
    std::vector<std::vector<std::string>> folders;
    for (const std::string& f : hostFolders)
        if (std::vector<std::string> c = HostComponents(f); !c.empty()) folders.push_back(std::move(c));
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    KnownFolders& known = Known();
    std::lock_guard lock(known.mutex);
    known.folders = std::move(folders);
}

std::optional<std::string> ResolveExistingPath(const std::string& baseDir, std::string_view sjisPath,
                                               const ResolveOptions& options) {
    std::optional<GamePath> path = ParseGamePath(sjisPath, options);
    if (!path) return std::nullopt;
    if (path->absolute) SpellKnownFolder(path->components);
    const std::string start = path->absolute ? std::string("/") : baseDir;
    if (path->components.empty()) {
        bool isDir = false;
        if (!Exists(start, &isDir) || !isDir) return std::nullopt;
        return start;
    }
    return FindBelow(start, *path, 0);
}

std::vector<std::string> ResolveExistingFolders(const std::string& baseDir, std::string_view sjisPath,
                                                const ResolveOptions& options) {
    std::vector<std::string> folders;
    std::optional<GamePath> path = ParseGamePath(sjisPath, options);
    if (!path) return folders;
    if (path->absolute) SpellKnownFolder(path->components);
    auto collect = [&](const std::string& host) {
        bool isDir = false;
        if (Exists(host, &isDir) && isDir && std::find(folders.begin(), folders.end(), host) == folders.end())
            folders.push_back(host);
        return false;
    };
    VisitBelow(path->absolute ? std::string("/") : baseDir, *path, 0, collect);
    return folders;
}

std::string MapPathForCreate(const std::string& baseDir, std::string_view sjisPath, const ResolveOptions& options) {
    std::optional<GamePath> path = ParseGamePath(sjisPath, options);
    if (!path) return {};
    const size_t keep = path->absolute ? SpellKnownFolder(path->components) : 0;
    // What exists is written where a read finds it, in whichever twin holds it: a second copy in
    // another case would be read instead of it, or never.
    if (!path->components.empty())
        if (std::optional<std::string> existing = FindBelow(path->absolute ? std::string("/") : baseDir, *path, 0))
            return *existing;
    Walk w = WalkExisting(baseDir, *path, keep);
    for (size_t i = w.resolved; i < path->components.size(); ++i) w.hostPath = Join(w.hostPath, path->components[i]);
    return w.hostPath;
}

std::string MapHostPathForCreate(std::string_view hostPath) {
    GamePath path;
    path.absolute = true;
    path.components = HostComponents(hostPath);
    const size_t keep = SpellKnownFolder(path.components);
    Walk w = WalkExisting("/", path, keep);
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
