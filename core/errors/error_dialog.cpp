#include "core/errors/error_dialog.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "platform/dialogs/button_dialog.h"
#include "platform/dialogs/message_box.h"
#include "platform/process/spawn_process.h"
#include "platform/text/cp932.h"

namespace {
std::atomic<bool> g_DialogShown{false};
std::atomic<bool> g_DebugMode{false};
std::mutex g_CaptionMutex;
constexpr const char kDefaultCaption[] = "QOKARI Debug Info.";
std::string g_Caption = kDefaultCaption;

// 編集(&E) and 終了(&X)
constexpr const char kEditLabel[] = "\x95\xd2\x8fW(&E)";
constexpr const char kQuitLabel[] = "\x8fI\x97\xb9(&X)";

std::string BaseName(std::string_view path) {
    size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The program the author edits scripts with: $VISUAL, else $EDITOR (first word the program, the rest
// leading arguments). Empty when none is set, which leaves the edit button without effect.
std::vector<std::string> AuthorEditor() {
    const char* env = std::getenv("VISUAL");
    if (!env || !*env) env = std::getenv("EDITOR");
    std::vector<std::string> words;
    if (!env) return words;
    std::string word;
    for (const char* p = env; *p; ++p) {
        if (*p == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

void OpenScriptInEditor() {
    std::optional<ErrorLocation> loc = GetRecordedErrorLocation();
    if (!loc) return;
    std::vector<std::string> editor = AuthorEditor();
    if (editor.empty()) return;
    std::optional<std::string> file = SjisToHostName(loc->file);
    if (!file) return;
    std::string path = g_ProgramFolder + "/" + *file;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::vector<std::string> argv = editor;
    for (std::string& a : BuildEditorArguments(BaseName(editor[0]), path, loc->line)) argv.push_back(std::move(a));
    SpawnDetached(argv);
}
}  // namespace

void SetErrorDialogDebugMode(bool debugMode) { g_DebugMode.store(debugMode); }

void SetErrorDialogCaption(std::string_view caption) {
    std::lock_guard lock(g_CaptionMutex);
    g_Caption = caption;
}

bool ErrorDialogWasShown() { return g_DialogShown.load(); }

void ResetErrorDialog() {
    g_DialogShown.store(false);
    SetErrorDialogCaption(kDefaultCaption);  // a run that showed the licence notice changed it
}

void ShowErrorDialog(std::string_view text) {
    if (g_DialogShown.exchange(true)) return;
    std::string caption;
    {
        std::lock_guard lock(g_CaptionMutex);
        caption = g_Caption;
    }
    // Without debug mode only the quit button exists; with it, the edit button works once a script
    // location was recorded. The dialog stays open after the editor starts.
    std::vector<DialogButton> buttons;
    if (g_DebugMode.load() && GetRecordedErrorLocation()) buttons.push_back({kErrorDialogEdit, kEditLabel});
    buttons.push_back({kErrorDialogQuit, kQuitLabel});
    while (PlatformButtonDialog(caption, text, buttons, kErrorDialogQuit) == kErrorDialogEdit) OpenScriptInEditor();
}

int ShowSystemMessageBox(std::string_view caption, std::string_view text, uint32_t flags) {
    return PlatformMessageBox(caption, text, flags | kMbSystemModal);
}
