/*
 * Carries out the system command. CmdSystem fetches the command's argument slots, and ReadOperands
 * copies the target element reference, four integers and three texts out of script variables into
 * one SystemOperands value. The sub-code in slot 0 then picks the action. Before anything runs,
 * only the texts that sub-code reads are checked against kSystemTextBytes; if one is too long,
 * RefuseSubCode gives the sub-code's failure answer. Otherwise RunSubCode passes the operands to
 * the host services and writes any result into the target element. TokenizeScriptLine and
 * StringArrayLengths serve sub-codes 22 and 23 by walking script arrays through element
 * references.
 */
#include <array>
#include <cctype>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/pack_archive.h"
#include "core/system/file_listings.h"
#include "core/system/host_services.h"
#include "core/system/input_edit.h"
#include "core/system/registry_access.h"
#include "core/system/script_files.h"
#include "core/system/script_tokenizer.h"
#include "core/system/system_switches.h"
#include "script/argument_fetch.h"
#include "script/script_variable.h"
#include "script/system_commands.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"

namespace {
// Reported by TokenizeScriptLine when the kinds array holds neither integers nor reals.
constexpr ErrorCode kErrWrongType = 101140;
constexpr int kArgCode = 0;
constexpr int kArgTarget = 1;
// Argument slots 2 to 5 fill n[0] to n[3] in this order, so "o.n[0]" below is slot 2.
constexpr std::array<int, 4> kIntArgs = {2, 3, 4, 5};
// Slots 22 to 24 fill s[0] to s[2], the S1, S2 and S3 that TextOperandsRead counts.
constexpr std::array<int, 3> kTextArgs = {22, 23, 24};
constexpr char kDebugLogName[] = "debuglog.txt";
// "X:\" is three bytes: the length StartsWithDriveRoot needs and the prefix case 34 keeps.
constexpr size_t kDriveRootBytes = 3;
// Where the Windows folder was; scripts only use it as text.
constexpr char kWindowsFolder[] = "C:\\WINDOWS";

// A snapshot of the operands taken before any sub-code runs. A slot that is absent keeps the
// default: no target, 0 for a number, "" for a text.
struct SystemOperands {
    uint32_t targetVar = kNoVariable;
    int64_t targetElement = 0;
    std::array<int64_t, 4> n{};
    std::array<std::string, 3> s;
    std::array<bool, 3> tooLong{};  // the text does not fit its buffer; s is then ""
};

// "X:\" or "X:/" at the start.
bool StartsWithDriveRoot(std::string_view path) {
    // The size test comes first, so path[2] is read only when it exists. The unsigned char cast
    // keeps bytes above 0x7F out of isalpha's undefined negative range. "D:/x" matches; "\home"
    // does not.
    return path.size() >= kDriveRootBytes && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

SystemOperands ReadOperands(const CommandArgSlots& a) {
    SystemOperands o;
    // Without a target slot, targetVar stays kNoVariable, and StoreResultIfAsked then writes
    // nothing.
    if (const ArgPosition* t = a.Find(kArgTarget)) {
        o.targetVar = t->variable;
        o.targetElement = t->element;
    }
    for (size_t i = 0; i < kIntArgs.size(); ++i)
        if (const ArgPosition* p = a.Find(kIntArgs[i])) o.n[i] = GetIntVarElement(p->variable, p->element);
    for (size_t i = 0; i < kTextArgs.size(); ++i) {
        const ArgPosition* p = a.Find(kTextArgs[i]);
        // A missing slot or a null element leaves s[i] as "" with tooLong false, the same as an
        // empty text.
        const std::string* text = p ? GetStringVarElement(p->variable, p->element) : nullptr;
        if (!text) continue;
        // The limit is strict: exactly 1023 bytes is kept, and 1024 bytes sets tooLong and leaves
        // s[i] as "".
        if (text->size() > kSystemTextBytes) o.tooLong[i] = true;
        else o.s[i] = *text;
    }
    return o;
}

// How many of S1, S2, S3 the sub-code reads.
size_t TextOperandsRead(int64_t code) {
    // The count is always a prefix: 2 means S1 and S2, so an over-long S3 never stops sub-code 12.
    switch (code) {
    case 12: case 15: case 21: case 33: case 36: case 21000: return 2;
    case 2: case 22: case 24: case 25: case 26: case 32: case 34: case 37: case 52: case 120: case 10102: case 10104:
    case 10201: return 1;
    default: return 0;
    }
}

// Sub-code 2 reads one text, so a too-long S2 is ignored and only a too-long S1 refuses it.
bool ReadsATextTooLong(int64_t code, const SystemOperands& o) {
    const size_t read = TextOperandsRead(code);
    for (size_t i = 0; i < read; ++i)
        if (o.tooLong[i]) return true;
    return false;
}

void StoreNumber(const SystemOperands& o, int64_t value) { SetNumberVarElement(o.targetVar, o.targetElement, value); }
void StoreText(const SystemOperands& o, std::string_view text) { SetStringVarElement(o.targetVar, o.targetElement, text); }

// Only sub-codes 12 and 15 use this, so a script that passes no target gets no result from them.
void StoreResultIfAsked(const SystemOperands& o, int result) {
    if (o.targetVar != kNoVariable) StoreNumber(o, result);
}

// Every path operand goes through GamePathSeparators before it reaches a file, folder or registry
// service.
std::string AsPath(std::string_view s) { return GamePathSeparators(s); }

// S1 names the pack or folder. For folders, S2 and whether n[0] is non-zero are passed on too. A
// pack listing that fails returns -1 and leaves the current file list as it was; any other listing
// replaces it.
int ListInto(bool packs, const SystemOperands& o) {
    ListedNames list;
    if (packs) {
        if (ListPackEntries(list, AsPath(o.s[0])) != 0) return -1;
    } else {
        ListFolderFiles(list, AsPath(o.s[0]), o.s[1], o.n[0] != 0);
    }
    ReplaceFileList(list);
    return 0;
}

// A text that does not fit its operand is never cut: a cut path names another file (the game's
// pack, say). The sub-code does nothing and answers as it does when it fails.
void RefuseSubCode(int64_t code, const SystemOperands& o) {
    // Sub-codes that TextOperandsRead counts but that are not listed here (2, 25, 26, 32 and more)
    // simply do nothing when refused.
    switch (code) {
    case 12:
    // Like RunSubCode, these write -1 only when a target was given.
    case 15: StoreResultIfAsked(o, -1); break;
    case 21:
    case 24: ReplaceFileList(ListedNames{}); break;  // as a listing that found nothing
    case 22:
    case 34: StoreNumber(o, 0); break;
    case 10201: StoreNumber(o, 0); break;  // as a cancel: the last confirmed text stays
    case 21000: StoreText(o, ""); break;    // as a cancel
    default: break;
    }
}

// Returns 0 except in two cases. A failed pack listing (24) and a negative edit-dialog result
// (10201) return -1, which CmdSystem passes on. Unknown sub-codes do nothing.
int RunSubCode(int64_t code, const SystemOperands& o) {
    switch (code) {
    case 1: StoreNumber(o, 502); break;
    // S1 is inserted through a printf-style "%s" and is not used as the format itself.
    case 2: ShowMessage("", "= %s", o.s[0]); break;
    case 3: StoreNumber(o, 0); break;
    case 10: ShowMessage("", "COM:10 Deleted."); break;
    case 30: ShowMessage("", "COM:30 Deleted."); break;
    case 31: ShowMessage("", "COM:31 Deleted."); break;
    // A failed write leaves the old file; a script that gives a target learns of it (0 or -1).
    case 12: StoreResultIfAsked(o, CopyFileOut(AsciiLowerSjis(AsPath(o.s[0])), AsPath(o.s[1]))); break;
    // Writes S2 as the contents of the file named by S1.
    case 15: StoreResultIfAsked(o, WriteTextFileOut(AsPath(o.s[0]), o.s[1])); break;
    case 21: return ListInto(false, o);
    // n[0], n[1] and n[2] are element references to the texts array, the kinds array and the state
    // element, not values.
    case 22: StoreNumber(o, TokenizeScriptLine(o.s[0], o.n[0], o.n[1], o.n[2])); break;
    case 23: StoreNumber(o, StringArrayLengths(o.n[0], o.n[1])); break;
    case 24: return ListInto(true, o);
    case 25:
    case 26: {
        const bool bmp = code == 25;
        // S1 is passed as the starting name. A cancelled dialog returns no path and leaves the
        // target untouched, which is also what a refusal does for 25 and 26.
        if (std::optional<std::string> path = ChooseSaveFile(bmp ? "BMP File(*.bmp)" : "PNG File(*.png)",
                                                             bmp ? "*.bmp" : "*.png", o.s[0]))
            StoreText(o, *path);
        break;
    }
    case 27: g_AlwaysDraw = 1; break;
    case 28: g_AlwaysDraw = 0; break;
    case 29: StoreNumber(o, g_ReleaseData ? 1 : 0); break;
    case 32: SetScriptFolder(AsPath(o.s[0])); break;
    case 33: DeleteUserRegValueAndKey(AsPath(o.s[0]), o.s[1]); break;
    case 34: {
        // A drive root answers for its drive ("D:\games" for "D:\"). The game's own folders read
        // "\home\..." here: they answer for the file system that holds them, not for "\ho".
        const std::string path = AsPath(o.s[0]);
        // The free byte count is narrowed to int64_t for the number store.
        StoreNumber(o, static_cast<int64_t>(GetDiskFreeBytes(StartsWithDriveRoot(path) ? path.substr(0, kDriveRootBytes) : path)));
        break;
    }
    case 36: DeleteMachineRegValue(AsPath(o.s[0]), o.s[1]); break;
    case 37: DeleteMachineRegKey(AsPath(o.s[0])); break;
    case 38: StoreNumber(o, IsUserAdmin()); break;
    case 51: DeleteDebugLog(); break;
    case 52: AppendDebugLog(kDebugLogName, true, o.s[0]); break;
    case 80: g_GpuOffscreen = 1; break;
    case 81: g_GpuOffscreen = 0; break;
    case 100: ShowMainWindow(false); break;
    case 110: ShowMainWindow(true); break;
    case 120: OpenWebPage(o.s[0]); break;
    // 1001, 1002: the add-in library these called is not part of this program.
    case 10102:
        CreateInputEdit(o.s[0], static_cast<int32_t>(o.n[0]), static_cast<int32_t>(o.n[1]), static_cast<int32_t>(o.n[2]),
                        static_cast<int32_t>(o.n[3]));
        break;
    case 10103: CloseInputEdit(); break;
    case 10104: SetInputEditText(o.s[0]); break;
    case 10105: StoreText(o, GetInputEditText()); break;
    case 10201: {
        const int result = RunEditDialog(o.s[0]);
        // A negative result stores nothing and fails the command. A refusal of 10201 stores 0
        // instead.
        if (result < 0) return -1;
        StoreNumber(o, result);
        break;
    }
    case 10205: StoreText(o, LastEditDialogText()); break;
    case 20005: SetInputEditFocus(true); break;
    case 20006: SetInputEditFocus(false); break;
    case 20011: g_PauseWhileDragging = 1; break;
    case 20012: g_PauseWhileDragging = 0; break;
    case 20013: BeginScriptPause(); break;
    case 20014: EndScriptPause(); break;
    case 20021: StoreNumber(o, 0); break;
    // The folder dialog starts from S1 and shows S2. Its answer, possibly "", replaces the target
    // text.
    case 21000: StoreText(o, BrowseForFolder(AsPath(o.s[0]), o.s[1])); break;
    case 21031: StoreText(o, kWindowsFolder); break;
    default: break;
    }
    return 0;
}
}  // namespace

// Each reference splits into a variable (VarRefVariable) and a first element (VarRefElement). The
// state element is read as a flag (non-zero means inside a block comment). Token i goes to
// textsBase + i, and its kind goes to kindsBase + i only when the kinds array is numeric. The
// state is written back only when the tokenizer knows it.
int64_t TokenizeScriptLine(std::string_view text, int64_t textsRef, int64_t kindsRef, int64_t stateRef) {
    const uint32_t stateVar = VarRefVariable(stateRef);
    const int64_t stateElement = VarRefElement(stateRef);
    const TokenizedLine line = TokenizeScriptText(text, GetIntVarElement(stateVar, stateElement) != 0);

    const uint32_t textsVar = VarRefVariable(textsRef), kindsVar = VarRefVariable(kindsRef);
    const int64_t textsBase = VarRefElement(textsRef), kindsBase = VarRefElement(kindsRef);
    const int kindsType = VarTypeOf(kindsVar);
    const bool kindsUsable = kindsType == kVarInt || kindsType == kVarReal;
    // The report is made only when there are tokens to store and the type is not negative. An
    // empty line never reports.
    if (!kindsUsable && !line.tokens.empty() && kindsType >= 0) ShowScriptError(kErrWrongType, 1);
    for (size_t i = 0; i < line.tokens.size(); ++i) {
        SetStringVarElement(textsVar, textsBase + static_cast<int64_t>(i), line.tokens[i].text);
        if (kindsUsable) SetNumberVarElement(kindsVar, kindsBase + static_cast<int64_t>(i), line.tokens[i].kind);
    }
    if (line.stateKnown) SetNumberVarElement(stateVar, stateElement, line.inBlockComment ? 1 : 0);
    return static_cast<int64_t>(line.tokens.size());
}

// There is no fixed count. The loop stops at the first length of 0, and a null element counts as
// 0, so it ends at the array's end. For "ab", "c", "": it writes 2, 1, 0 and returns 2.
int64_t StringArrayLengths(int64_t stringsRef, int64_t lengthsRef) {
    const uint32_t stringsVar = VarRefVariable(stringsRef), lengthsVar = VarRefVariable(lengthsRef);
    const int64_t stringsBase = VarRefElement(stringsRef), lengthsBase = VarRefElement(lengthsRef);
    int64_t count = 0;
    for (int64_t i = 0;; ++i) {
        const std::string* s = GetStringVarElement(stringsVar, stringsBase + i);
        const int64_t length = s ? static_cast<int64_t>(s->size()) : 0;
        SetNumberVarElement(lengthsVar, lengthsBase + i, length);
        // The terminating 0 is written before returning, so the lengths array always ends with a 0
        // entry.
        if (length == 0) return count;
        ++count;
    }
}

// Returns -1 only when fetching the arguments fails, otherwise the sub-code's result. All operands
// are read once, before the length check and before the sub-code runs.
int CmdSystem() {
    if (FetchCommandArgs(kSlotSystem) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    const int64_t code = a.Value(kArgCode);
    const SystemOperands operands = ReadOperands(a);
    if (ReadsATextTooLong(code, operands)) {
        RefuseSubCode(code, operands);
        return 0;
    }
    return RunSubCode(code, operands);
}
