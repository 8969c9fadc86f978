/*
 * Carries out what the system and utility commands ask of the host: disk space, the administrator
 * test, a byte-budgeted debug log, web pages, main-window visibility, clipboard filtering, and the
 * dialogs scripts raise. The dialog and message-box paths show the mouse cursor first. Text passed
 * to or taken from dialogs is cut to fixed byte limits at character boundaries, so a two-byte
 * character is never split. Two pieces of state live here: the bytes the debug log wrote this run,
 * and the edit dialog's last accepted text. ResetHostServices clears both for a new run.
 */
#include "core/system/host_services.h"

#include <algorithm>
#include <atomic>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/script_files.h"
#include "core/system/settings.h"
#include "core/windows/cursor_state.h"
#include "core/windows/screen_window.h"
#include "platform/dialogs/message_box.h"
#include "platform/dialogs/text_dialogs.h"
#include "platform/files/host_path.h"
#include "platform/process/open_url.h"
#include "platform/system/system_info.h"
#include "platform/window/window_system.h"

namespace {
// Bytes AppendDebugLog has written since the last reset; each line's budget is the limit minus
// this.
std::atomic<int64_t> g_DebugLogWritten{0};
std::string g_EditDialogText;

// "保存する場所を指定してください。"
constexpr char kSaveDialogTitle[] =
    "\x95\xdb\x91\xb6\x82\xb7\x82\xe9\x8f\xea\x8f\x8a\x82\xf0\x8e" "w\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2\x81" "B";

// Keeps at most maxBytes of text, stopping earlier when the cut would fall inside a two-byte
// character.
std::string Cut(std::string_view text, size_t maxBytes) {
    return std::string(text.substr(0, CutAtCharBoundary(text, maxBytes)));
}

// Requests the cursor and applies that request at once, so the dialog opens with the cursor shown.
void ShowCursorForDialog() {
    RequestCursorVisible();
    ApplyCursorVisibility();
}

}  // namespace

uint64_t GetDiskFreeBytes(std::string_view rootPath) {
    ResolveOptions options;
    options.allowAbsolute = true;
    // A path that does not exist yet (a save folder before the first save) answers for the file
    // system that would hold it.
    const std::string host = rootPath.empty() ? GameDataFolder() : MapPathForCreate(GameDataFolder(), rootPath, options);
    // A path that cannot be mapped reports 0 free bytes instead of querying some other location.
    if (host.empty()) return 0;
    // A failed query also reads as 0.
    return DiskFreeBytes(host).value_or(0);
}

int IsUserAdmin() {
    // Systems of OS codes 20 to 39 had no separate administrator.
    if (g_SystemInfo.osCode >= 20 && g_SystemInfo.osCode <= 39) return 1;
    return UserIsAdministrator() ? 1 : 0;
}

void AppendDebugLog(std::string_view fileName, bool removeFirst, std::string_view text) {
    // The budget is what earlier lines of this run left unused. The writer returns the bytes it
    // actually wrote, and these are added back so the next call gets less.
    const int64_t budget = kDebugLogBudget - g_DebugLogWritten.load();
    const size_t written = WriteLog(fileName, removeFirst, budget, "%s", text);
    g_DebugLogWritten += static_cast<int64_t>(written);
}

int64_t DebugLogBytesWritten() { return g_DebugLogWritten.load(); }
void ResetDebugLogBudget() { g_DebugLogWritten = 0; }

bool OpenWebPage(std::string_view url) { return OpenUrl(url); }

void ShowMainWindow(bool show) {
    ScreenWindow* main = g_ScreenWindows[0];
    if (main && main->windowHandle != 0) ShowPlatformWindow(main->windowHandle, show);
}

std::string ClipboardTextForScript(std::string_view text) {
    std::string out;
    size_t i = 0;
    // The walk stops at 1024 bytes, but a two-byte character starting at the last position is
    // still copied whole. For example, a lead byte at index 1023 appends 2 bytes and the result
    // holds 1025.
    while (i < text.size() && i < kClipboardReadBytes) {
        const size_t length = CharLength(text, i);
        // A single byte survives only at 32 or above, so CR, LF and tab are dropped.
        if (length == 2) out.append(text.substr(i, 2));
        else if (static_cast<uint8_t>(text[i]) >= 32) out += text[i];
        i += length;
    }
    return out;
}

int ScriptMessageBox(std::string_view caption, std::string_view text, uint32_t flags) {
    ShowCursorForDialog();
    return PlatformMessageBox(caption, text, flags);
}

std::optional<std::string> ChooseSaveFile(std::string_view filterName, std::string_view pattern,
                                          std::string_view initialName) {
    // The dialog's file buffer held 520 bytes and a NUL.
    TextDialogResult r = PlatformSaveFileDialog(kSaveDialogTitle, filterName, pattern, Cut(initialName, 520));
    // Any status but OK (1), or OK with an empty name, counts as cancelled.
    if (r.status != 1 || r.textSjis.empty()) return std::nullopt;
    // The host dialog's separators become the game path's backslashes.
    return GamePathSeparators(r.textSjis);
}

std::string BrowseForFolder(std::string_view initialFolder, std::string_view title) {
    std::string initialHost;
    // An initial folder that cannot be resolved opens the dialog with no starting folder.
    if (!initialFolder.empty()) initialHost = ResolveGamePath(initialFolder).value_or("");
    TextDialogResult r = PlatformFolderDialog(title, initialHost);
    if (r.status != 1) return {};
    // The chosen folder is cut to 260 bytes at a character boundary.
    return Cut(GamePathSeparators(r.textSjis), 260);
}

int RunEditDialog(std::string_view initialText) {
    ShowCursorForDialog();
    TextDialogResult r = PlatformTextInputDialog("", "", Cut(initialText, kEditDialogLimit), true);
    if (r.status < 0) return -1;
    if (r.status == 0) return 0;
    // Only OK replaces the stored text, kept under 4096 bytes so it fits its buffer with the NUL.
    // Cancel or failure leaves the previous text in place.
    g_EditDialogText = Cut(r.textSjis, kEditDialogTextBytes - 1);
    return 1;
}

const std::string& LastEditDialogText() { return g_EditDialogText; }

std::string RunInputDialog(std::string_view caption, std::string_view prompt, std::string_view defaultText,
                           int64_t maxLength) {
    ShowCursorForDialog();
    TextDialogResult r = PlatformTextInputDialog(caption, prompt, defaultText, false);
    // The box ends only with OK: closed, or not shown at all (no dialog program), it confirms its
    // default text.
    std::string text = r.status == 1 ? r.textSjis : std::string(defaultText);
    // A positive maxLength is itself capped at 4095. For example, maxLength 10 cuts a 12-byte
    // answer to 10 bytes, or to 9 when byte 10 would split a character. Zero or a negative value
    // leaves only the 4095-byte cap below.
    if (maxLength > 0) text = Cut(text, static_cast<size_t>(std::min<int64_t>(maxLength, 4095)));
    return Cut(text, kEditDialogTextBytes - 1);
}

void ResetHostServices() {
    g_EditDialogText.clear();
    ResetDebugLogBudget();
}
