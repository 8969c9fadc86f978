// Error reporting: six-digit error numbers with texts, fatal flags, the error dialog (once per run),
// the general message box and the debug log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/safe_format.h"

using ErrorCode = int32_t;

constexpr size_t kErrorTextPairs = 256;         // pairs read from qke.qkn at the most
constexpr size_t kErrorTextBufferBytes = 1024;  // the work and dialog text buffers
constexpr size_t kMessageBufferBytes = 1024;    // ShowMessage's buffer
constexpr int64_t kDebugLogBudget = 10485760;   // bytes the script's log may write before the warning

// One report as raised (the text is what the dialog shows). Tests read these.
struct ErrorReport {
    ErrorCode code;
    bool fatal;
    std::string text;
};

// Where the failing command stands, supplied by the script machine once it runs tasks.
struct ErrorLocation {
    std::string file;  // script file name, Shift-JIS
    int line = 1;
};
using ErrorLocationProvider = std::optional<ErrorLocation> (*)();
void SetErrorLocationProvider(ErrorLocationProvider provider);

// Reads qkbin\qke.qkn through the file loader; 0, or -1 when it could not be loaded.
int LoadErrorTexts();
// Takes a loaded qke.qkn. Reading stops at the end of the data, at a text without its NUL, or after
// 256 pairs; returns the number of pairs kept.
size_t SetErrorTextFile(std::vector<uint8_t> fileData);
void ClearErrorTexts();

std::string_view GetErrorText(ErrorCode code);

// Fill the work buffer (prefix + text, formatted with args) and set the quit flag when fatal is 1.
std::string FormatErrorWithLocation(ErrorCode code, int fatal, std::span<const FormatArg> args = {});
std::string FormatError(ErrorCode code, int fatal, std::span<const FormatArg> args = {});

// The C library's text for an error number (errno), safe from any thread.
std::string SystemErrorText(int number);

// A file operation that failed, for the report that tells of it: standard error then names the
// file (a game path in Shift-JIS or a host path) and the system's reason for the error number.
struct FileFailure {
    std::string_view path;
    int systemError = 0;  // errno of the failed call; 0 when the system gave none
};

// The four reporters. The text is formatted by the checked formatter with the arguments given, so a
// text from the data file can never read arguments that are not there.
void ShowScriptErrorV(ErrorCode code, int fatal, std::span<const FormatArg> args);
void ShowErrorV(ErrorCode code, int fatal, std::span<const FormatArg> args);
inline void ShowScriptError(ErrorCode code, int fatal) { ShowScriptErrorV(code, fatal, {}); }
inline void ShowError(ErrorCode code, int fatal) { ShowErrorV(code, fatal, {}); }
template <class... A>
void ShowScriptErrorF(ErrorCode code, int fatal, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    ShowScriptErrorV(code, fatal, std::span(list, sizeof...(A)));
}
template <class... A>
void ShowErrorF(ErrorCode code, int fatal, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    ShowErrorV(code, fatal, std::span(list, sizeof...(A)));
}

// The reporters of file errors: as above, and standard error also names the file and the reason.
void ShowScriptFileErrorV(ErrorCode code, int fatal, const FileFailure& file, std::span<const FormatArg> args);
void ShowFileErrorV(ErrorCode code, int fatal, const FileFailure& file, std::span<const FormatArg> args);
template <class... A>
void ShowScriptFileErrorF(ErrorCode code, int fatal, const FileFailure& file, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    ShowScriptFileErrorV(code, fatal, file, std::span(list, sizeof...(A)));
}
template <class... A>
void ShowFileErrorF(ErrorCode code, int fatal, const FileFailure& file, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    ShowFileErrorV(code, fatal, file, std::span(list, sizeof...(A)));
}

// Every report also goes to standard error as one line: "qokari: error CODE (fatal): TEXT", the text
// in UTF-8 with its line breaks as blanks, and for file errors "(file NAME: REASON)" after it. On by
// default; fuzz targets turn it off.
void SetErrorReportsToStandardError(bool on);
// The line a report writes to standard error (without the line feed).
std::string StandardErrorLine(ErrorCode code, int fatal, std::string_view text, const FileFailure* file);

// The error dialog, shown at most once per run; later calls return at once.
void ShowErrorDialog(std::string_view text);
bool ErrorDialogWasShown();
void SetErrorDialogCaption(std::string_view caption);  // "QOKARI Debug Info." until start-up changes it

// Message box with no owner window; the format is the engine's own text. Returns the box's result.
int ShowMessageV(std::string_view caption, std::string_view format, std::span<const FormatArg> args,
                 uint32_t flags);
template <class... A>
int ShowMessage(std::string_view caption, std::string_view format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return ShowMessageV(caption, format, std::span(list, sizeof...(A)), 0);
}

// Trace lines of start-up stages and device calls: nothing in this build.
template <class... A>
void DebugTrace(std::string_view, std::string_view, const A&...) {}

// Appends one formatted line to a file of the program folder; returns the bytes appended.
size_t WriteLogV(std::string_view fileName, bool removeFirst, int64_t remainingBudget,
                 std::string_view format, std::span<const FormatArg> args);
template <class... A>
size_t WriteLog(std::string_view fileName, bool removeFirst, int64_t remainingBudget, std::string_view format,
                const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return WriteLogV(fileName, removeFirst, remainingBudget, format, std::span(list, sizeof...(A)));
}
// Appends text and "\n" to a host file under the global lock.
void AppendLogLine(const std::string& hostPath, std::string_view text);
void DeleteDebugLog();
void ResetDebugLog();  // the next write starts the log afresh

// Reports raised so far in this process (at most the latest 256), and a way to start afresh.
std::vector<ErrorReport> GetErrorReports();
// Clears the reports, the dialog-shown flag, the recorded location and the log's first-use flag:
// what a new run of the engine in the same process starts from.
void ResetErrorReporting();
// Whether a fatal report was raised since the last reset: the program then ends with a failure status.
bool FatalErrorReported();

// The recorded location of the last script error, if any.
std::optional<ErrorLocation> GetRecordedErrorLocation();

// The editor table: the argument vector for opening path at line with the named editor program.
std::vector<std::string> BuildEditorArguments(std::string_view editorFileName, std::string_view path, int line);
