/*
 * Reads and writes the engine's reserved variables, each addressed by a number n and a subscript
 * j. The integer, real and string readers switch on n. The integer reader then decodes the ranges
 * of input numbers: mouse coordinates, hold and press counters, and key-slot lookups. Numbers with
 * no value read as 0, 0.0 or an empty string. Strings are cut at a character boundary to
 * kReservedTextMaxBytes. Writes accept only the listed numbers: unknown integer and string numbers
 * report 101150, while unknown reals are ignored. g_Host, filled by SetReservedValueHost, supplies
 * sound mode, GPU state and message access, and each of its callbacks is checked before use.
 */
#include "script/reserved_variables.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/base/lead_byte.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/system/settings.h"
#include "core/threads/frame_state.h"
#include "core/windows/dropped_files.h"
#include "core/windows/input.h"
#include "core/windows/screen_window.h"
#include "platform/clock/clock.h"
#include "platform/files/host_path.h"
#include "script/save/save_commands.h"
#include "platform/text/cp932.h"
#include "script/command_table.h"
#include "script/expression_evaluator.h"
#include "script/script_data.h"
#include "script/script_task.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"

namespace {
constexpr ErrorCode kErrSubscriptRange = 107010;
constexpr ErrorCode kErrNotWritable = 101150;
constexpr ErrorCode kErrReferenceType = 108230;
constexpr double kPi = 3.141592653589793;
// Number 0 uses subscripts 0..7 for the current local time's fields and 8..15 for the same fields
// of g_StartLocalTime.
constexpr int kDateFields = 8;
constexpr int kKeyTableEntries = 129;  // key numbers 0 to 128 name input slots

// Empty until SetReservedValueHost copies the host in; readers fall back to defaults for any
// callback that is not set.
ReservedValueHost g_Host;

// --- references ---

struct RefTarget {
    // var and element are decoded even when the reference is invalid, so ReadRef records them
    // either way.
    uint32_t var = 0;
    int64_t element = 0;
    const ScriptVariable* record = nullptr;  // null when the reference names nothing readable
};

// The element a VarElementRef names: valid when its variable has a record and a type and the element
// lies below that variable's element count.
RefTarget ResolveRef(int64_t ref) {
    RefTarget t;
    t.var = VarRefVariable(ref);
    t.element = VarRefElement(ref);
    const ScriptVariable* v = FindVariable(t.var);
    // The unsigned cast makes a negative element fail the bound too.
    if (v && v->type != kVarUndefined && static_cast<uint64_t>(t.element) < v->elementCount) t.record = v;
    return t;
}

// Reading 50, 51 or 52 leaves r as the evaluator's last reference, so a result argument written as
// such an element stores into the element r names.
RefTarget ReadRef(int64_t ref) {
    const RefTarget t = ResolveRef(ref);
    g_ExprLastRef.variable = t.var;
    g_ExprLastRef.element = t.element;
    return t;
}

// --- the running task's frames ---

const CallFrame* CurrentFrame() {
    const ScriptTask* task = g_CurrentTask;
    if (!task) return nullptr;
    // The frame at callDepth is the innermost call's frame; callers still treat a null result as
    // "no frame".
    return task->frames[task->callDepth].get();
}

CallFrame* CurrentFrameForWrite() {
    ScriptTask* task = g_CurrentTask;
    return task ? task->frames[task->callDepth].get() : nullptr;
}

// Index j (1-based) of a frame's values of one kind: inside 1..min(count, 16).
inline bool FrameIndex(int64_t j, uint8_t count, size_t& i) {
    // Example: with a count of 20 the limit is 16, so j = 17 is rejected, as is j = 0 for any
    // count.
    if (j < 1 || j > std::min<int64_t>(count, kFrameValues)) return false;
    i = static_cast<size_t>(j - 1);
    return true;
}

// A presence flag (1-based j) of any of the three kinds.
inline int64_t Given(const std::array<uint8_t, kFrameValues>& flags, int64_t j) {
    // Only the flag array is consulted, not the count, so any j in 1..16 can report a flag.
    return j >= 1 && j <= kFrameValues && flags[static_cast<size_t>(j - 1)] != 0 ? 1 : 0;
}

int64_t FrameInt(const FrameValues& f, int64_t j) {
    size_t i;
    return FrameIndex(j, f.intCount, i) ? f.ints[i] : 0;
}
double FrameReal(const FrameValues& f, int64_t j) {
    size_t i;
    return FrameIndex(j, f.realCount, i) ? f.reals[i] : 0.0;
}
std::string FrameString(const FrameValues& f, int64_t j) {
    size_t i;
    return FrameIndex(j, f.stringCount, i) ? f.strings[i] : std::string();
}
int64_t AnyGiven(const FrameValues& f, int64_t j) {
    // Each term is 0 or 1, so the OR is 1 when slot j was given in any of the three kinds.
    return Given(f.intGiven, j) | Given(f.realGiven, j) | Given(f.stringGiven, j);
}

inline bool RegisterIndex(int64_t j, size_t& i) {
    if (j < 1 || j > kTaskRegisters) return false;
    i = static_cast<size_t>(j - 1);
    return true;
}

// --- input ---

inline int KeySlot(int keyNumber) {
    // Maps key numbers 0..128 to input slots through the command table's key codes; any other
    // number gives -1.
    return keyNumber >= 0 && keyNumber < kKeyTableEntries ? g_CommandTable.keyCodes[static_cast<size_t>(keyNumber)] : -1;
}
// Joystick j's input i; -1 when j names no joystick.
inline int JoystickSlot(int64_t j, int input) {
    return j >= 0 && j < kMaxJoysticks ? JoystickKey(static_cast<int>(j), input) : -1;
}
// A button of the reserved numbers that list all 32 buttons of every joystick: j = 32 p + b.
inline int JoystickButtonSlot(int64_t j) {
    if (j < 0 || j >= static_cast<int64_t>(kMaxJoysticks) * kJoystickButtonCount) return -1;
    // Buttons start at input 4, after the four inputs that JoystickSlot reaches. Example with 32
    // buttons: j = 70 gives joystick 2, button 6, which is input 10.
    return JoystickKey(static_cast<int>(j / kJoystickButtonCount), 4 + static_cast<int>(j % kJoystickButtonCount));
}

// The input slot a hold or press number names, or -1.
int HoldSlot(uint32_t n, int64_t j) {
    // 144 takes j itself as the slot (1 up to kInputKeyCount - 1), 147..275 cover key numbers
    // 0..128, 276..279 are joystick j's inputs 0..3, and 280 is a button.
    if (n == 144) return j >= 1 && j < kInputKeyCount ? static_cast<int>(j) : -1;
    if (n >= 147 && n <= 275) return KeySlot(static_cast<int>(n - 147));
    if (n >= 276 && n <= 279) return JoystickSlot(j, static_cast<int>(n - 276));
    if (n == 280) return JoystickButtonSlot(j);
    return -1;
}
int PressSlot(uint32_t n, int64_t j) {
    // 281..408 cover key numbers 0..127 only; key number 128's press counter is reached only by
    // writing 409.
    if (n >= 281 && n <= 408) return KeySlot(static_cast<int>(n - 281));
    if (n >= 410 && n <= 413) return JoystickSlot(j, static_cast<int>(n - 410));
    if (n == 414) return JoystickButtonSlot(j);
    return -1;
}

int64_t MouseCoordinate(uint32_t n) {
    // 133 and 134 are window 0's x, 135..137 windows 1..3; 138 and 139 window 0's y, 140..142 the others.
    if (n >= 133 && n <= 137) return GetWindowMouse(n <= 134 ? 0 : static_cast<int>(n - 134)).x;
    // Example: n = 141 is not above 139 by zero, so it reads window 2's y.
    return GetWindowMouse(n <= 139 ? 0 : static_cast<int>(n - 139)).y;
}

int64_t DateField(const LocalTime& t, int field) {
    switch (field) {
    case 0: return t.year;
    case 1: return t.month;
    case 2: return t.day;
    case 3: return t.weekday;
    case 4: return t.hour;
    case 5: return t.minute;
    case 6: return t.second;
    // Field 7, and anything else, is the millisecond.
    default: return t.millisecond;
    }
}

int64_t InnermostLoopCounter() {
    const ScriptTask* task = g_CurrentTask;
    // With no open loop the counter reads 0; otherwise the innermost loop is the last entry in
    // loops.
    if (!task || task->loopDepth == 0) return 0;
    return task->loops[task->loopDepth - 1].counter;
}

int ReportNotWritable() {
    ShowScriptError(kErrNotWritable, 1);
    return -1;
}
int ReportReferenceType() {
    ShowScriptError(kErrReferenceType, 1);
    return -1;
}

std::string CutText(std::string text) {
    // Cutting at a character boundary keeps a double-byte character from being split in half.
    if (text.size() > kReservedTextMaxBytes) text.resize(CutAtCharBoundary(text, kReservedTextMaxBytes));
    return text;
}

std::string DroppedName(int64_t j) {
    std::optional<std::string> name = DroppedFileName(j);
    if (name) return std::move(*name);
    // An index outside the dropped list reports 107010 and fails the expression being evaluated,
    // so its value is discarded.
    ShowScriptError(kErrSubscriptRange, 1);
    FailRunningExpression();
    return {};
}

bool ReplaceTreePath(std::string& path, std::string_view text) {
    if (text.size() > kTreePathMaxBytes) return false;  // refused, not cut: a cut path names another node
    path.assign(text);
    return true;
}
}  // namespace

void SetReservedValueHost(const ReservedValueHost& host) { g_Host = host; }
const ReservedValueHost& GetReservedValueHost() { return g_Host; }

int64_t ReadReservedInt(uint32_t n, int64_t j) {
    switch (n) {
    case 0:
        // Example: j = 12 reads field 4, the hour, of the start time; j outside 0..15 reads 0.
        if (j < 0 || j >= 2 * kDateFields) return 0;
        return DateField(j < kDateFields ? GetLocalTime() : g_StartLocalTime, static_cast<int>(j % kDateFields));
    case 1:
        // j = 0 reads the millisecond clock, and j = 1..kPlayTimers reads play timer j - 1.
        if (j == 0) return TimeMs();
        return j >= 1 && j <= kPlayTimers ? PlayTimerValue(static_cast<int>(j - 1)) : 0;
    case 2: return g_SystemInfo.osCode;
    case 3: return g_SystemInfo.directXVersion;
    // The host callback, when set, takes precedence over the configuration; any positive mode
    // reads as 1.
    case 4: return (g_Host.soundMode ? g_Host.soundMode() : g_GameConfig.soundMode) > 0 ? 1 : 0;
    case 5: return static_cast<int64_t>(ReadMemoryStatus().totalBytes);
    case 6: return ReadMemoryStatus().loadPercent;
    case 7: return static_cast<int64_t>(ReadMemoryStatus().availableBytes);
    case 9: return g_SystemInfo.folderNotWritable ? 1 : 0;
    case 11: return g_GameConfig.debugMode;
    case 13: return g_CommandLine.count;
    case 15: return DroppedFileCount();
    case 48: return InnermostLoopCounter();
    case 49: return 999;
    case 50: {
        const RefTarget t = ReadRef(j);
        // Only user variables (kFirstUserVariable and above) can be read through a reference;
        // reserved ones and invalid references read 0.
        if (!t.record || t.var < kFirstUserVariable) return 0;
        return GetIntVarElement(t.var, t.element);
    }
    case 53: {
        const CallFrame* f = CurrentFrame();
        return f ? FrameInt(f->received, j) : 0;
    }
    // 56 reports a received value of any kind, and 57, 58 and 59 report only integer, real and
    // string; 63..66 do the same for results.
    case 56: case 57: case 58: case 59: {
        const CallFrame* f = CurrentFrame();
        if (!f) return 0;
        const FrameValues& v = f->received;
        return n == 56 ? AnyGiven(v, j) : Given(n == 57 ? v.intGiven : n == 58 ? v.realGiven : v.stringGiven, j);
    }
    case 60: {
        const CallFrame* f = CurrentFrame();
        return f ? FrameInt(f->results, j) : 0;
    }
    case 63: case 64: case 65: case 66: {
        const CallFrame* f = CurrentFrame();
        if (!f) return 0;
        const FrameValues& v = f->results;
        return n == 63 ? AnyGiven(v, j) : Given(n == 64 ? v.intGiven : n == 65 ? v.realGiven : v.stringGiven, j);
    }
    case 67: {
        size_t i;
        return g_CurrentTask && RegisterIndex(j, i) ? g_CurrentTask->intRegisters[i] : 0;
    }
    case 70: {
        const RefTarget t = ResolveRef(j);
        // Gives the referenced variable's type, or 0 for an invalid reference or a reserved
        // variable.
        return t.record && t.var >= kFirstUserVariable ? t.record->type : 0;
    }
    case 108: return 555;
    case 109: return static_cast<int64_t>(g_FramePacing.frameCounter);
    case 110: return static_cast<int64_t>(g_TaskPassCounter);
    case 111: return PlayTimerValue(0);
    case 112: return static_cast<int64_t>(g_SaveLocation);
    case 113: return g_Host.gpuEnabled && g_Host.gpuEnabled() ? 1 : 0;
    case 114: return g_SystemInfo.desktopBits;
    case 115: return g_SystemInfo.desktopWidth;
    case 116: return g_SystemInfo.desktopHeight;
    case 117: return g_WindowEvents.maximizeRequest;
    case 118: return g_WindowEvents.minimizeRequest;
    case 119: return g_WindowEvents.closeRequest;
    case 120: return g_WindowEvents.captionDoubleClick;
    case 121: return g_EngineSettings.scriptValue;
    case 124: return g_ScriptDataValue;
    case 126: return g_TaskTree.root ? g_TaskTree.root->childCount : 0;
    case 132: return static_cast<int64_t>(g_WindowEvents.lastMenuCommand);
    case 145: return g_WindowEvents.lastKeyCode;
    case 146: return g_WindowEvents.mouseButtonCode;
    default: break;
    }
    // The numbers below are decoded by range only after the switch has handled every fixed number.
    if (n >= 133 && n <= 142) return MouseCoordinate(n);
    if (const int slot = HoldSlot(n, j); slot >= 0) return GetKeyHoldCounter(slot);
    if (const int slot = PressSlot(n, j); slot >= 0) return static_cast<int64_t>(GetKeyPressCounter(slot));
    // 415..542 give the input slot that key number n - 415 is mapped to, rather than a counter.
    if (n >= 415 && n <= 542) return KeySlot(static_cast<int>(n - 415));
    // A slot of -1 for a number that names no joystick reads as 0.
    if (n >= 543 && n <= 546) return std::max(JoystickSlot(j, static_cast<int>(n - 543)), 0);
    if (n == 547) return std::max(JoystickButtonSlot(j), 0);
    return 0;  // 8, 143, 409 and numbers without a value
}

double ReadReservedReal(uint32_t n, int64_t j) {
    switch (n) {
    // Only 10, 51, 54, 61 and 68 have real values.
    case 10: return kPi;
    case 51: {
        const RefTarget t = ReadRef(j);
        if (!t.record || t.var < kFirstUserVariable) return 0.0;
        return GetRealVarElement(t.var, t.element);
    }
    case 54: {
        const CallFrame* f = CurrentFrame();
        return f ? FrameReal(f->received, j) : 0.0;
    }
    case 61: {
        const CallFrame* f = CurrentFrame();
        return f ? FrameReal(f->results, j) : 0.0;
    }
    case 68: {
        size_t i;
        return g_CurrentTask && RegisterIndex(j, i) ? g_CurrentTask->realRegisters[i] : 0.0;
    }
    default: return 0.0;
    }
}

std::string ReadReservedString(uint32_t n, int64_t j) {
    switch (n) {
    case 12:
        // A j outside 0..kCommandLineSlots - 1 reads empty.
        return j >= 0 && j < kCommandLineSlots ? CutText(g_CommandLine.slots[static_cast<size_t>(j)]) : std::string();
    case 14: return CutText(DroppedName(j));
    case 52: {
        const RefTarget t = ReadRef(j);
        // Unlike 50 and 51, this reads reserved string variables too, as long as the reference is
        // valid and the type is string.
        if (!t.record || t.record->type != kVarString) return {};
        // A reserved string variable named by the reference is read fresh.
        const std::string* s = GetStringVarElement(t.var, t.element);
        return s ? CutText(*s) : std::string();
    }
    case 55: {
        const CallFrame* f = CurrentFrame();
        return f ? CutText(FrameString(f->received, j)) : std::string();
    }
    case 62: {
        const CallFrame* f = CurrentFrame();
        return f ? CutText(FrameString(f->results, j)) : std::string();
    }
    case 69: {
        size_t i;
        return g_CurrentTask && RegisterIndex(j, i) ? CutText(g_CurrentTask->stringRegisters[i]) : std::string();
    }
    case 103: return CutText(g_ProgramPaths.programFolder);
    // 104..107 give host folders as game paths; only the save folder (105) ends with a separator.
    case 104: return CutText(ScriptFolderText(g_ProgramFolder, false));
    case 105: return CutText(ScriptFolderText(SaveFolderHostPath(), true));
    case 106: return CutText(ScriptFolderText(g_ProgramPaths.appDataFolder, false));
    case 107: return CutText(ScriptFolderText(g_ProgramPaths.documentsFolder, false));
    case 122: return g_Host.messageText ? CutText(g_Host.messageText()) : std::string();
    case 123: return g_Host.messageCodes ? CutText(g_Host.messageCodes()) : std::string();
    case 125: return g_CurrentTaskNode ? CutText(g_CurrentTaskNode->name) : std::string();
    case 127: {
        // The low byte of j becomes a one-character string, for example j = 321 (0x141) gives "A"
        // (0x41). A low byte of 0 gives the empty string.
        const char c = static_cast<char>(j & 0xFF);
        return c ? std::string(1, c) : std::string();
    }
    case 128: return CutText(g_LayerTree.currentPath);
    case 129: return CutText(g_SoundTree.currentPath);
    case 130: return CutText(g_TaskTree.currentPath);
    case 131: return CutText(g_MenuTree.currentPath);
    default: return {};
    }
}

int WriteReservedInt(uint32_t n, int64_t j, uint8_t op, int64_t value) {
    switch (n) {
    case 15: {
        // A script may forget dropped files but never claim names the list does not hold.
        const int32_t current = DroppedFileCount();
        // The value is truncated to 32 bits and then clamped to 0..current. For example, with 3
        // files, writing 5 keeps 3, writing -1 gives 0 and writing 2 gives 2.
        SetDroppedFileCount(std::clamp(static_cast<int32_t>(value), int32_t{0}, std::max(current, int32_t{0})));
        return 0;
    }
    case 50: {
        const RefTarget t = ResolveRef(j);
        const ScriptVariable* v = FindVariable(t.var);
        // Only the target's type is checked here; the operator is applied by ApplyIntOpToElement,
        // so compound assignments act on the referenced element.
        if (!v || v->type != kVarInt) return ReportReferenceType();
        ApplyIntOpToElement(op, t.var, t.element, value);
        return 0;
    }
    case 53: {
        CallFrame* f = CurrentFrameForWrite();
        size_t i;
        // A j outside the frame's received integer count is ignored silently, and the write still
        // succeeds.
        if (f && FrameIndex(j, f->received.intCount, i))
            f->received.ints[i] = ApplyIntElementOp(op, f->received.ints[i], value);
        return 0;
    }
    // These fields are narrower than the value and keep only its low bits; for example, writing
    // 257 to a uint8_t field stores 1.
    case 117: g_WindowEvents.maximizeRequest = static_cast<uint8_t>(value); return 0;
    case 118: g_WindowEvents.minimizeRequest = static_cast<uint8_t>(value); return 0;
    case 119: g_WindowEvents.closeRequest = static_cast<uint8_t>(value); return 0;
    case 120: g_WindowEvents.captionDoubleClick = static_cast<uint8_t>(value); return 0;
    case 132: g_WindowEvents.lastMenuCommand = static_cast<uint64_t>(value); return 0;
    case 145: g_WindowEvents.lastKeyCode = static_cast<int32_t>(value); return 0;
    case 146: g_WindowEvents.mouseButtonCode = static_cast<int32_t>(value); return 0;
    case 409: {
        const int slot = KeySlot(kKeyTableEntries - 1);
        SetKeyPressCounter(slot, static_cast<uint64_t>(value));
        return 0;
    }
    default: break;
    }
    // These ranges mirror HoldSlot; a number or subscript that resolves to no slot is ignored but
    // still counts as written.
    if (n == 144 || (n >= 147 && n <= 280)) {
        // 144[0] names no input: nothing happens.
        if (const int slot = HoldSlot(n, j); slot >= 0) WriteKeyHoldCounter(slot, value);
        return 0;
    }
    if ((n >= 281 && n <= 408) || (n >= 410 && n <= 414)) {
        if (const int slot = PressSlot(n, j); slot >= 0) SetKeyPressCounter(slot, static_cast<uint64_t>(value));
        return 0;
    }
    return ReportNotWritable();
}

int WriteReservedReal(uint32_t n, int64_t j, uint8_t op, double value) {
    switch (n) {
    case 51: {
        const RefTarget t = ResolveRef(j);
        const ScriptVariable* v = FindVariable(t.var);
        if (!v || v->type != kVarReal) return ReportReferenceType();
        SetRealVarElement(t.var, t.element, value);
        return 0;
    }
    case 54: {
        CallFrame* f = CurrentFrameForWrite();
        size_t i;
        // Frame reals take only operators up to kOpDiv; other operators, or a j out of range,
        // leave the value unchanged.
        if (f && op <= kOpDiv && FrameIndex(j, f->received.realCount, i))
            f->received.reals[i] = ApplyRealElementOp(op, f->received.reals[i], value);
        return 0;
    }
    default: return 0;  // other real numbers take an assignment silently
    }
}

int WriteReservedString(uint32_t n, int64_t j, uint8_t, std::string_view text) {
    switch (n) {
    case 52: {
        const RefTarget t = ResolveRef(j);
        const ScriptVariable* v = FindVariable(t.var);
        if (!v || v->type != kVarString) return ReportReferenceType();
        SetStringVarElement(t.var, t.element, text);
        return 0;
    }
    case 122:
        // Text longer than kMessageTextMaxBytes, or a missing host callback, leaves the message
        // unchanged without an error.
        if (g_Host.replaceMessageText && text.size() <= kMessageTextMaxBytes) g_Host.replaceMessageText(text);
        return 0;
    case 123:
        if (g_Host.replaceMessageCodes && text.size() <= kMessageTextMaxBytes) g_Host.replaceMessageCodes(text);
        return 0;
    // Only the layer and menu paths are writable; 129 and 130 fall through to 101150. An over-long
    // path is left unchanged with no report.
    case 128: ReplaceTreePath(g_LayerTree.currentPath, text); return 0;
    case 131: ReplaceTreePath(g_MenuTree.currentPath, text); return 0;
    default: return ReportNotWritable();
    }
}

// Each "Key: value" line is read as KiB and scaled by 1024, so "MemTotal: 16384 kB" gives 16777216
// bytes. Lines without a colon or a leading number are skipped.
bool ParseMemInfo(std::string_view text, MemoryStatus& out) {
    std::optional<uint64_t> total, available, free;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        // For a value that is all spaces, find_first_not_of gives npos, and the min clamps the
        // removal to the whole rest.
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        uint64_t kib = 0;
        const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
        if (r.ec != std::errc()) continue;
        const uint64_t bytes = kib * 1024;
        if (key == "MemTotal") total = bytes;
        else if (key == "MemAvailable") available = bytes;
        else if (key == "MemFree") free = bytes;
    }
    // Systems without MemAvailable fall back to MemFree.
    if (!available) available = free;
    // When total or available is missing, the result is false and out keeps the values it had.
    if (!total || !available) return false;
    out.totalBytes = *total;
    // Available is capped at total, so the load cannot go negative; for example, total 1000 and
    // available 250 give a load of 75.
    out.availableBytes = std::min(*available, *total);
    out.loadPercent = out.totalBytes ? static_cast<uint32_t>((out.totalBytes - out.availableBytes) * 100 / out.totalBytes) : 0;
    return true;
}

MemoryStatus ReadMemoryStatus() {
    MemoryStatus status;
    std::ifstream in("/proc/meminfo");
    // Without /proc/meminfo, and likewise when parsing fails, the default MemoryStatus is
    // returned.
    if (!in) return status;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ParseMemInfo(text, status);
    return status;
}

std::string ScriptFolderText(std::string_view hostPath, bool trailingSeparator) {
    // Trailing separators are stripped on the host text: in Shift-JIS a "\" may be a character's
    // second byte.
    while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.remove_suffix(1);
    std::string s = GamePathOfHostPath(hostPath);
    if (trailingSeparator) CloseWithSeparator(s);
    return s;
}
