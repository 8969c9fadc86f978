/*
 * Appends formatted lines to a log file in the program folder, with each write done under the
 * global engine lock. The first write of a run may delete the old file, and always writes a header
 * of a dash line, a time stamp and another dash line. Once the caller's remaining budget reaches
 * zero, a warning naming the file is appended and also shown in a message box, once per run.
 * ResetDebugLog re-arms both once-per-run flags, so the next write starts the log afresh.
 */
#include <atomic>
#include <cstdio>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "platform/clock/clock.h"

namespace {
// log が 10MB を超えました。… %s を削除していただくか、\n別の場所に待避させてください。
constexpr const char kLogBudgetWarning[] =
    "log \x82\xaa 10MB \x82\xf0\x92\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81""B\n\n\x82\xb1\x82\xcc\x82\xdc\x82\xdc"
    "\x91\xb1\x82\xaf\x82\xc4\x82\xa2\x82\xad\x82\xc6\x93\xae\x8d\xec\x82\xaa\x92x\x82\xad\x82\xc8\x82\xc1\x82\xc4"
    "\x82\xa2\x82\xad\x89\xc2\x94\x5c\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81""B\n\n\t\t\t\t\t\t\t\t\t%s "
    "\x82\xf0\x8d\xed\x8f\x9c\x82\xb5\x82\xc4\x82\xa2\x82\xbd\x82\xbe\x82\xad\x82\xa9\x81""A\n\x95\xca\x82\xcc\x8f\xea"
    "\x8f\x8a\x82\xc9\x91\xd2\x94\xf0\x82\xb3\x82\xb9\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81""B";

// Cleared by the first WriteLogV of a run; exchange lets exactly one caller write the header even
// when several threads log at once.
std::atomic<bool> g_LogFirstUse{true};
std::atomic<bool> g_LogWarningShown{false};

// g_ProgramFolder carries no trailing slash, so exactly one '/' is added between it and the file
// name.
std::string DebugLogPath(std::string_view fileName) { return g_ProgramFolder + "/" + std::string(fileName); }
}  // namespace

void ResetDebugLog() {
    g_LogFirstUse.store(true);
    g_LogWarningShown.store(false);
}

// Each call reopens the file in append mode and closes it again, so no handle is kept open between
// lines.
void AppendLogLine(const std::string& hostPath, std::string_view text) {
    EngineLockGuard guard(kGlobalLock);
    std::FILE* f = std::fopen(hostPath.c_str(), "ab");
    if (!f) return;  // the line is dropped when the log cannot be opened
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
}

// Returns the bytes appended, counting the line feed each line adds, so the caller can charge them
// to its budget; each header dash line, for example, is "//" plus 76 dashes plus the line feed, 79
// bytes.
size_t WriteLogV(std::string_view fileName, bool removeFirst, int64_t remainingBudget, std::string_view format,
                 std::span<const FormatArg> args) {
    const std::string path = DebugLogPath(fileName);
    size_t written = 0;
    if (g_LogFirstUse.exchange(false)) {
        if (removeFirst) {
            EngineLockGuard guard(kGlobalLock);
            std::remove(path.c_str());
        }
        LocalTime t = GetLocalTime();
        const std::string dashes = "//" + std::string(76, '-');
        // "//■%02d/%02d/%02d time=%02d:%02d:%02d"
        std::string stamp = SafeFormatArgs("//\x81\xa1%02d/%02d/%02d time=%02d:%02d:%02d", t.year % 100, t.month,
                                           t.day, t.hour, t.minute, t.second);
        for (const std::string* line : {&dashes, static_cast<const std::string*>(&stamp), &dashes}) {
            AppendLogLine(path, *line);
            written += line->size() + 1;
        }
    }
    // Cut to at most kMessageBufferBytes - 1 bytes at a character boundary.
    std::string line = SafeFormat(format, args, kMessageBufferBytes);
    AppendLogLine(path, line);
    written += line.size() + 1;
    // The warning comes once per run; repeating it on every later line would stall the game.
    if (remainingBudget <= 0 && !g_LogWarningShown.exchange(true)) {
        // The warning is a format with one %s, filled with the log's file name; it counts toward
        // the bytes written like any other line.
        std::string warning = SafeFormatArgs(kLogBudgetWarning, fileName);
        AppendLogLine(path, warning);
        written += warning.size() + 1;
        // The warning goes in as the argument of "%s", so any '%' in it is not read again as a
        // placeholder.
        ShowMessage("", "%s", warning);
    }
    return written;
}

// Removes only debuglog.txt; logs written under other names are left.
void DeleteDebugLog() {
    EngineLockGuard guard(kGlobalLock);
    std::remove(DebugLogPath("debuglog.txt").c_str());
}
