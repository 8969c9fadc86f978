/*
 * Runs the script compiler as a child process during development and takes its compiled files
 * through two shared-memory blocks with run-private names. RunScriptCompiler creates the control
 * block and spawns the compiler with the name suffix in its environment. It polls until the
 * compiler marks the block ready, creates the files block at the size the compiler asked for,
 * signals go and waits for the process to end. It then copies the block and parses it into
 * g_CompilerFiles, which FindInCompilerFiles and CopyCompilerMemoryFile later serve by index into
 * that private copy.
 */
#include "core/files/compiler_bridge.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/byte_reader.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/files/pack_format.h"
#include "core/system/engine_state.h"
#include "platform/files/host_path.h"
#include "platform/process/spawn_process.h"
#include "platform/shared_memory/shared_memory.h"
#include "platform/text/cp932.h"

CompilerFiles g_CompilerFiles;

namespace {
// QOKARIコンパイラを起動できませんでした。
constexpr const char kCannotStartCompiler[] =
    "QOKARI\x83R\x83\x93\x83p\x83""C\x83\x89\x82\xf0\x8bN\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B";
// QOKARIコンパイラとデータ通信が出来ませんでした。
constexpr const char kCannotTalkToCompiler[] =
    "QOKARI\x83R\x83\x93\x83p\x83""C\x83\x89\x82\xc6\x83""f\x81[\x83^\x92\xca\x90M\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B";

constexpr ErrorCode kErrEntryNoMemory = 104030;

// Guards only the suffix set through SetCompilerMappingSuffix; the user and process ids are
// appended on each call.
std::mutex g_SuffixMutex;
std::string g_MappingSuffix;

void PollPause() { std::this_thread::sleep_for(std::chrono::milliseconds(kCompilerPollMs)); }

// The running compiler: killed and reaped unless it ended by itself.
class CompilerProcess {
public:
    explicit CompilerProcess(pid_t pid) : pid_(pid) {}
    // Runs on every return after the spawn, so a compiler still waiting for go or still writing
    // does not outlive RunScriptCompiler.
    ~CompilerProcess() {
        if (!ended_) KillProcess(pid_);
    }
    // ProcessHasExited is asked only until it reports an end; after that the cached answer is
    // returned.
    bool HasEnded() {
        if (!ended_) ended_ = ProcessHasExited(pid_, nullptr);
        return ended_;
    }

private:
    pid_t pid_;
    bool ended_ = false;
};

int CommunicationFailed() {
    ShowMessage("", kCannotTalkToCompiler);
    return -1;
}

// The folder string at 132: NUL-terminated inside the block, else nullopt.
std::optional<std::string> FolderField(const SharedMemory& control) {
    // The field runs to the end of the 512-byte block, so memchr scans at most 380 bytes; if all
    // of them are filled without a NUL, the whole run fails.
    const char* start = reinterpret_cast<const char*>(control.data() + kControlFolder);
    const void* nul = std::memchr(start, 0, kControlFolderRoom);
    if (!nul) return std::nullopt;
    return std::string(start, static_cast<const char*>(nul));
}

void TakeWorkFolder(const std::string& folder) {
    if (folder.empty()) return;
    // A relative answer is taken from the program folder: for example, "game" with program folder
    // /opt/q becomes /opt/q/game before it is made absolute.
    std::string path = folder[0] == '/' ? folder : g_ProgramFolder + "/" + folder;
    std::string absolute = AbsoluteProgramFolder(path);
    // A folder that does not exist leaves the program folder in place, as a failed change of the
    // current folder did.
    if (!absolute.empty()) SetWorkFolder(absolute);
}

// Quotes toggle grouping and are dropped. A quote marks the argument as present, so a b "c d" ""
// gives a, b, c d and an empty string, while runs of blanks outside quotes give nothing.
std::vector<std::string> SplitParameters(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) out.push_back(std::move(current));
            current.clear();
            any = false;
        } else {
            current.push_back(c);
            any = true;
        }
    }
    if (any) out.push_back(std::move(current));
    return out;
}
}  // namespace

namespace {
std::string RunSuffix(int attempt) {
    std::string suffix;
    {
        std::lock_guard lock(g_SuffixMutex);
        suffix = g_MappingSuffix;
    }
    // Example: suffix "-t", user 1000, process 4242 and attempt 2 give "-t-1000-4242-2"; attempt 0
    // adds no count.
    suffix += "-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
    if (attempt > 0) suffix += "-" + std::to_string(attempt);
    return suffix;
}

std::string MappingName(std::string_view mapping, const std::string& suffix) { return "/" + std::string(mapping) + suffix; }
}  // namespace

std::string CompilerMappingShmName(std::string_view mapping) { return MappingName(mapping, RunSuffix(0)); }

void SetCompilerMappingSuffix(std::string suffix) {
    std::lock_guard lock(g_SuffixMutex);
    g_MappingSuffix = std::move(suffix);
}

// Every record is checked before it is kept; on false, out holds only the records read so far and
// the caller discards it.
bool ParseCompilerFileBlock(std::span<const uint8_t> block, uint32_t count, std::vector<CompilerMemoryFile>& out) {
    out.clear();
    ByteReader r(block);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameLength = 0, size = 0;
        std::span<const uint8_t> name;
        if (!r.u32(nameLength) || nameLength == 0 || !r.span(nameLength, name) || name.back() != 0) return false;
        std::string text(reinterpret_cast<const char*>(name.data()), nameLength - 1);
        // A name with an inner NUL is cut there: length 6 holding ab, NUL, cd, NUL becomes "ab".
        text.resize(std::strlen(text.c_str()));  // up to the first NUL
        if (!r.u32(size)) return false;
        // Offset of the data from the start of the block. The skip below proves that offset + size
        // lies inside the block, which the memcpy in CopyCompilerMemoryFile relies on.
        size_t offset = r.pos();
        if (!r.skip(size)) return false;
        std::string lookup = PackLookupName(text);
        out.push_back({std::move(text), std::move(lookup), offset, size});
    }
    return true;
}

// Parsed into a local vector first, so a malformed block leaves the files installed earlier
// untouched.
bool InstallCompilerFiles(std::vector<uint8_t> block, uint32_t count) {
    std::vector<CompilerMemoryFile> files;
    if (!ParseCompilerFileBlock(block, count, files)) return false;
    g_CompilerFiles.block = std::move(block);
    g_CompilerFiles.files = std::move(files);
    return true;
}

void ClearCompilerFiles() { g_CompilerFiles = CompilerFiles{}; }

int FindInCompilerFiles(FileBuffer& buffer, std::string_view name) {
    if (g_CompilerFiles.files.empty()) return 0;
    std::string want = PackLookupName(name);
    // Linear search; when lookup names are duplicated, the earliest record wins.
    for (size_t i = 0; i < g_CompilerFiles.files.size(); ++i) {
        if (g_CompilerFiles.files[i].lookupName != want) continue;
        buffer.source = kSourceCompiler;
        buffer.compilerFile = static_cast<int32_t>(i);
        return kSourceCompiler;
    }
    return 0;
}

int CopyCompilerMemoryFile(FileBuffer& buffer, std::string_view name) {
    buffer.FreeData();
    // Returns -2 when the recorded index no longer names a file, for example after
    // ClearCompilerFiles emptied the list between locating and loading.
    if (buffer.compilerFile < 0 || static_cast<size_t>(buffer.compilerFile) >= g_CompilerFiles.files.size()) return -2;
    const CompilerMemoryFile& f = g_CompilerFiles.files[static_cast<size_t>(buffer.compilerFile)];
    std::unique_ptr<uint8_t[]> data = AllocFileBytes(f.size);
    if (!data) {
        ShowErrorF(kErrEntryNoMemory, 1, name);
        return -3;
    }
    if (f.size) std::memcpy(data.get(), g_CompilerFiles.block.data() + f.offset, f.size);
    buffer.data = std::move(data);
    buffer.size = f.size;
    return 0;
}

std::optional<std::string> FindCompilerProgram() {
    std::optional<std::string> path = ResolveExistingPath(g_ProgramFolder, kCompilerProgram);
    // A compiler that is present but not executable counts as missing, and the caller returns 1.
    if (!path || access(path->c_str(), X_OK) != 0) return std::nullopt;
    return path;
}

int RunScriptCompiler(const std::function<void()>& whileCompiling) {
    std::optional<std::string> program = FindCompilerProgram();
    if (!program) return 1;

    // A name that exists belongs to someone else (or to a crashed run): it is left alone and the
    // next name tried.
    SharedMemory control;
    std::string suffix;
    // Tries up to 16 names, adding the attempt count from the second try on. The suffix that
    // succeeds is the one handed to the compiler and used for the files block.
    for (int attempt = 0; attempt < kMappingNameAttempts && !control.IsOpen(); ++attempt) {
        suffix = RunSuffix(attempt);
        control.Create(MappingName(kCompilerControlMapping, suffix), kCompilerControlSize);
    }
    if (!control.IsOpen()) return CommunicationFailed();
    control.Store32(kControlVersion, kCompilerDataVersion);
    // The folder is written only when it is strictly shorter than the field's room; otherwise the
    // field is left as the block was created.
    if (g_ProgramFolder.size() < kControlFolderRoom)
        std::memcpy(control.data() + kControlFolder, g_ProgramFolder.data(), g_ProgramFolder.size());

    std::optional<pid_t> pid =
        SpawnProgram({*program, "qk"}, g_ProgramFolder, {std::string(kCompilerMappingEnv) + "=" + suffix});
    if (!pid) {
        control.Close();
        ShowMessage("", kCannotStartCompiler);
        return 1;
    }
    CompilerProcess compiler(*pid);
    PollPause();
    // The callback runs on this thread before polling starts, so the ready flag is first checked
    // only after it returns.
    if (whileCompiling) whileCompiling();

    // Handshake: the compiler sets ready, the engine reads the count and size and creates the
    // files block, then sets go.
    while (control.Load32(kControlReady) != 1) {
        if (compiler.HasEnded()) return 1;  // ended before its output was ready: it has told the author
        PollPause();
    }
    uint32_t count = control.Load32(kControlFileCount);
    uint32_t blockSize = control.Load32(kControlBlockSize);
    // A size of 0 is replaced by the 16-byte size, so the files block is never created empty.
    if (blockSize == 0) blockSize = kEmptyFilesBlockSize;
    SharedMemory files;
    if (!files.Create(MappingName(kCompilerFilesMapping, suffix), blockSize)) return CommunicationFailed();
    control.Store32(kControlGo, 1);

    while (!compiler.HasEnded()) PollPause();

    std::vector<uint8_t> copy;
    // With no files the block is not copied, and parsing an empty vector for count 0 succeeds.
    if (count > 0) copy.assign(files.data(), files.data() + files.size());
    std::optional<std::string> folder = FolderField(control);
    uint32_t result = control.Load32(kControlResult);
    files.Close();
    control.Close();
    // A missing folder terminator or a malformed block clears any earlier files, so no stale
    // tables are served.
    if (!folder || !InstallCompilerFiles(std::move(copy), count)) {
        ClearCompilerFiles();
        return CommunicationFailed();
    }
    // A reported failure returns 1 with the parsed files still installed and the work folder
    // unchanged.
    if (result != 1) return 1;
    TakeWorkFolder(*folder);
    return 0;
}

int RunExternalProgram(std::string_view file, std::string_view parameters, bool wait) {
    if (file.empty()) return -1;
    // Names and parameters are Shift-JIS inside the engine and UTF-8 for the system.
    std::optional<std::string> path = ResolveGamePath(file);
    // A name not found in the game folder is passed on as given, converted to UTF-8.
    std::vector<std::string> argv{path ? *path : SjisToUtf8Lossy(file)};
    for (std::string& p : SplitParameters(parameters)) argv.push_back(SjisToUtf8Lossy(p));
    if (!wait) {
        // A detached start is never waited for; it gives the same -1.
        SpawnDetached(argv, GameDataFolder());
        return -1;
    }
    if (std::optional<pid_t> pid = SpawnProgram(argv, GameDataFolder())) WaitProcess(*pid);
    return -1;
}
