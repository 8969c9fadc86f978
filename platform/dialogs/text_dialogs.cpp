#include "platform/dialogs/text_dialogs.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/backend.h"
#include "platform/dialogs/dialog_owner_x11.h"
#include "platform/dialogs/dialog_program_environment.h"
#include "platform/input/input_source.h"
#include "platform/process/program_output.h"
#include "platform/text/cp932.h"
#include "platform/window/dialog_owner.h"

namespace {
std::mutex g_Mutex;
std::vector<TextDialogRequest> g_Requests;
std::deque<TextDialogResult> g_Answers;
std::atomic<TextDialogWaitHook> g_WaitHook{nullptr};

constexpr char kDialogProgram[] = "zenity";
// Its exit code when the player cancels or closes the dialog; 0 is an answer, anything else its
// failure.
constexpr int kDialogCancelled = 1;

TextDialogResult Headless(TextDialogRequest request, TextDialogResult fallback) {
    // What the player holds as the dialog closes was pressed for it.
    ClaimKeysHeldAsModalCloses();
    std::lock_guard lock(g_Mutex);
    g_Requests.push_back(std::move(request));
    if (g_Answers.empty()) return fallback;
    TextDialogResult answer = g_Answers.front();
    g_Answers.pop_front();
    return answer;
}

std::string Utf8(std::string_view sjis) { return SjisToUtf8Lossy(sjis); }

struct WindowInputHold {
    WindowInputHold() { HoldWindowInput(true); }
    ~WindowInputHold() { HoldWindowInput(false); }
    WindowInputHold(const WindowInputHold&) = delete;
    WindowInputHold& operator=(const WindowInputHold&) = delete;
};

// How an answer meets Shift-JIS: a path must name the file chosen, so it takes the engine's form of
// host names, which leads back to it whatever characters it holds ("?" would name another file);
// typed text keeps what it can, "?" for the rest.
enum class AnswerKind { Path, Text };

// A dialog program that failed gave no answer; the player and the game's author read why.
void SayDialogFailed(const ProgramRun& run) {
    if (run.end == ProgramEnd::Exited) {
        std::fprintf(stderr, "qokari: the dialog program %s failed (exit status %d); the dialog gave no answer\n",
                     kDialogProgram, run.exitCode);
    } else if (run.end == ProgramEnd::Signalled) {
        std::fprintf(stderr, "qokari: the dialog program %s was stopped by a signal; the dialog gave no answer\n",
                     kDialogProgram);
    } else {
        std::fprintf(stderr, "qokari: the dialog program %s could not be started; the dialog gave no answer\n",
                     kDialogProgram);
    }
}

// The dialog program's answer: its output without the line end, in Shift-JIS.
TextDialogResult RunDialog(std::vector<std::string> argv, AnswerKind kind) {
    if (!ProgramInPath(kDialogProgram)) return {-1, {}};
    // A modal dialog of the main window, as the program's own boxes are: the window manager keeps it
    // above the game (full screen included) and gives it the keys, and the game takes no input.
    std::optional<X11DialogAdopter> adopter;
    std::optional<WindowInputHold> hold;
    if (std::optional<unsigned long> owner = DialogOwnerX11Window()) {
        argv.push_back("--modal");
        argv.push_back("--attach=" + std::to_string(*owner));
        adopter.emplace(*owner);
        hold.emplace();
    }
    const TextDialogWaitHook hook = g_WaitHook.load();
    std::function<bool(pid_t)> whileWaiting;
    if (hook || adopter) {
        whileWaiting = [&](pid_t program) {
            if (adopter) adopter->Adopt(program);
            return !hook || hook();
        };
    }
    const std::vector<std::string> environment = DialogProgramEnvironment();
    ProgramRun run = RunProgramForOutput(argv, whileWaiting, environment);
    if (hold) ReleaseButtonsLetGoElsewhere();
    // The key that answered the dialog is still down as the focus comes back to the game.
    ClaimKeysHeldAsModalCloses();
    // The program is ending: the dialog closes as cancelled.
    if (run.end == ProgramEnd::StoppedByCaller) return {0, {}};
    if (run.end == ProgramEnd::Exited && run.exitCode == kDialogCancelled) return {0, {}};
    if (run.end != ProgramEnd::Exited || run.exitCode != 0) {
        SayDialogFailed(run);
        return {-1, {}};
    }
    std::string& out = run.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (kind == AnswerKind::Text) return {1, Utf8ToSjisLossy(out)};
    return {1, HostNameToSjis(out)};
}
}  // namespace

TextDialogResult PlatformSaveFileDialog(std::string_view titleSjis, std::string_view filterNameSjis,
                                        std::string_view patternSjis, std::string_view initialNameSjis) {
    if (IsHeadless())
        return Headless({TextDialogKind::SaveFile, std::string(titleSjis), std::string(filterNameSjis),
                         std::string(initialNameSjis), true},
                        {0, {}});
    // Choosing a file that is there asks first whether to replace it; No goes back to the chooser.
    return RunDialog({kDialogProgram, "--file-selection", "--save", "--confirm-overwrite", "--title=" + Utf8(titleSjis),
                      "--filename=" + Utf8(initialNameSjis),
                      "--file-filter=" + Utf8(filterNameSjis) + " | " + Utf8(patternSjis)},
                     AnswerKind::Path);
}

TextDialogResult PlatformFolderDialog(std::string_view titleSjis, const std::string& initialFolderHost) {
    if (IsHeadless()) {
        return Headless({TextDialogKind::Folder, std::string(titleSjis), {}, HostNameToSjis(initialFolderHost), true},
                        {0, {}});
    }
    std::vector<std::string> argv = {kDialogProgram, "--file-selection", "--directory", "--title=" + Utf8(titleSjis)};
    if (!initialFolderHost.empty()) argv.push_back("--filename=" + initialFolderHost + "/");
    return RunDialog(std::move(argv), AnswerKind::Path);
}

TextDialogResult PlatformTextInputDialog(std::string_view captionSjis, std::string_view promptSjis,
                                         std::string_view defaultSjis, bool cancellable) {
    if (IsHeadless())
        return Headless({TextDialogKind::TextInput, std::string(captionSjis), std::string(promptSjis),
                         std::string(defaultSjis), cancellable},
                        {1, std::string(defaultSjis)});
    TextDialogResult r = RunDialog({kDialogProgram, "--entry", "--title=" + Utf8(captionSjis),
                                    "--text=" + Utf8(promptSjis), "--entry-text=" + Utf8(defaultSjis)},
                                   AnswerKind::Text);
    if (r.status == 0 && !cancellable) return {1, std::string(defaultSjis)};
    return r;
}

void SetTextDialogWaitHook(TextDialogWaitHook hook) { g_WaitHook.store(hook); }

std::vector<TextDialogRequest> HeadlessTextDialogRequests() {
    std::lock_guard lock(g_Mutex);
    return g_Requests;
}

void ClearHeadlessTextDialogs() {
    std::lock_guard lock(g_Mutex);
    g_Requests.clear();
    g_Answers.clear();
}

void PushHeadlessTextDialogAnswer(const TextDialogResult& answer) {
    std::lock_guard lock(g_Mutex);
    g_Answers.push_back(answer);
}
