// The system command (slot 116) and the utility commands (slots 5, 6, 7, 8, 10, 13, 78, 93, 94):
// the script side of the operating-system services in core/system. The handlers here fetch the
// arguments and move values between script variables and those services.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kSlotClipboardSet = 5;
constexpr int kSlotClipboardGet = 6;
constexpr int kSlotCsvRead = 7;
constexpr int kSlotCsvCount = 8;
constexpr int kSlotMessageBox = 10;
constexpr int kSlotEnd = 13;
constexpr int kSlotRegistryRead = 78;
constexpr int kSlotRuntimeSettings = 93;
constexpr int kSlotScriptListInfo = 94;
constexpr int kSlotSystem = 116;

int CmdSystem();
int CmdClipboardSetText();
int CmdClipboardGetText();
int CmdReadCsvToStringArray();
int CmdCountCsvFields();
int CmdMessageBox();
int CmdEnd();
int CmdRegistryRead();
int CmdRuntimeSettings();
int CmdScriptListInfo();

// Registers every handler above.
void RegisterSystemCommands();
// What a new run starts from: the switches, the edit box, the dialog text and the log budget.
void ResetSystemCommandState();

// Sub-code 22: tokenizes text into the string array at textsRef and the kind array at kindsRef
// (element references: variable x 2^32 + first element), reading and writing the block-comment
// state at stateRef. Returns the token count. A kinds array that is neither integer nor real is
// refused with 101140 (fatal); elements outside an array are skipped.
int64_t TokenizeScriptLine(std::string_view text, int64_t textsRef, int64_t kindsRef, int64_t stateRef);
// Sub-code 23: the byte lengths of the strings from stringsRef on into the integers from lengthsRef
// on, up to and including the first 0 (an element outside the array counts as empty). Returns the
// number of non-empty strings.
int64_t StringArrayLengths(int64_t stringsRef, int64_t lengthsRef);

// The string operands' buffer: 1023 bytes of text and a NUL. A sub-code that reads a longer text
// does nothing and answers as when it fails (a cut path would name another file).
constexpr size_t kSystemTextBytes = 1023;
