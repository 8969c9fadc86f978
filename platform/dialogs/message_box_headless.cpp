// Headless message boxes: recorded, answered at once.
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/dialogs/message_box.h"
#include "platform/dialogs/message_box_backends.h"
#include "platform/input/input_source.h"
#include "platform/text/cp932.h"

namespace {
// Guards the requests, the answers and the silent flag; the hook is atomic and is read without it.
std::mutex g_mutex;
std::deque<MessageBoxRequest> g_requests;  // the latest kHeadlessMessageBoxesKept
// Preset answers, each used by one box, oldest first.
std::deque<int> g_answers;
bool g_silent = false;
std::atomic<HeadlessMessageBoxHook> g_hook{nullptr};
}  // namespace

int HeadlessMessageBox(std::string_view captionSjis, std::string_view textSjis, uint32_t flags) {
    // A message box is a headless dialog whose fallback answer is the default button of its flags.
    return HeadlessDialog(captionSjis, textSjis, flags, MessageBoxDefaultId(flags));
}

int HeadlessDialog(std::string_view captionSjis, std::string_view textSjis, uint32_t flags, int defaultId) {
    // The hook runs before g_mutex is taken, so it may push answers or read requests itself
    // without locking twice.
    if (HeadlessMessageBoxHook hook = g_hook.load()) hook();
    // What the player holds as the box closes was pressed for it.
    ClaimKeysHeldAsModalCloses();
    // Taking an answer and recording it happen under one lock, so boxes on several threads never
    // share a preset answer.
    std::lock_guard lock(g_mutex);
    int answer = defaultId;
    if (!g_answers.empty()) {
        answer = g_answers.front();
        g_answers.pop_front();
    }
    g_requests.push_back({std::string(captionSjis), std::string(textSjis), flags, answer});
    // After the 1025th request the oldest is dropped, keeping kHeadlessMessageBoxesKept entries.
    if (g_requests.size() > kHeadlessMessageBoxesKept) g_requests.pop_front();
    // Without a screen the player still reads what the box said.
    if (!g_silent)
        std::fprintf(stderr, "[%s] %s\n", SjisToUtf8Lossy(captionSjis).c_str(), SjisToUtf8Lossy(textSjis).c_str());
    return answer;
}

std::vector<MessageBoxRequest> HeadlessMessageBoxRequests() {
    std::lock_guard lock(g_mutex);
    // A copy made under the lock, which stays valid while other threads keep adding.
    return std::vector<MessageBoxRequest>(g_requests.begin(), g_requests.end());
}

void SetHeadlessMessageBoxesSilent(bool silent) {
    std::lock_guard lock(g_mutex);
    g_silent = silent;
}

void ClearHeadlessMessageBoxRequests() {
    std::lock_guard lock(g_mutex);
    g_requests.clear();
}

void PushHeadlessMessageBoxAnswer(int id) {
    std::lock_guard lock(g_mutex);
    g_answers.push_back(id);
}

void ClearHeadlessMessageBoxAnswers() {
    std::lock_guard lock(g_mutex);
    g_answers.clear();
}

// Stored atomically rather than under g_mutex; a box that has already loaded the hook keeps the
// old one.
void SetHeadlessMessageBoxHook(HeadlessMessageBoxHook hook) { g_hook.store(hook); }
