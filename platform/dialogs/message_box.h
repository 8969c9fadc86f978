// Message boxes with the flag and result values scripts and callers know from Win32's MessageBox.
//
// PlatformMessageBox may be called from any thread and blocks only that thread until the player
// answers. The real backend is an SDL message box; the headless one (IsHeadless()) records each
// request and answers at once from a preset list.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Buttons (low four bits of the flags).
constexpr uint32_t kMbOk = 0x0;
constexpr uint32_t kMbOkCancel = 0x1;
constexpr uint32_t kMbAbortRetryIgnore = 0x2;
constexpr uint32_t kMbYesNoCancel = 0x3;
constexpr uint32_t kMbYesNo = 0x4;
constexpr uint32_t kMbRetryCancel = 0x5;
constexpr uint32_t kMbCancelTryContinue = 0x6;
constexpr uint32_t kMbTypeMask = 0xF;
// Icons.
constexpr uint32_t kMbIconError = 0x10;
constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconWarning = 0x30;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr uint32_t kMbIconMask = 0xF0;
// Default button (the first unless one of these).
constexpr uint32_t kMbDefButton2 = 0x100;
constexpr uint32_t kMbDefButton3 = 0x200;
constexpr uint32_t kMbDefButtonMask = 0xF00;
// Modality; kept for callers, every box here is modal to nothing but the calling thread.
constexpr uint32_t kMbSystemModal = 0x1000;

// Results.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr int kIdTryAgain = 10;
constexpr int kIdContinue = 11;

// Shows a box and returns the id of the chosen button; 0 when the box could not be shown (the text
// then goes to stderr). Closing the box without a button gives Cancel when the box has one, OK for a
// box with only OK, else the last button.
int PlatformMessageBox(std::string_view captionSjis, std::string_view textSjis, uint32_t flags);

// The buttons a flags value shows, left to right, as result ids. Unknown button kinds show OK.
struct MessageBoxButtons {
    std::array<int, 3> ids;
    int count;
};
MessageBoxButtons MessageBoxButtonsFor(uint32_t flags);
int MessageBoxDefaultId(uint32_t flags);  // chosen by Enter
int MessageBoxCloseId(uint32_t flags);    // given by Escape or closing the box

// Headless backend. A request answers with the oldest preset answer, or with the default button's
// id when none is left. The record and the answers are shared by all threads.
struct MessageBoxRequest {
    std::string captionSjis;
    std::string textSjis;
    uint32_t flags;
    int answer;
};
constexpr size_t kHeadlessMessageBoxesKept = 1024;
// The latest kHeadlessMessageBoxesKept requests, oldest first.
std::vector<MessageBoxRequest> HeadlessMessageBoxRequests();
// Silent: requests are recorded and answered but not also printed to stderr (fuzzing, benchmarks).
void SetHeadlessMessageBoxesSilent(bool silent);
void ClearHeadlessMessageBoxRequests();
void PushHeadlessMessageBoxAnswer(int id);
void ClearHeadlessMessageBoxAnswers();
// Runs while a headless box or dialog is open, before it is answered, on the thread that shows it: a
// test does there what goes on while a player reads the box (nullptr: nothing).
using HeadlessMessageBoxHook = void (*)();
void SetHeadlessMessageBoxHook(HeadlessMessageBoxHook hook);
