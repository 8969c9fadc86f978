/*
 * Runs a set of system commands: clipboard text, CSV reading and counting, message and input
 * dialogs, quitting, registry reads, runtime settings with play timers, and script list queries.
 * Each handler fetches its arguments into g_CommandArgs and writes results into variable elements
 * named by argument ids, read through TargetOf. A handler returns -1 when fetching fails, when a
 * file fails to load, or when the clipboard has no text. RegisterSystemCommands binds these
 * handlers, together with CmdSystem, to their slots.
 */
#include <optional>
#include <string>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/file_buffer.h"
#include "core/files/file_loader.h"
#include "core/system/csv_fields.h"
#include "core/system/engine_state.h"
#include "core/system/host_services.h"
#include "core/system/input_edit.h"
#include "core/system/registry_access.h"
#include "core/system/runtime_settings.h"
#include "core/system/script_files.h"
#include "core/system/system_switches.h"
#include "core/threads/engine_locks.h"
#include "core/windows/screen_window.h"
#include "media/emote/emote_characters.h"
#include "platform/clipboard/clipboard.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/system_commands.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"

namespace {
// The variable and element named by a result argument. When the argument is absent, they stay
// kNoVariable and 0.
struct Target {
    uint32_t var = kNoVariable;
    int64_t element = 0;
};

Target TargetOf(int id) {
    const ArgPosition* p = g_CommandArgs.Find(id);
    return p ? Target{p->variable, p->element} : Target{};
}

// Stores the zero of the variable's type.
void ClearTarget(const Target& t) {
    // Variables of other types are left unchanged.
    switch (VarTypeOf(t.var)) {
    case kVarInt: SetNumberVarElement(t.var, t.element, 0); break;
    case kVarReal: SetRealVarElement(t.var, t.element, 0.0); break;
    case kVarString: SetStringVarElement(t.var, t.element, ""); break;
    default: break;
    }
}

// A file name as the CSV commands load it: lower-cased, "\" separators.
std::string CsvFileName(std::string_view name) { return AsciiLowerSjis(GamePathSeparators(name)); }

// Returns nullopt when the load fails. Otherwise the file's bytes are copied into the string
// without decoding.
std::optional<std::string> LoadText(std::string_view name) {
    FileBuffer buffer;
    if (LoadFile(buffer, CsvFileName(name), 1, 1) != 0) return std::nullopt;
    const std::span<const uint8_t> bytes = buffer.bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

uint32_t MessageBoxFlags(const CommandArgSlots& a) {
    uint32_t flags = kMbOk;
    // Later ids override earlier ones. With both 13 and 15 present, the box gets Yes, No and
    // Cancel.
    if (a.Present(13)) flags = kMbOkCancel;
    if (a.Present(14)) flags = kMbYesNo;
    if (a.Present(15)) flags = kMbYesNoCancel;
    // Id 18 picks default button 2 or 3, and id 19 picks icons 1-4. Any other value adds no flag.
    switch (a.Value(18)) {
    case 2: flags |= kMbDefButton2; break;
    case 3: flags |= kMbDefButton3; break;
    default: break;
    }
    switch (a.Value(19)) {
    case 1: flags |= kMbIconInformation; break;
    case 2: flags |= kMbIconQuestion; break;
    case 3: flags |= kMbIconWarning; break;
    case 4: flags |= kMbIconError; break;
    default: break;
    }
    return flags;
}

// OK 1 and Cancel 2; Yes 1, No 2 and Cancel 3.
int64_t AnswerCode(uint32_t flags, int answer) {
    // For example, a Yes/No box answered No gives 2, and an answer the kind does not expect gives
    // 0.
    const uint32_t kind = flags & kMbTypeMask;
    if (kind == kMbOk || kind == kMbOkCancel) return answer == kIdOk ? 1 : answer == kIdCancel ? 2 : 0;
    return answer == kIdYes ? 1 : answer == kIdNo ? 2 : answer == kIdCancel ? 3 : 0;
}

void SetPlayTimer(int index, uint8_t request) {
    EngineLockGuard lock(kGlobalLock);  // the timers' readers hold it
    PlayTimer& t = g_PlayTimers[static_cast<size_t>(index)];
    const uint32_t now = TimeMs();
    // Request 0 stops a running timer and 1 restarts a stopped one. Any other request, or a state
    // already reached, changes nothing.
    if (request == 0 && t.running) {
        t.running = 0;
        t.stopStamp = now;
    } else if (request == 1 && !t.running) {
        t.running = 1;
        // The paused time is added to base. A stop at 10000 ms and a restart at 12500 ms add 2500.
        // Unsigned subtraction keeps this right across a wrap of the clock.
        t.base += now - t.stopStamp;
        t.stopStamp = 0;
    }
}
}  // namespace

int CmdClipboardSetText() {
    if (FetchCommandArgs(kSlotClipboardSet) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    // Both the gate id 0 and the text in id 1 are needed.
    if (a.Present(0) && a.Present(1)) SetClipboardTextSjis(a.Text(1));
    return 0;
}

int CmdClipboardGetText() {
    if (FetchCommandArgs(kSlotClipboardGet) != 0) return -1;
    if (!g_CommandArgs.Present(0)) return 0;
    const Target target = TargetOf(1);
    std::optional<std::string> text = GetClipboardTextSjis();
    if (!text) return -1;  // no text: the task goes on at the next frame
    // The clipboard text passes through ClipboardTextForScript before it is stored.
    SetStringVarElement(target.var, target.element, ClipboardTextForScript(*text));
    return 0;
}

int CmdReadCsvToStringArray() {
    if (FetchCommandArgs(kSlotCsvRead) != 0) return -1;
    const Target target = TargetOf(1);
    std::optional<std::string> file = LoadText(g_CommandArgs.Text(0));
    if (!file) return -1;
    VarShape shape;
    // Fields are stored from element 0 on, whatever element id 1 names. They stop at the array's
    // size, so ten fields into four elements store four. An unknown shape stores none.
    const uint64_t room = VarShapeOf(target.var, shape) ? shape.elementCount : 0;
    const std::vector<std::string> fields = ReadCsvFields(*file);
    for (size_t i = 0; i < fields.size() && i < room; ++i)
        if (SetStringVarElement(target.var, static_cast<int64_t>(i), fields[i]) != 0 && VarTypeOf(target.var) != kVarString)
            break;  // refused (reported): the others would be too
    return 0;
}

int CmdCountCsvFields() {
    if (FetchCommandArgs(kSlotCsvCount) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    if (!a.Present(1)) return 0;
    const Target target = TargetOf(2);
    std::optional<std::string> file = LoadText(a.Text(0));
    if (!file) return -1;
    SetNumberVarElement(target.var, target.element, CountCsvFields(*file));
    return 0;
}

int CmdMessageBox() {
    if (FetchCommandArgs(kSlotMessageBox) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    // Id 20 turns the whole command into a no-op.
    if (a.Present(20)) return 0;
    const std::string caption(a.Text(0)), text(a.Text(1));
    if (a.Present(16)) {
        // With id 16 present, an input dialog replaces the message box. Id 9 and id 17 are passed
        // to it, id 11 always receives 1, and id 10 receives the entered text.
        const std::string entered = RunInputDialog(caption, text, a.Text(9), a.Value(17));
        if (a.Present(11)) {
            const Target number = TargetOf(11);
            SetNumberVarElement(number.var, number.element, 1);
        }
        if (a.Present(10)) {
            const Target string = TargetOf(10);
            SetStringVarElement(string.var, string.element, entered);
        }
        return 0;
    }
    const uint32_t flags = MessageBoxFlags(a);
    const int answer = ScriptMessageBox(caption, text, flags);
    if (a.Present(11)) {
        const Target number = TargetOf(11);
        SetNumberVarElement(number.var, number.element, AnswerCode(flags, answer));
    }
    return 0;
}

int CmdEnd() {
    if (FetchCommandArgs(kSlotEnd) != 0) return -1;
    // Only the low byte decides, so 256 asks for no restart. Without id 0 the restart request is
    // left as it was.
    if (g_CommandArgs.Present(0)) g_RestartRequest = (g_CommandArgs.Value(0) & 0xFF) != 0;
    g_QuitFlag.store(1);
    return 0;
}

int CmdRegistryRead() {
    if (FetchCommandArgs(kSlotRegistryRead) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    std::optional<RegistryKeyPath> key = SplitRegistryPath(GamePathSeparators(a.Text(0)));
    // An unreadable key path, or no target in id 2, stores nothing.
    if (!key || !a.Present(2)) return 0;
    const Target target = TargetOf(2);
    std::optional<std::string> value = ReadRegistryValue(key->root, key->subKey, a.Text(1));
    // A missing value stores the zero of the target's type. A found value is stored only into a
    // string variable.
    if (!value) ClearTarget(target);
    else if (VarTypeOf(target.var) == kVarString) SetStringVarElement(target.var, target.element, *value);
    return 0;
}

int CmdRuntimeSettings() {
    if (FetchCommandArgs(kSlotRuntimeSettings) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    if (a.Present(0)) g_ScreenSaverBlock = static_cast<uint8_t>(a.Value(0));
    // Id 1 is applied only while the first screen window exists and is active.
    if (a.Present(1) && g_ScreenWindows[0] && g_ScreenWindows[0]->active)
        g_RunWhenInactive = static_cast<uint8_t>(a.Value(1));
    // Both sizes must lie in 1..INT32_MAX, or the logical size is left unchanged.
    if (a.Present(2) && a.Present(3) && a.Value(2) > 0 && a.Value(3) > 0 && a.Value(2) <= INT32_MAX && a.Value(3) <= INT32_MAX)
        SetMainLogicalSize(static_cast<int32_t>(a.Value(2)), static_cast<int32_t>(a.Value(3)));
    // Argument ids from 4 onward each drive one play timer, in order.
    for (int i = 0; i < kPlayTimers; ++i)
        if (a.Present(4 + i)) SetPlayTimer(i, static_cast<uint8_t>(a.Value(4 + i)));
    return 0;
}

int CmdScriptListInfo() {
    if (FetchCommandArgs(kSlotScriptListInfo) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    const Target target = TargetOf(5);
    // Id 4 is a 1-based list index, so index 1 reads names[0]. The first present of ids 1, 2, 0
    // and 3 chooses what is stored, and none of them stores 0.
    const int64_t index = a.Value(4);
    const bool inList = index >= 1 && static_cast<uint64_t>(index) <= g_ScriptList.Count();
    if (a.Present(1)) {
        SetNumberVarElement(target.var, target.element, static_cast<int64_t>(g_ScriptList.Count()));
    } else if (a.Present(2)) {
        // values has its own bounds check, since its size is checked apart from Count().
        const bool hasValue = index >= 1 && static_cast<uint64_t>(index) <= g_ScriptList.values.size();
        SetNumberVarElement(target.var, target.element, hasValue ? g_ScriptList.values[static_cast<size_t>(index - 1)] : 0);
    } else if (a.Present(0)) {
        SetStringVarElement(target.var, target.element, inList ? g_ScriptList.names[static_cast<size_t>(index - 1)] : "");
    } else if (a.Present(3)) {
        SetNumberVarElement(target.var, target.element, g_EmoteAvailable != 0 ? 1 : 0);
    } else {
        SetNumberVarElement(target.var, target.element, 0);
    }
    return 0;
}

void ResetSystemCommandState() {
    ResetSystemSwitches();
    ResetHostServices();
    ResetInputEdit();
}

// Binds each handler to its command slot; CmdSystem comes from system_commands.
void RegisterSystemCommands() {
    RegisterCommandHandler(kSlotClipboardSet, CmdClipboardSetText);
    RegisterCommandHandler(kSlotClipboardGet, CmdClipboardGetText);
    RegisterCommandHandler(kSlotCsvRead, CmdReadCsvToStringArray);
    RegisterCommandHandler(kSlotCsvCount, CmdCountCsvFields);
    RegisterCommandHandler(kSlotMessageBox, CmdMessageBox);
    RegisterCommandHandler(kSlotEnd, CmdEnd);
    RegisterCommandHandler(kSlotRegistryRead, CmdRegistryRead);
    RegisterCommandHandler(kSlotRuntimeSettings, CmdRuntimeSettings);
    RegisterCommandHandler(kSlotScriptListInfo, CmdScriptListInfo);
    RegisterCommandHandler(kSlotSystem, CmdSystem);
}
