/*
 * Locates game files by name and loads their bytes. A search walks the pre-load cache, compiler
 * memory files, packs and disk in an order set by the release and appended flags; the first source
 * that answers fixes the buffer's location. LoadFile then reads from that location under the file
 * lock. Disk and pack reads are handed through a one-slot request to a background reader thread
 * while it runs, and otherwise run on the caller's thread. Resource names are first normalised
 * and, for pictures and sounds named without an extension, tried with the configured extensions.
 */
#include "core/files/file_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/appended_archive.h"
#include "core/files/compiler_bridge.h"
#include "core/files/pack_archive.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "platform/files/host_path.h"
#include "platform/threads/threads.h"

namespace {
// キャッシュ読み込みエラーです。
constexpr const char kCacheReadError[] =
    "\x83L\x83\x83\x83""b\x83V\x83\x85\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x83G\x83\x89\x81[\x82\xc5\x82\xb7\x81""B";
// メモリ不足のためファイルを読み込めませんでした。
constexpr const char kNoMemoryForFile[] =
    "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xcc\x82\xbd\x82\xdf\x83t\x83@\x83""C\x83\x8b\x82\xf0\x93\xc7\x82\xdd"
    "\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B";
// %s ファイルを読み込めませんでした。
constexpr const char kCannotReadFile[] =
    "%s \x83t\x83@\x83""C\x83\x8b\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B";
constexpr const char kShortRead[] = "%s read Error.";

constexpr ErrorCode kErrCannotRead = 104010;
constexpr ErrorCode kErrNotFound = 104060;
constexpr ErrorCode kErrPackOpen = 901040;

// Indexed by a configured order code minus one, so code 1 means ".png" here although kFormatPng is
// 2. For example, a pictureOrder of {2, 1} tries ".bmp" before ".png".
constexpr std::string_view kPictureExtensions[] = {".png", ".bmp", ".jpg", ".gif", ".psb", ".webp"};  // codes 1..6
constexpr std::string_view kSoundExtensions[] = {".ogg", ".wav"};                                      // codes 1..2
// Names already ending in one of these are looked up exactly, with no extension added.
constexpr std::string_view kKnownPictureExtensions[] = {".bmp", ".png", ".jpg", ".gif", ".psb", ".webp", ".qkg"};
// The engine's own picture format has no code in the configured order: a name without extension
// tries it after the configured ones.
constexpr std::string_view kQkgExtension = ".qkg";
constexpr std::string_view kKnownSoundExtensions[] = {".wav", ".ogg"};

std::mutex g_SettingsMutex;
LocatorSettings g_LocatorSettings;
std::atomic<PictureCacheProbe> g_CacheProbe{nullptr};
std::mutex g_WorkFolderMutex;
std::string g_WorkFolder;

// The file reader's single request slot. The file lock keeps requesters apart; the mutex guards the
// hand-over between a requester and a reader that is stopping.
enum ReadOperation { kReadDisk = 1, kReadPackEntry = 2 };
// posted is true from the moment a request is filled in until the reader has run it. running is
// cleared by the reader, under the mutex, when it stops, and PostRequest checks it under the same
// mutex.
struct FileReadRequest {
    std::mutex mutex;
    bool running = false;
    bool posted = false;
    int operation = 0;
    std::string path;
    FileBuffer* target = nullptr;
    int result = 0;
    Event request{false, false};
    Event done{false, false};
    std::thread thread;
};
FileReadRequest g_Reader;
std::mutex g_RequesterMutex;

// Any operation other than a disk read is taken to be a pack entry read.
int RunOperation(int operation, FileBuffer& target, std::string_view path) {
    return operation == kReadDisk ? ReadDiskFile(target, path) : ReadPackEntry(target, path);
}

void ServePosted() {
    g_Reader.result = RunOperation(g_Reader.operation, *g_Reader.target, g_Reader.path);
    // The result is stored before posted is cleared; the requester reads it only after done is
    // set.
    g_Reader.posted = false;
}

void FileReaderThread() {
    SetThreadName("qk-file-reader");
    // Each wake serves at most one request; a wake with nothing posted is skipped.
    while (WaitEventOrStop(g_Reader.request)) {
        {
            std::lock_guard lock(g_Reader.mutex);
            if (!g_Reader.posted) continue;
        }
        ServePosted();
        g_Reader.done.Set();
    }
    // Stopping: a request posted before the stop is still answered; later ones are read by their caller.
    std::lock_guard lock(g_Reader.mutex);
    // Cleared under the same mutex PostRequest checks. Each request is therefore either posted
    // before this point and answered below, or finds the reader gone and runs on its caller's
    // thread.
    g_Reader.running = false;
    if (g_Reader.posted) {
        ServePosted();
        g_Reader.done.Set();
    }
}

int PostRequest(int operation, FileBuffer& buffer, std::string_view path) {
    // Paths of kMaxRequestPath bytes or more are refused with -3 before anything is posted.
    if (path.size() >= kMaxRequestPath) return -3;
    // The file lock already serialises requesters once the locks exist; this keeps the one slot
    // safe before that too.
    std::lock_guard requester(g_RequesterMutex);
    bool posted = false;
    {
        std::lock_guard lock(g_Reader.mutex);
        if (g_Reader.running) {
            g_Reader.operation = operation;
            g_Reader.path.assign(path);
            g_Reader.target = &buffer;
            g_Reader.posted = posted = true;
        }
    }
    // Without a running reader the read happens here, on the caller's thread, with the same result
    // codes.
    if (!posted) return RunOperation(operation, buffer, path);
    g_Reader.request.Set();
    // Blocks until the reader answers; meanwhile the target buffer is written by the reader
    // thread.
    g_Reader.done.Wait();
    return g_Reader.result;
}

bool IsDiskFirst() {
    // An appended archive puts packs before disk in both release and development.
    if (g_AppendedArchive.appended) return false;
    LocatorSettings s = GetLocatorSettings();
    return g_ReleaseData ? s.diskFirstRelease : s.diskFirstDevelopment;
}

// A full path of the host names a file on disk (or a picture pre-loaded by that name), never a
// pack entry or a compiler file.
enum class Sources { kAll, kCacheAndDisk };

// Tries the sources in order (without the cache when withCache is false); the first positive or
// negative probe result ends the search.
int SearchSources(FileBuffer& buffer, std::string_view name, bool withCache, bool setFormat,
                  Sources sources = Sources::kAll) {
    buffer.source = kSourceNone;
    buffer.format = kFormatUnknown;
    // Empty or over-long names find nothing, with the location already cleared.
    if (name.empty() || name.size() >= kMaxRequestPath) return 0;
    const bool gameSources = sources == Sources::kAll;
    for (SourceSlot slot : GetSourceOrder()) {
        int rc = 0;
        switch (slot) {
        case kSlotCache:
            // The probe is loaded afresh at this slot, because SetPictureCacheProbe may change it
            // from another thread.
            if (PictureCacheProbe probe = g_CacheProbe.load(); withCache && probe) rc = probe(buffer, name);
            break;
        case kSlotCompiler: rc = gameSources ? FindInCompilerFiles(buffer, name) : 0; break;
        case kSlotPacks: rc = gameSources ? FindInPackIndex(buffer, name) : 0; break;
        case kSlotDisk:
            // Only a regular file counts; a folder with that name is passed over and the search
            // goes on.
            if (IsPlainFile(name)) {
                buffer.source = kSourceDisk;
                if (setFormat) buffer.format = GetFileTypeByExtension(name);
                rc = kSourceDisk;
            }
            break;
        }
        // A negative result ends the search as well and is returned, for example -2, which
        // LoadFile reports as a pack error.
        if (rc != 0) return rc;
    }
    return 0;
}

bool EndsWithAny(std::string_view name, std::span<const std::string_view> extensions) {
    for (std::string_view e : extensions)
        if (EndsWithNoCase(name, e)) return true;
    return false;
}

// Replaces every one-byte character from with to (second bytes of two-byte characters stay).
void ReplaceSjisChar(std::string& s, char from, char to) {
    for (size_t i = 0; i < s.size();) {
        size_t n = CharLength(s, i);
        if (n == 1 && s[i] == from) s[i] = to;
        i += n;
    }
}
}  // namespace

void SetLocatorSettings(const LocatorSettings& settings) {
    std::lock_guard lock(g_SettingsMutex);
    g_LocatorSettings = settings;
}

LocatorSettings GetLocatorSettings() {
    std::lock_guard lock(g_SettingsMutex);
    return g_LocatorSettings;
}

void SetPictureCacheProbe(PictureCacheProbe probe) { g_CacheProbe.store(probe); }

std::array<SourceSlot, 4> GetSourceOrder() {
    // The cache and compiler files always come first; only the order of disk and packs changes.
    if (IsDiskFirst()) return {kSlotCache, kSlotCompiler, kSlotDisk, kSlotPacks};
    return {kSlotCache, kSlotCompiler, kSlotPacks, kSlotDisk};
}

std::string GameDataFolder() {
    std::lock_guard lock(g_WorkFolderMutex);
    // An empty work folder, the state after ResetFileSources, falls back to the program folder.
    return g_WorkFolder.empty() ? g_ProgramFolder : g_WorkFolder;
}

void SetWorkFolder(std::string hostPath) {
    std::lock_guard lock(g_WorkFolderMutex);
    g_WorkFolder = std::move(hostPath);
}

std::optional<std::string> ResolveGamePath(std::string_view name) {
    if (name.empty() || name.size() >= kMaxRequestPath) return std::nullopt;
    ResolveOptions options;
    options.allowAbsolute = true;  // scripts may name files outside the game folder, as they always could
    return ResolveExistingPath(GameDataFolder(), name, options);
}

std::vector<std::string> ResolveGameFolders(std::string_view name) {
    if (name.empty() || name.size() >= kMaxRequestPath) return {};
    ResolveOptions options;
    options.allowAbsolute = true;
    return ResolveExistingFolders(GameDataFolder(), name, options);
}

bool IsPlainFile(std::string_view name) {
    std::optional<std::string> host = ResolveGamePath(name);
    struct stat st {};
    // stat follows links, so a link to a regular file counts as a plain file.
    return host && stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(std::string_view path) {
    std::optional<std::string> host = ResolveGamePath(path);
    struct stat st {};
    return host && stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// The locator's form of a name (see NormaliseResourceName); a full path keeps its leading "\" and
// may be as long as a request path leaves room for, with an extension.
std::optional<std::string> NormaliseName(std::string_view name, bool fullPath) {
    std::string s(name);
    ReplaceSjisChar(s, '\\', '/');
    std::string_view rest = s;
    // A leading ":" means the root; either way at most one leading separator is dropped, and the
    // rest is read relative to the game folder.
    if (!rest.empty() && rest[0] == ':') {
        rest.remove_prefix(1);  // from the root
        if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    } else if (!rest.empty() && rest[0] == '/') {
        rest.remove_prefix(1);  // "/x" is relative, like "x"
    }
    std::string out;
    std::vector<size_t> segmentStarts;
    size_t i = 0;
    // Runs of slashes are copied as they are, and segments are taken a whole character at a time.
    // "." and ".." are dropped or climbed only when a slash follows them. Example:
    // "\CG\.\x\..\Bg.png" becomes "CG/./x/../Bg.png", then "CG/Bg.png", and finally "cg\bg.png".
    while (i < rest.size()) {
        if (rest[i] == '/') {
            size_t j = i;
            while (j < rest.size() && rest[j] == '/') ++j;
            out.append(rest.substr(i, j - i));
            i = j;
            continue;
        }
        size_t j = i;
        while (j < rest.size() && rest[j] != '/') j += CharLength(rest, j);
        std::string_view segment = rest.substr(i, j - i);
        bool slash = j < rest.size();
        if (slash && segment == ".") {
            i = j + 1;
            continue;
        }
        if (slash && segment == "..") {
            if (segmentStarts.empty()) {
                // A ".." with nothing to climb clears what was built, so a name never climbs above
                // its starting folder.
                out.clear();
            } else {
                out.resize(segmentStarts.back());
                segmentStarts.pop_back();
            }
            i = j + 1;
            continue;
        }
        segmentStarts.push_back(out.size());
        out.append(segment);
        if (slash) out.push_back('/');
        i = slash ? j + 1 : j;
    }
    if (!out.empty() && out.back() == '/') out.pop_back();
    if (fullPath) out.insert(out.begin(), '/');
    // The limit is checked on the built name, with the leading separator counted for a full path;
    // a longer name gives nullopt, and the caller treats it as not found.
    if (out.size() > (fullPath ? kMaxFullResourceName : kMaxResourceName)) return std::nullopt;
    out = AsciiLowerSjis(out);
    ReplaceSjisChar(out, '/', '\\');
    return out;
}

bool StartsAtTheRoot(std::string_view name) { return !name.empty() && (name[0] == '\\' || name[0] == '/'); }

// Finds the normalised name in the sources, trying the configured extensions when a picture or a
// sound is named without one: 0 found (outName the name found), 1 not found, -1 a source failed.
int FindResource(FileBuffer& buffer, std::string& outName, const std::string& normal, int kind, Sources sources) {
    // Other kinds, and names that already carry a known extension, are tried only as given.
    bool exact = kind != kResourcePicture && kind != kResourceSound;
    if (kind == kResourcePicture && EndsWithAny(normal, kKnownPictureExtensions)) exact = true;
    if (kind == kResourceSound && EndsWithAny(normal, kKnownSoundExtensions)) exact = true;
    auto tryName = [&](std::string candidate) {
        const int rc = SearchSources(buffer, candidate, true, true, sources);
        if (rc > 0) outName = std::move(candidate);
        return rc;
    };
    if (exact) {
        const int rc = tryName(normal);
        // Maps search results to this function's codes: positive to 0, none to 1, negative to -1.
        return rc > 0 ? 0 : rc == 0 ? 1 : -1;
    }
    LocatorSettings settings = GetLocatorSettings();
    std::span<const uint8_t> order = kind == kResourcePicture ? std::span<const uint8_t>(settings.pictureOrder)
                                                              : std::span<const uint8_t>(settings.soundOrder);
    std::span<const std::string_view> extensions =
        kind == kResourcePicture ? std::span<const std::string_view>(kPictureExtensions) : std::span<const std::string_view>(kSoundExtensions);
    for (uint8_t code : order) {
        // Codes outside 1..n of the extension table are skipped, for example 0 or 7 for pictures
        // and 3 for sounds.
        if (code < 1 || code > extensions.size()) continue;
        // The first extension that any source answers wins, even if a later extension would be
        // found in an earlier source.
        const int rc = tryName(normal + std::string(extensions[code - 1]));
        if (rc != 0) return rc > 0 ? 0 : -1;
    }
    if (kind == kResourcePicture) {
        // The engine's own format is tried last, after every configured extension has missed.
        const int rc = tryName(normal + std::string(kQkgExtension));
        if (rc != 0) return rc > 0 ? 0 : -1;
    }
    return 1;
}
}  // namespace

std::optional<std::string> NormaliseResourceName(std::string_view name) { return NormaliseName(name, false); }

int ReadDiskFile(FileBuffer& buffer, std::string_view path) {
    buffer.FreeData();
    std::optional<std::string> host = ResolveGamePath(path);
    // The size comes from fstat on the opened descriptor rather than from the name, so it belongs
    // to the file actually opened.
    int fd = host ? OpenRegularFile(*host) : -1;
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        ShowMessage("", kCannotReadFile, path);
        return -3;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    std::unique_ptr<uint8_t[]> data = AllocFileBytes(size);
    if (!data) {
        ::close(fd);
        ShowMessage("", kNoMemoryForFile);
        return -3;
    }
    uint64_t done = 0;
    while (done < size) {
        // Reads at most 1 GiB per call and retries on EINTR. A zero read before the recorded size,
        // for example from a file truncated meanwhile, leaves done short.
        ssize_t got = ::read(fd, data.get() + done, static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<uint64_t>(got);
    }
    ::close(fd);
    if (done != size) {
        ShowMessage("", kShortRead, path);
        return -3;
    }
    buffer.data = std::move(data);
    buffer.size = static_cast<int64_t>(size);
    return 0;
}

int RequestDiskLoad(FileBuffer& buffer, std::string_view path) { return PostRequest(kReadDisk, buffer, path); }
int RequestPackLoad(FileBuffer& buffer, std::string_view name) { return PostRequest(kReadPackEntry, buffer, name); }

int LocateExactFile(FileBuffer& buffer, std::string_view name, int setFormat) {
    return SearchSources(buffer, name, true, setFormat != 0);
}

int LoadFile(FileBuffer& buffer, std::string_view name, int report, int locate) {
    // The file lock holds across both locating and loading, so other callers cannot change sources
    // in between.
    EngineLockGuard lock(kFileLock);
    buffer.FreeData();
    if (locate) {
        // The cache is left out: a pre-loaded picture has no bytes to load, so a search for bytes
        // moves on to the next source.
        int rc = SearchSources(buffer, name, false, false);
        if (rc <= 0) {
            if (report) {
                // rc 0 is reported as not found with ENOENT, -2 as a pack that could not be
                // opened, and any other negative as a read failure.
                ErrorCode code = rc == 0 ? kErrNotFound : rc == -2 ? kErrPackOpen : kErrCannotRead;
                ShowFileErrorF(code, 1, FileFailure{name, rc == 0 ? ENOENT : 0}, name);
            }
            return -1;
        }
    }
    int rc = -2;
    // With locate 0 the caller's earlier location is used as it stands; this is how a cache
    // location from LocateExactFile or LocateResourceFile reaches this switch.
    switch (buffer.source) {
    case kSourceDisk: rc = RequestDiskLoad(buffer, name); break;
    case kSourcePack: rc = RequestPackLoad(buffer, name); break;
    case kSourceCompiler: rc = CopyCompilerMemoryFile(buffer, name); break;
    case kSourceCache:
        ShowMessage("", kCacheReadError);
        rc = -1;
        break;
    default: rc = -2; break;
    }
    // Data is dropped on any failure, while the location fields stay set.
    if (rc != 0) buffer.FreeData();
    return rc;
}

int LocateResourceFile(FileBuffer& buffer, std::string& outName, std::string_view name, int kind) {
    std::optional<std::string> normal = NormaliseName(name, false);
    int rc = normal ? FindResource(buffer, outName, *normal, kind, Sources::kAll) : 1;
    // Only a plain miss is retried as a host path; a failing source (-1) is returned as it is.
    if (rc == 1 && StartsAtTheRoot(name)) {
        // "\cg\bg.png" is a name in the game folder, as it always was; when the game has no such
        // file, a name that starts at the root is a full path of the host: one built on dir_program,
        // dir_save, dir_appdata or dir_documents, a dialog's answer or a dropped file.
        if (std::optional<std::string> full = NormaliseName(name, true))
            rc = FindResource(buffer, outName, *full, kind, Sources::kCacheAndDisk);
    }
    // On a miss the source is cleared, so the caller never sees a location.
    if (rc == 1) buffer.source = kSourceNone;
    return rc;
}

void StartFileReaderThread() {
    std::lock_guard lock(g_Reader.mutex);
    // No second thread is started while one runs, or while a stopped one has not been joined yet.
    if (g_Reader.running || g_Reader.thread.joinable()) return;
    // Events and slot are reset before the thread starts, so signals left from an earlier run are
    // not taken as requests.
    g_Reader.request.Reset();
    g_Reader.done.Reset();
    g_Reader.posted = false;
    g_Reader.running = true;
    g_Reader.thread = std::thread(FileReaderThread);
}

void JoinFileReaderThread() {
    if (g_Reader.thread.joinable()) g_Reader.thread.join();
}

bool FileReaderRunning() {
    std::lock_guard lock(g_Reader.mutex);
    return g_Reader.running;
}

// Returns locating to its start state: no packs, no compiler files, the program folder, default
// settings and no cache probe.
void ResetFileSources() {
    ClearPackIndex();
    ClearCompilerFiles();
    SetWorkFolder("");
    SetLocatorSettings({});
    SetPictureCacheProbe(nullptr);
}

int LoadErrorTexts() {
    FileBuffer buffer;
    // Loaded with the full search and error reporting; the bytes are copied into a vector because
    // the buffer frees them on return.
    if (LoadFile(buffer, "qkbin\\qke.qkn", 1, 1) != 0) return -1;
    std::span<const uint8_t> bytes = buffer.bytes();
    SetErrorTextFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return 0;
}
