// Interim: records the dialog state; the windowed dialog and the editor launcher arrive with the
// platform's dialogs.
#include "core/error_dialog.h"

#include <atomic>
#include <mutex>
#include <string>

#include "core/error_report.h"

namespace {
std::atomic<bool> g_DialogShown{false};
std::atomic<bool> g_DebugMode{false};
std::mutex g_CaptionMutex;
std::string g_Caption = "QOKARI Debug Info.";
}  // namespace

void SetErrorDialogDebugMode(bool debugMode) { g_DebugMode.store(debugMode); }
void SetErrorDialogCaption(std::string_view caption) {
    std::lock_guard lock(g_CaptionMutex);
    g_Caption = caption;
}
bool ErrorDialogWasShown() { return g_DialogShown.load(); }
void ResetErrorDialog() { g_DialogShown.store(false); }
void ShowErrorDialog(std::string_view) { g_DialogShown.exchange(true); }
int ShowSystemMessageBox(std::string_view, std::string_view, uint32_t) { return 1; }
void ResetDebugLog() {}
