/*
 * Implements two script commands: file operation and file information. CmdFileOperation fetches
 * its arguments into g_CommandArgs, turns "/" into "\" and lowers the case of paths, then runs its
 * steps in a fixed order: preload, saving a layer picture, making a folder, copying, deleting, and
 * opening. CmdFileInfo picks one name argument and writes an existence flag, a file size, or an
 * associated program into the result variable. Waiting on a started program relies on the pump
 * hook stored by SetFileCommandHooks, and RegisterFileCommands binds both handlers to their
 * command slots.
 */
#include "layers/pictures/file_commands.h"

#include <algorithm>
#include <optional>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "core/system/settings.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "layers/pictures/picture_writers.h"
#include "layers/pictures/preload_cache.h"
#include "platform/files/file_operations.h"
#include "platform/process/associated_program.h"
#include "platform/process/spawn_process.h"
#include "platform/text/cp932.h"
#include "platform/threads/threads.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/command_table.h"
#include "script/variable_access.h"

namespace {

constexpr ErrorCode kErrMissingLayer = 101250;
constexpr ErrorCode kErrStringTarget = 101140;
// Milliseconds between checks of whether a started program has ended.
constexpr uint32_t kWaitPollMs = 10;

// Argument slot indices of the file operation command, used with Present, Value and Text.
enum FileArg : int {
    kArgPath = 0,
    kArgSecondPath = 1,
    kArgFolder = 2,
    kArgMakeFolder = 3,
    kArgCopy = 4,
    kArgDelete = 5,
    kArgOpen = 6,
    kArgOpenWait = 7,
    kArgParameters = 8,
    kArgQuality = 9,
    kArgLayer = 10,
    kArgLayerNumber = 11,
    kArgFormat = 12,
    kArgPng = 13,
    kArgJpeg = 14,
    kArgWebp = 15,
    kArgPreload = 16,
    kArgLower = 17,
};

// Slot indices of the file information command; the first four are the name arguments, and their
// index also selects the entry of kLocatorKind.
enum InfoArg : int {
    kInfoFolder = 0,
    kInfoFile = 1,
    kInfoPicture = 2,
    kInfoSound = 3,
    kInfoExists = 4,
    kInfoSize = 5,
    kInfoProgram = 6,
    kInfoResult = 7,
};

// The locator's kind for each name argument of command 21 (file, picture, sound; 0 is the folder).
constexpr int kLocatorKind[] = {0, kResourceAny, kResourcePicture, kResourceSound};

enum class SaveFormat { kBmp, kPng, kJpeg, kWebp };

// Copied whole by SetFileCommandHooks; pumpWhileWaiting may be empty and is checked before each
// call.
FileCommandHooks g_Hooks;

// Comparison ignores case, so "a.PNG" with ".png" stays unchanged, while "a" becomes "a.png".
std::string WithExtension(std::string path, std::string_view extension) {
    if (!EndsWithNoCase(path, extension)) path.append(extension);
    return path;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// Format 1 gives BMP and anything else PNG; the png, jpeg and webp flags are then checked in that
// order, so a later flag wins. For example, format 1 plus jpeg 1 gives JPEG.
SaveFormat ChooseFormat(const CommandArgSlots& a) {
    SaveFormat format = a.Present(kArgFormat) && a.Value(kArgFormat) == 1 ? SaveFormat::kBmp : SaveFormat::kPng;
    if (a.Present(kArgPng) && a.Value(kArgPng) == 1) format = SaveFormat::kPng;
    if (a.Present(kArgJpeg) && a.Value(kArgJpeg) == 1) format = SaveFormat::kJpeg;
    if (a.Present(kArgWebp) && a.Value(kArgWebp) == 1) format = SaveFormat::kWebp;
    return format;
}

// Lowers the caller's main path as a side effect. Returns -1 after a path error that ResolveCgPath
// has already reported, or after reporting 101250 with the command name and layer path when no
// layer record exists.
int SaveLayerPicture(const CommandArgSlots& a, std::string& mainPath) {
    mainPath = AsciiLowerSjis(mainPath);
    std::optional<int64_t> number;
    if (a.Present(kArgLayerNumber)) number = a.Value(kArgLayerNumber);
    std::string layerPath;
    const uint8_t kind = ResolveCgPath(layerPath, CgNameWithNumber(a.Text(kArgLayer), number));
    if (kind & kCgPathError) return -1;
    // A group name (ending in "/") saves the group's composed canvas: ":W0/" is the screen.
    const ObjectNode* node = FindCgNode(layerPath, (kind & kCgPathGroup) != 0);
    const CgLayer* layer = node ? NodeLayer(node) : nullptr;
    if (!layer) {
        ShowScriptErrorF(kErrMissingLayer, 1, g_CommandTable.CommandName(kFileOperationSlot), layerPath);
        return -1;
    }
    const bool hasQuality = a.Present(kArgQuality);
    const int64_t quality = a.Value(kArgQuality);
    // Quality defaults to PNG level 5 (clamped to 0..9), JPEG 90 (1..100) and WebP 90 (0..101),
    // where 101 is passed on as -1.
    switch (ChooseFormat(a)) {
        case SaveFormat::kBmp: return SaveBMP(layer, WithExtension(mainPath, ".bmp")) == 0 ? 0 : -1;
        case SaveFormat::kPng: {
            const int level = static_cast<int>(hasQuality ? Clamp(quality, 0, 9) : 5);
            return SavePNG(layer, WithExtension(mainPath, ".png"), level) == 0 ? 0 : -1;
        }
        case SaveFormat::kJpeg: {
            const int q = static_cast<int>(hasQuality ? Clamp(quality, 1, 100) : 90);
            return SaveJPEG(layer, q, WithExtension(mainPath, ".jpg")) == 0 ? 0 : -1;
        }
        case SaveFormat::kWebp: {
            int q = static_cast<int>(hasQuality ? Clamp(quality, 0, 101) : 90);
            if (q == 101) q = -1;  // lossless
            return SaveWEBP(layer, WithExtension(mainPath, ".webp"), q) == 0 ? 0 : -1;
        }
    }
    return -1;
}

// An unresolvable game path gives an empty string, which callers treat as nothing to act on.
std::string HostPathOf(std::string_view gamePath) {
    std::optional<std::string> host = ResolveGamePath(gamePath);
    return host ? *host : std::string();
}

// Opens the main path: a web URL or a document through the desktop, an executable with the
// parameters as its arguments. With wait, returns once the started program has ended.
void OpenMainPath(std::string_view mainPath, std::string_view parameters, bool wait) {
    // A path that does not convert to UTF-8 opens nothing.
    std::optional<std::string> utf8 = SjisToUtf8(mainPath);
    if (!utf8) return;
    // The command turned every "/" into "\"; a web address gets its slashes back.
    std::string url = *utf8;
    std::replace(url.begin(), url.end(), '\\', '/');
    int pid = -1;
    if (IsWebUrl(url)) {
        pid = OpenWithDesktop(url);
    } else {
        const std::string host = HostPathOf(mainPath);
        if (host.empty()) return;
        if (IsExecutableFile(host)) {
            std::vector<std::string> argv{host};
            for (const std::string& p : SplitProgramParameters(parameters)) {
                std::optional<std::string> arg = SjisToUtf8(p);
                if (arg) argv.push_back(*arg);
            }
            std::optional<pid_t> started = SpawnProgram(argv, GameDataFolder());
            pid = started ? static_cast<int>(*started) : -1;
        } else {
            pid = OpenWithDesktop(host);
        }
    }
    // A pid of 0 or below means nothing was started, so there is nothing to wait for or reap.
    if (pid <= 0) return;
    if (!wait) {
        ReapInBackground(pid);
        return;
    }
    // The script thread waits, but the windows keep answering; the quit flag ends the wait.
    while (!ProcessHasExited(pid, nullptr)) {
        // On quit, the process is handed over to background reaping and the wait ends without its
        // exit.
        if (g_QuitFlag.load() != 0) {
            ReapInBackground(pid);
            return;
        }
        if (g_Hooks.pumpWhileWaiting) g_Hooks.pumpWhileWaiting();
        WaitForServiceStop(kWaitPollMs);
    }
}

}  // namespace

// Multi-byte characters are stepped over whole by CharLength; only single-byte "/" characters are
// changed.
std::string SlashesToBackslashes(std::string_view path) {
    std::string out(path);
    for (size_t i = 0; i < out.size();) {
        const size_t n = CharLength(out, i);
        if (n == 1 && out[i] == '/') out[i] = '\\';
        i += n;
    }
    return out;
}

// Quotes toggle quoting and are dropped, and blanks outside quotes end an argument. The have flag
// lets "" yield an empty argument while runs of blanks yield none: a "b c" "" gives a, b c, and an
// empty string.
std::vector<std::string> SplitProgramParameters(std::string_view parameters) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false;
    bool have = false;
    for (size_t i = 0; i < parameters.size();) {
        const size_t n = CharLength(parameters, i);
        const char c = parameters[i];
        if (n == 1 && c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if (n == 1 && !inQuotes && (c == ' ' || c == '\t')) {
            if (have) args.push_back(std::move(current));
            current.clear();
            have = false;
        } else {
            current.append(parameters.substr(i, n));
            have = true;
        }
        i += n;
    }
    if (have) args.push_back(std::move(current));
    return args;
}

void SetFileCommandHooks(const FileCommandHooks& hooks) { g_Hooks = hooks; }

// The steps run in a fixed order, and a failed layer save returns -1 before the folder, copy,
// delete and open steps.
int CmdFileOperation() {
    if (FetchCommandArgs(kFileOperationSlot) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    std::string mainPath = SlashesToBackslashes(a.Text(kArgPath));
    // The second path and the folder are always lowered; the main path is lowered only by the
    // steps that ask for it.
    const std::string secondPath = SlashesToBackslashes(AsciiLowerSjis(a.Text(kArgSecondPath)));
    std::string folder = SlashesToBackslashes(AsciiLowerSjis(a.Text(kArgFolder)));
    if (a.Present(kArgFolder)) CloseWithSeparator(folder);

    // A preload value n queues slot n - 1, and only when the sse2Allowed setting is on. The path
    // is lowered even when the setting is off.
    if (a.Present(kArgPreload) && a.Value(kArgPreload) != 0) {
        mainPath = AsciiLowerSjis(mainPath);
        if (g_EngineSettings.sse2Allowed) QueuePreload(mainPath, static_cast<int32_t>(a.Value(kArgPreload) - 1));
    }
    if (a.Present(kArgLower)) mainPath = AsciiLowerSjis(mainPath);
    if (a.Present(kArgLayer) && SaveLayerPicture(a, mainPath) != 0) return -1;
    if (a.Present(kArgMakeFolder)) CreateDirectoryTree(folder);
    if (a.Present(kArgCopy)) {
        mainPath = AsciiLowerSjis(mainPath);
        CopyFileReplacing(HostPathOf(mainPath), HostPathForWrite(secondPath));
    }
    if (a.Present(kArgDelete)) {
        mainPath = AsciiLowerSjis(mainPath);
        RemoveFile(HostPathOf(mainPath));
        // When a folder is also given, it is removed after the file.
        if (a.Present(kArgFolder)) RemoveFolder(HostPathOf(folder));
    }
    const bool open = a.Present(kArgOpen);
    // Open does not wait and open-wait does; when both are present, open wins, so there is no
    // wait.
    if ((open || a.Present(kArgOpenWait)) && !mainPath.empty())
        OpenMainPath(mainPath, a.Text(kArgParameters), !open);
    return 0;
}

int CmdFileInfo() {
    if (FetchCommandArgs(kFileInfoSlot) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    int kind = -1;
    // Scans from sound down to folder, so the highest present name argument wins. For example,
    // file and sound together give sound.
    for (int id = kInfoSound; id >= kInfoFolder && kind < 0; --id)
        if (a.Present(id)) kind = id;
    const std::string name = kind >= 0 ? AsciiLowerSjis(a.Text(kind)) : std::string();
    // Without a result argument, var is kNoVariable and element is 0.
    const ArgPosition* target = a.Find(kInfoResult);
    const uint32_t var = target ? target->variable : kNoVariable;
    const int64_t element = target ? target->element : 0;
    const int type = VarTypeOf(var);

    // Exists, size and program are mutually exclusive and checked in that order.
    if (a.Present(kInfoExists)) {
        bool exists = false;
        if (kind == kInfoFolder) {
            exists = IsDirectory(name);
        } else if (kind > kInfoFolder) {
            FileBuffer buffer;
            std::string found;
            exists = LocateResourceFile(buffer, found, name, kLocatorKind[kind]) == 0;
        }
        // A string target is refused with 101140 only after the lookup has run.
        if (type == kVarString) {
            ShowScriptError(kErrStringTarget, 1);
            return -1;
        }
        if (type == kVarReal)
            VarSetReal(var, element, exists ? 1.0 : 0.0);
        else
            VarSetNumber(var, element, exists ? 1 : 0);
    } else if (a.Present(kInfoSize)) {
        uint64_t size = 0;
        // Only the file kind reads a size; a missing file and every other kind give 0.
        if (kind == kInfoFile) size = RegularFileSize(HostPathOf(name)).value_or(0);
        VarSetNumber(var, element, static_cast<int64_t>(size));
    } else if (a.Present(kInfoProgram)) {
        std::string program;
        if (kind > kInfoFolder) {
            FileBuffer buffer;
            std::string found;
            // Host names convert without loss, as in dir_program: the answer leads back to the program
            // whatever its folders are named.
            if (LocateResourceFile(buffer, found, name, kLocatorKind[kind]) == 0 && buffer.source == kSourceDisk)
                program = HostNameToSjis(FindAssociatedProgram(HostPathOf(found)));
        }
        // A numeric target receives 0 instead of a program name.
        if (type == kVarString)
            VarSetString(var, element, program);
        else
            VarSetNumber(var, element, 0);
    }
    return 0;
}

void RegisterFileCommands() {
    RegisterCommandHandler(kFileOperationSlot, CmdFileOperation);
    RegisterCommandHandler(kFileInfoSlot, CmdFileInfo);
}
