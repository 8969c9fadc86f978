// What every fuzz target does around one input. The engine's per-run state (reports, the error
// dialog's once-per-run flag, recorded dialogs, the quit flag) starts empty for each input, and
// dialogs and reports are recorded without printing: a long run neither piles up records (which
// makes libFuzzer turn leak detection off) nor writes a line per input.
#pragma once
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"

inline void ResetFuzzRunState() {
    ResetErrorReporting();
    ClearHeadlessMessageBoxRequests();
    ClearHeadlessMessageBoxAnswers();
    g_QuitFlag.store(0);
}

// Put at the top of LLVMFuzzerTestOneInput: resets on entry and on every way out.
struct FuzzRun {
    FuzzRun() {
        static const bool quiet = [] {
            ForceHeadless(true);
            SetHeadlessMessageBoxesSilent(true);
            SetErrorReportsToStandardError(false);
            return true;
        }();
        (void)quiet;
        ResetFuzzRunState();
    }
    ~FuzzRun() { ResetFuzzRunState(); }
    FuzzRun(const FuzzRun&) = delete;
    FuzzRun& operator=(const FuzzRun&) = delete;
};
