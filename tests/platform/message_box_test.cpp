/*
 * Exercises the headless message box: with headless forced, PlatformMessageBox records every
 * request (caption and text bytes, flags, answer) and answers from a queue of preset answers,
 * falling back to the button the flags choose as default. The fixture forces headless and empties
 * both the request log and the answer queue before each test, so no test sees another's boxes or
 * leftover answers. Also covered are the close answer, many callers at once, the SDL backend with
 * no display, and the bounded history.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "env_override.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"
#include "platform/dialogs/message_box_backends.h"

namespace {
class HeadlessMessageBox : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
    }
    void TearDown() override { ForceHeadless(false); }
};
}  // namespace

TEST_F(HeadlessMessageBox, RecordsTheRequestAsShiftJis) {
    // 終了します。よろしいですか？
    const std::string text =
        "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
    const std::string caption = "\x83\x51\x81\x5b\x83\x80";  // ゲーム
    // No answer is queued, so the YesNo box returns its first button.
    int answer = PlatformMessageBox(caption, text, kMbYesNo | kMbIconInformation);
    EXPECT_EQ(answer, kIdYes);
    // The length is given explicitly so the string keeps all five bytes, including the high bytes
    // that are not valid CP932.
    PlatformMessageBox("", std::string("raw\x80\xff", 5), kMbOk | kMbSystemModal);
    std::vector<MessageBoxRequest> got = HeadlessMessageBoxRequests();
    // Requests are logged in call order, one for each call, including the one whose answer was
    // ignored.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].captionSjis, caption);
    EXPECT_EQ(got[0].textSjis, text);
    EXPECT_EQ(got[0].flags, kMbYesNo | kMbIconInformation);
    EXPECT_EQ(got[0].answer, kIdYes);
    EXPECT_EQ(got[1].textSjis, std::string("raw\x80\xff", 5));  // kept byte for byte, even when not CP932
    EXPECT_EQ(got[1].flags, 0x1000u);
    ClearHeadlessMessageBoxRequests();
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
}

TEST_F(HeadlessMessageBox, AnswersPresetAnswersInOrderThenTheDefaultButton) {
    PushHeadlessMessageBoxAnswer(kIdNo);
    PushHeadlessMessageBoxAnswer(kIdCancel);
    EXPECT_EQ(PlatformMessageBox("", "1", kMbYesNoCancel), kIdNo);
    EXPECT_EQ(PlatformMessageBox("", "2", kMbYesNoCancel), kIdCancel);
    EXPECT_EQ(PlatformMessageBox("", "3", kMbYesNoCancel), kIdYes);
    PushHeadlessMessageBoxAnswer(kIdOk);
    // Clearing drops the queued OK, so this call is answered by the OkCancel default button.
    ClearHeadlessMessageBoxAnswers();
    EXPECT_EQ(PlatformMessageBox("", "4", kMbOkCancel), kIdOk);
}

TEST_F(HeadlessMessageBox, DefaultButtonFollowsTheFlags) {
    struct Case {
        uint32_t flags;
        int want;
    };
    const Case cases[] = {
        {kMbOk, kIdOk},
        {kMbOkCancel | kMbIconError, kIdOk},
        {kMbYesNo | kMbIconQuestion, kIdYes},
        {kMbYesNo | kMbDefButton2, kIdNo},
        {kMbYesNoCancel | kMbDefButton3, kIdCancel},
        {kMbYesNo | kMbDefButton3, kIdYes},  // no third button: the first
        {kMbAbortRetryIgnore | kMbDefButton2, kIdRetry},
        {kMbRetryCancel, kIdRetry},
        {0xE, kIdOk},  // unknown button kind shows OK
    };
    // The failing flags are streamed in hex so a broken row can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(PlatformMessageBox("", "", c.flags), c.want) << std::hex << c.flags;
}

// Cancel is the close answer when the box has a Cancel button; otherwise it is the last button, so
// Ok gives Ok, YesNo gives No and AbortRetryIgnore gives Ignore.
TEST(MessageBoxButtons, CloseGivesCancelOrTheLastButton) {
    EXPECT_EQ(MessageBoxCloseId(kMbOk), kIdOk);
    EXPECT_EQ(MessageBoxCloseId(kMbOkCancel), kIdCancel);
    EXPECT_EQ(MessageBoxCloseId(kMbYesNoCancel), kIdCancel);
    EXPECT_EQ(MessageBoxCloseId(kMbYesNo), kIdNo);
    EXPECT_EQ(MessageBoxCloseId(kMbAbortRetryIgnore), kIdIgnore);
}

TEST_F(HeadlessMessageBox, ManyThreadsAtOnceNeverBlock) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // Each headless call answers at once with the OkCancel default, so no thread waits on
            // a dialog.
            for (int i = 0; i < 50; ++i) EXPECT_EQ(PlatformMessageBox("t", "x", kMbOkCancel), kIdOk);
        });
    for (auto& th : threads) th.join();
    // Four threads of 50 calls give 200 records, so this count also needs the kept history to hold
    // at least 200 boxes.
    EXPECT_EQ(HeadlessMessageBoxRequests().size(), 200u);
}

TEST(SdlMessageBoxBackend, ReportsZeroWhenNoDisplayCanShowIt) {
    // Both display variables are unset only for this scope, so SdlMessageBox has nowhere to show
    // the box and returns 0.
    EnvOverride display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(SdlMessageBox("caption", "text", kMbYesNo), 0);
}

// A long headless run keeps only the recent boxes, so memory stays flat however many it shows.
TEST_F(HeadlessMessageBox, KeepsABoundedRecentHistory) {
    SetHeadlessMessageBoxesSilent(true);
    // With K boxes kept, 3K + 7 are shown, so the history holds boxes 2K + 7 through 3K + 6.
    const size_t shown = kHeadlessMessageBoxesKept * 3 + 7;
    for (size_t i = 0; i < shown; ++i) PlatformMessageBox("", "box " + std::to_string(i), kMbOk);
    SetHeadlessMessageBoxesSilent(false);
    std::vector<MessageBoxRequest> got = HeadlessMessageBoxRequests();
    ASSERT_EQ(got.size(), kHeadlessMessageBoxesKept);
    EXPECT_EQ(got.front().textSjis, "box " + std::to_string(shown - kHeadlessMessageBoxesKept));
    EXPECT_EQ(got.back().textSjis, "box " + std::to_string(shown - 1));
}
