// Reserved variables: numbers 0 to 999. Their records come from qkv.qkn like any other (type, shape,
// element count), but their values are supplied by the engine whenever a script reads them, and a
// few accept assignments that change engine state.
//
// Readers are chosen by the variable's type; numbers without a case read as 0, 0.0 or "". The element
// index j is tested against the variable's own element count before a reader runs (script_variable.h),
// except for the reference-based numbers 50, 51, 52 and 70, whose index is a VarElementRef r (variable
// number x 2^32 + element) that their readers validate: r's variable must have a record and a type,
// and its element must lie below that variable's element count; otherwise they read 0, 0.0 or "".
//
// Values owned by subsystems that plug in later come through ReservedValueHost.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kReservedTextMaxBytes = 4095;  // a reserved text read, without its NUL
constexpr size_t kTreePathMaxBytes = 255;       // the layer and menu paths a script may set
constexpr size_t kMessageTextMaxBytes = 8191;   // the message text and its width codes

// The reference-based reserved numbers.
constexpr bool IsReferenceReserved(uint32_t n) { return n == 50 || n == 51 || n == 52 || n == 70; }

// What later subsystems supply. A missing entry: the sound-mode byte of the game configuration, the
// graphics-card renderer off, an empty message whose writes are dropped.
struct ReservedValueHost {
    uint8_t (*soundMode)() = nullptr;  // the sound thread's sound-mode byte (4: above 0)
    bool (*gpuEnabled)() = nullptr;    // the Direct3D renderer is on (113)
    std::string (*messageText)() = nullptr;   // MessageText text (122)
    std::string (*messageCodes)() = nullptr;  // MessageText width codes (123)
    void (*replaceMessageText)(std::string_view text) = nullptr;
    void (*replaceMessageCodes)(std::string_view codes) = nullptr;
    // The end-of-message command: append the width code 'E' and set the pending flag.
    void (*endMessage)() = nullptr;
};
void SetReservedValueHost(const ReservedValueHost& host);
const ReservedValueHost& GetReservedValueHost();

// The readers. j is the element index (a VarElementRef for 50, 51, 52 and 70). Reading 50, 51 or 52
// makes r the evaluator's last reference. Reading 14 with j not below the dropped-file count reports
// 107010 (fatal) and makes the running evaluation fail.
int64_t ReadReservedInt(uint32_t n, int64_t j);
double ReadReservedReal(uint32_t n, int64_t j);
// At most 4095 bytes (cut at a character boundary).
std::string ReadReservedString(uint32_t n, int64_t j);

// The assignment's writes, the value already evaluated for the variable's type and op the
// assignment operator (ignored except by 50, 53 and 54). 0, or -1 after a fatal report: 101150 for
// an integer or string number that takes no writes, 108230 when the variable a reference names has
// the wrong type. Real numbers without a write rule do nothing and report nothing.
int WriteReservedInt(uint32_t n, int64_t j, uint8_t op, int64_t value);
int WriteReservedReal(uint32_t n, int64_t j, uint8_t op, double value);
int WriteReservedString(uint32_t n, int64_t j, uint8_t op, std::string_view text);

// Physical memory as /proc/meminfo gives it: MemTotal and MemAvailable in bytes, and the load in
// percent of memory in use. False when the text holds neither.
struct MemoryStatus {
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
    uint32_t loadPercent = 0;
};
bool ParseMemInfo(std::string_view text, MemoryStatus& out);
MemoryStatus ReadMemoryStatus();

// An engine form of a host folder as scripts see it: Shift-JIS with "\" separators (the host text
// when it has no Shift-JIS form), with a trailing "\" when asked.
std::string ScriptFolderText(std::string_view hostPath, bool trailingSeparator);
