/*
 * Turns an error number into its text, records it and shows it. A report formats the text, with a
 * script location prefix when asked, and stores it in a bounded list. It then writes one line to
 * standard error when that is enabled, and asks for the error dialog, which only the first report
 * of a run opens. Formatting also clears or sets the recorded location that the dialog's edit
 * button uses, and a fatal value of exactly 1 sets the quit flag. ResetErrorReporting clears all
 * of this for a new run.
 */
#include "core/errors/error_report.h"

#include <atomic>
#include <cstring>
#include <cstdio>
#include <deque>
#include <mutex>

#include "core/base/lead_byte.h"
#include "core/errors/error_dialog.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "platform/text/cp932.h"

namespace {
// Once the list holds more than this, the oldest report is dropped: the 257th push removes the
// first.
constexpr size_t kKeptReports = 256;

// [対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n
constexpr const char kLocationPrefix[] =
    "[\x91\xce\x8f\xdb\x83t\x83@\x83""C\x83\x8b]\n%s\n\n[\x8f\xea\x8f\x8a]\n%d \x8ds\x96\xda\n\n[\x93\xe0\x97""e]\n\n";


std::atomic<ErrorLocationProvider> g_LocationProvider{nullptr};

std::mutex g_StateMutex;  // guards the reports and the recorded location
std::deque<ErrorReport> g_Reports;
std::optional<ErrorLocation> g_RecordedLocation;
// Kept apart so that a fatal report pushed out of the 256-entry list still counts for
// FatalErrorReported.
std::atomic<bool> g_FatalReported{false};  // kept apart from the bounded report list

void RecordLocation(std::optional<ErrorLocation> loc) {
    std::lock_guard lock(g_StateMutex);
    g_RecordedLocation = std::move(loc);
}

// Only fatal == 1 counts as fatal; any other value, such as 2, is stored as non-fatal.
void Record(ErrorCode code, int fatal, const std::string& text) {
    std::lock_guard lock(g_StateMutex);
    g_Reports.push_back({code, fatal == 1, text});
    if (fatal == 1) g_FatalReported.store(true);
    if (g_Reports.size() > kKeptReports) g_Reports.pop_front();
}

std::atomic<bool> g_ToStandardError{true};

void Report(ErrorCode code, int fatal, std::span<const FormatArg> args, bool withLocation,
            const FileFailure* file = nullptr) {
    std::string text = withLocation ? FormatErrorWithLocation(code, fatal, args) : FormatError(code, fatal, args);
    Record(code, fatal, text);
    // The author reads it in the terminal whatever the dialog shows, and after the first report of
    // a run too, when no dialog opens any more.
    if (g_ToStandardError.load()) {
        const std::string line = StandardErrorLine(code, fatal, text, file) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    // Called for every report; ShowErrorDialog returns at once after the first.
    ShowErrorDialog(text);
}
}  // namespace

std::string SystemErrorText(int number) {
    char buffer[256];
    // Uses the strerror_r form that returns a char pointer, which may point into buffer or to
    // static text; it is copied into the string before buffer goes out of scope.
    return strerror_r(number, buffer, sizeof buffer);
}

bool FatalErrorReported() { return g_FatalReported.load(); }

void SetErrorLocationProvider(ErrorLocationProvider provider) { g_LocationProvider.store(provider); }

std::string FormatErrorWithLocation(ErrorCode code, int fatal, std::span<const FormatArg> args) {
    // Cleared first, so a report without a location never leaves an earlier location for the edit
    // button.
    RecordLocation(std::nullopt);
    std::string_view text = GetErrorText(code);
    std::string out;
    ErrorLocationProvider provider = g_LocationProvider.load();
    // When no provider is set, or the provider has no location, the text is returned without a
    // prefix.
    std::optional<ErrorLocation> loc = provider ? provider() : std::nullopt;
    if (loc) {
        const FormatArg prefixArgs[] = {FormatArg(loc->file), FormatArg(loc->line)};
        out = SafeFormat(kLocationPrefix, prefixArgs, kErrorTextBufferBytes);
        RecordLocation(loc);
    }
    // The text is formatted on its own and the prefix put before it, so a file name with "%" in it
    // is never read as a placeholder. It is formatted into the room the prefix leaves, never beyond.
    size_t room = out.size() < kErrorTextBufferBytes ? kErrorTextBufferBytes - out.size() : 1;
    // Example: a 100-byte prefix leaves room 924, so the text adds at most 923 bytes. A prefix
    // already at 1023 bytes leaves room 1 and the text adds nothing; room is never 0, because 0
    // would mean no limit.
    out += SafeFormat(text, args, room);
    // Holds the total at kErrorTextBufferBytes - 1 at a character boundary, whatever the two parts
    // add up to.
    out.resize(CutAtCharBoundary(out, kErrorTextBufferBytes - 1));
    // The quit flag is set here, during formatting, before the report is recorded or shown.
    if (fatal == 1) g_QuitFlag.store(1);
    return out;
}

std::string FormatError(ErrorCode code, int fatal, std::span<const FormatArg> args) {
    RecordLocation(std::nullopt);
    std::string out = SafeFormat(GetErrorText(code), args, kErrorTextBufferBytes);
    if (fatal == 1) g_QuitFlag.store(1);
    return out;
}

void ShowScriptErrorV(ErrorCode code, int fatal, std::span<const FormatArg> args) { Report(code, fatal, args, true); }
void ShowErrorV(ErrorCode code, int fatal, std::span<const FormatArg> args) { Report(code, fatal, args, false); }
void ShowScriptFileErrorV(ErrorCode code, int fatal, const FileFailure& file, std::span<const FormatArg> args) {
    Report(code, fatal, args, true, &file);
}
void ShowFileErrorV(ErrorCode code, int fatal, const FileFailure& file, std::span<const FormatArg> args) {
    Report(code, fatal, args, false, &file);
}

void SetErrorReportsToStandardError(bool on) { g_ToStandardError.store(on); }

std::string StandardErrorLine(ErrorCode code, int fatal, std::string_view text, const FileFailure* file) {
    // Fatal 1 puts " (fatal)" after the code; any other value gives only ": ".
    std::string line = "qokari: error " + std::to_string(code) + (fatal == 1 ? " (fatal): " : ": ");
    // One line: each run of line breaks and tabs becomes one blank.
    for (char c : SjisToUtf8Lossy(text)) {
        // For example "a\r\n\tb" becomes "a b"; line always starts with the prefix, so back()
        // always has a character to read.
        if (c != '\n' && c != '\r' && c != '\t') line += c;
        else if (line.back() != ' ') line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (file) {
        line += " (file " + SjisToUtf8Lossy(file->path);
        // A systemError of 0 adds no reason, only the path.
        if (file->systemError != 0) line += ": " + SystemErrorText(file->systemError);
        line += ")";
    }
    return line;
}

std::vector<ErrorReport> GetErrorReports() {
    std::lock_guard lock(g_StateMutex);
    // Copied under the lock, oldest report first.
    return {g_Reports.begin(), g_Reports.end()};
}

std::optional<ErrorLocation> GetRecordedErrorLocation() {
    std::lock_guard lock(g_StateMutex);
    return g_RecordedLocation;
}

void ResetErrorReporting() {
    {
        std::lock_guard lock(g_StateMutex);
        g_Reports.clear();
        g_RecordedLocation.reset();
    }
    g_FatalReported.store(false);
    // Also re-arms the debug log's header and budget warning, and lets the dialog show again with
    // its default caption.
    ResetDebugLog();
    ResetErrorDialog();
}

int ShowMessageV(std::string_view caption, std::string_view format, std::span<const FormatArg> args, uint32_t flags) {
    // Cut to at most kMessageBufferBytes - 1 bytes; flags are passed on to ShowSystemMessageBox
    // unchanged.
    std::string text = SafeFormat(format, args, kMessageBufferBytes);
    return ShowSystemMessageBox(caption, text, flags);
}

