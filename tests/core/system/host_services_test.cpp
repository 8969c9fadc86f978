// The debug log's budget, the clipboard's text for scripts, disk and user probes, dialogs, the
// edit box, the environment probes and the preview picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/system/environment_probes.h"
#include "core/system/host_services.h"
#include "core/system/input_edit.h"
#include "core/system/system_switches.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/text_dialogs.h"
#include "platform/process/open_url.h"
#include "tests/core/files/game_folder.h"

namespace {
// Fixes the local time through a test clock so log headers can be compared byte for byte, and
// empties host services, text dialogs and opened URLs before and after each test.
class HostServicesTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        UseTestClock(true);
        SetTestLocalTime({2026, 12, 12, 20, 30, 15, 0, 6});
        ResetHostServices();
        ClearHeadlessTextDialogs();
        ClearHeadlessOpenedUrls();
    }
    void TearDown() override {
        ResetHostServices();
        ClearHeadlessTextDialogs();
        ClearHeadlessOpenedUrls();
        UseTestClock(false);
        GameFolderTest::TearDown();
    }
    std::string Read(const std::string& rel) const {
        std::ifstream f(Host(rel), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(HostServicesTest, DebugLogStartsAfreshAndCountsItsBytes) {
    // A log left by an earlier run is replaced, not appended to.
    Write("debuglog.txt", "an old run\n");
    AppendDebugLog("debuglog.txt", true, "first");
    // "%d" is written as it stands, not used as a format.
    AppendDebugLog("debuglog.txt", true, "second 100%d");
    const std::string dashes = "//" + std::string(76, '-') + "\n";
    // The header is two dashed lines around a two-digit date and the time, taken from the test
    // clock.
    const std::string want = dashes + "//\x81\xa1" "26/12/12 time=20:30:15\n" + dashes + "first\nsecond 100%d\n";
    EXPECT_EQ(Read("debuglog.txt"), want);
    // The count covers every byte written, header included.
    EXPECT_EQ(DebugLogBytesWritten(), static_cast<int64_t>(want.size()));
}

TEST_F(HostServicesTest, DebugLogWarnsOnceWhenTheBudgetIsSpent) {
    const std::string line(1000, 'x');
    int lines = 0;
    // The 20000 bound ends the loop should the count never reach the budget.
    while (DebugLogBytesWritten() < kDebugLogBudget && lines < 20000) {
        AppendDebugLog("debuglog.txt", true, line);
        ++lines;
    }
    // Reaching the budget shows no box yet.
    EXPECT_TRUE(BoxTexts().empty());
    AppendDebugLog("debuglog.txt", true, "over");
    AppendDebugLog("debuglog.txt", true, "over again");
    // The first append past the budget shows one box; the next shows nothing more.
    EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST(ClipboardText, ControlBytesDroppedAndLengthBounded) {
    EXPECT_EQ(ClipboardTextForScript("abc"), "abc");
    // CR, LF and tab are dropped.
    EXPECT_EQ(ClipboardTextForScript("line1\r\nline2\t!"), "line1line2!");
    // Text is cut to 1024 bytes.
    EXPECT_EQ(ClipboardTextForScript(std::string(2000, 'q')), std::string(1024, 'q'));
    // A two-byte character whose lead byte is the 1024th byte is kept whole (1025 bytes).
    const std::string text = std::string(1023, 'a') + "\x82\xa0" + "tail";
    EXPECT_EQ(ClipboardTextForScript(text), std::string(1023, 'a') + "\x82\xa0");
    // A trail byte below 32 is part of its character, not a control byte.
    EXPECT_EQ(ClipboardTextForScript("\x81\x0a" "z"), "\x81\x0a" "z");
}

TEST_F(HostServicesTest, DiskFreeOfADriveRootIsTheHostRootAndOfAMissingFolderItsNearestFolder) {
    // A drive root maps to the host's root, which has free space.
    EXPECT_GT(GetDiskFreeBytes("D:\\"), 0u);
    EXPECT_GT(GetDiskFreeBytes(""), 0u);
    // A folder not made yet answers for the one that would hold it; a path the game may not name, none.
    EXPECT_GT(GetDiskFreeBytes("no-such-folder\\below"), 0u);
    // A drive-relative path such as "C:name" answers 0.
    EXPECT_EQ(GetDiskFreeBytes("C:name"), 0u);
    const int admin = IsUserAdmin();
    // IsUserAdmin answers 0 or 1.
    EXPECT_TRUE(admin == 0 || admin == 1);
}

TEST_F(HostServicesTest, WebPagesOnlyOverHttp) {
    // Only http and https are opened, the scheme matched without case.
    EXPECT_TRUE(OpenWebPage("https://example.org/a?b=c"));
    EXPECT_TRUE(OpenWebPage("HTTP://example.org"));
    // Other schemes, leading option text, a space and an empty host are refused.
    EXPECT_FALSE(OpenWebPage("file:///etc/passwd"));
    EXPECT_FALSE(OpenWebPage("-oProxy=x http://a"));
    EXPECT_FALSE(OpenWebPage("http://a b"));
    EXPECT_FALSE(OpenWebPage("http://"));
    // Only the two accepted addresses reached the opener, in order.
    EXPECT_EQ(HeadlessOpenedUrls(), (std::vector<std::string>{"https://example.org/a?b=c", "HTTP://example.org"}));
}

TEST_F(HostServicesTest, SaveDialogReturnsAGamePath) {
    // With no queued answer the headless dialog is cancelled.
    EXPECT_EQ(ChooseSaveFile("PNG File(*.png)", "*.png", "shot.png"), std::nullopt);  // cancelled
    PushHeadlessTextDialogAnswer({1, "/home/player/new shot.png"});
    EXPECT_EQ(ChooseSaveFile("PNG File(*.png)", "*.png", std::string(600, 'n')),
              std::optional<std::string>("\\home\\player\\new shot.png"));
    const std::vector<TextDialogRequest> requests = HeadlessTextDialogRequests();
    // The cancelled dialog is recorded too, so the second request is this call's.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, TextDialogKind::SaveFile);
    EXPECT_EQ(requests[1].promptSjis, "PNG File(*.png)");
    EXPECT_EQ(requests[1].initialSjis.size(), 520u);  // the dialog's buffer held 520 bytes
}

TEST_F(HostServicesTest, EditAndInputDialogs) {
    EXPECT_EQ(LastEditDialogText(), "");
    PushHeadlessTextDialogAnswer({1, "typed"});
    // An answer of 1 returns 1 and keeps the typed text.
    EXPECT_EQ(RunEditDialog("start"), 1);
    EXPECT_EQ(LastEditDialogText(), "typed");
    PushHeadlessTextDialogAnswer({0, ""});
    EXPECT_EQ(RunEditDialog("start"), 0);
    EXPECT_EQ(LastEditDialogText(), "typed");  // a cancelled dialog keeps the last confirmed text
    PushHeadlessTextDialogAnswer({-1, ""});
    // -1 is passed through as the result.
    EXPECT_EQ(RunEditDialog("start"), -1);

    // With no queued answer the input dialog gives the default text.
    EXPECT_EQ(RunInputDialog("cap", "prompt", "default", 0), "default");
    PushHeadlessTextDialogAnswer({1, "abcdef"});
    // The limit of 3 cuts the answer to three bytes.
    EXPECT_EQ(RunInputDialog("cap", "prompt", "", 3), "abc");
    PushHeadlessTextDialogAnswer({1, "\x82\xa0\x82\xa2"});
    // Three bytes would split the second two-byte character, so only the first is kept.
    EXPECT_EQ(RunInputDialog("cap", "prompt", "", 3), "\x82\xa0");
    PushHeadlessTextDialogAnswer({-1, ""});  // no dialog program: OK with the default text
    EXPECT_EQ(RunInputDialog("cap", "prompt", "default", 0), "default");
    const std::vector<TextDialogRequest> requests = HeadlessTextDialogRequests();
    ASSERT_FALSE(requests.empty());
    // Input dialogs cannot be cancelled.
    EXPECT_FALSE(requests.back().cancellable);
    EXPECT_EQ(requests.back().titleSjis, "cap");
}

// ---- The edit box ----

std::vector<InputEditBox>& Drawn() {
    // A function-local static, so the captureless drawer lambda can record each drawn box state in
    // order.
    static std::vector<InputEditBox> drawn;
    return drawn;
}

class InputEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInputEdit();
        Drawn().clear();
        // Each draw copies the box state into Drawn.
        SetInputEditDrawer([](const InputEditBox& box) { Drawn().push_back(box); });
    }
    void TearDown() override {
        // The drawer is removed so it outlives no test.
        SetInputEditDrawer(nullptr);
        ResetInputEdit();
    }
};

TEST_F(InputEditTest, ASecondBoxReplacesTheFirst) {
    EXPECT_EQ(GetInputEditText(), "");
    SetInputEditText("ignored");  // no box yet
    EXPECT_TRUE(Drawn().empty());
    CreateInputEdit("one", 10, 20, 200, 24);
    CreateInputEdit("two", 30, 40, 100, 18);
    // Three draws: the first box opened, the first box closed, the second opened.
    ASSERT_EQ(Drawn().size(), 3u);
    EXPECT_TRUE(Drawn()[0].open);
    EXPECT_FALSE(Drawn()[1].open);  // the first box went
    EXPECT_EQ(Drawn()[2].text, "two");
    EXPECT_EQ(Drawn()[2].x, 30);
    // Each new box gets a higher generation.
    EXPECT_LT(Drawn()[1].generation, Drawn()[2].generation);
    EXPECT_EQ(GetInputEditText(), "two");
    CloseInputEdit();
    EXPECT_FALSE(CurrentInputEdit().open);
    EXPECT_EQ(GetInputEditText(), "");
}

TEST_F(InputEditTest, TypingNeedsFocusAndKeepsCharactersWhole) {
    CreateInputEdit("", 0, 0, 100, 20);
    // Without focus, typing changes nothing.
    InputEditTypeText("no");
    EXPECT_EQ(GetInputEditText(), "");
    SetInputEditFocus(true);
    // The box holds 256 bytes: 255 'a' leave one byte free.
    InputEditTypeText(std::string(255, 'a'));
    InputEditTypeText("\x82\xa0");  // one byte of room: the character does not fit
    // "b" fills the last byte; "c" finds no room.
    InputEditTypeText("bc");
    EXPECT_EQ(GetInputEditText(), std::string(255, 'a') + "b");
    InputEditBackspace();
    // Two backspaces take "b" and one 'a', leaving 254 bytes.
    InputEditBackspace();
    InputEditTypeText("\x82\xa0");
    EXPECT_EQ(GetInputEditText(), std::string(254, 'a') + "\x82\xa0");
    // One backspace removes the whole two-byte character.
    InputEditBackspace();
    EXPECT_EQ(GetInputEditText(), std::string(254, 'a'));
    SetInputEditFocus(false);
    // Without focus, backspace does nothing.
    InputEditBackspace();
    EXPECT_EQ(GetInputEditText().size(), 254u);
}

TEST_F(InputEditTest, ReadsAreBoundedAtACharacterBoundary) {
    // Reads return at most 260 bytes: here the 260th byte is the lead byte at index 259, so the
    // read stops one byte earlier.
    CreateInputEdit(std::string(259, 'x') + "\x82\xa0" + "yy", 0, 0, 10, 10);
    EXPECT_EQ(GetInputEditText(), std::string(259, 'x'));  // 261 bytes would split the character
    SetInputEditText(std::string(300, 'z'));
    // Plain text is cut at exactly 260 bytes.
    EXPECT_EQ(GetInputEditText(), std::string(260, 'z'));
}

TEST(TypedText, BecomesShiftJisCharacterByCharacter) {
    const struct {
        std::string utf8, sjis;
    } cases[] = {
        {"abc", "abc"},
        {"\xE3\x81\x82", "\x82\xa0"},                     // HIRAGANA A
        {"\xEF\xBD\xB1", "\xb1"},                          // HALFWIDTH KATAKANA A: one byte
        {"a\xF0\x9F\x98\x80" "b", "a?b"},                  // an emoji has no Shift-JIS form: "?"
        {"\xE3\x81" "cd", "cd"},                             // a cut sequence takes nothing after it
        {"\x80x\xFFy", "xy"},                                // bytes that are no UTF-8
        {"t\tu\x7Fv\r", "tuv"},                             // control characters
        {"\xEA\xB0\x80", "?"},                              // HANGUL GA: CP932 lacks it
        {"\xE5\x90\x8D\xE5\x89\x8D", "\x96\xbc\x91\x4f"},       // 名前
        {"\xED\x95\x9C\xEA\xB8\x80", "??"},                      // 한글
        {"\xE5\x90\x8D\xE5\x89\x8D\xED\x95\x9C", "\x96\xbc\x91\x4f?"},  // 名前한
        {"", ""},
    };
    // Each case goes through TypedTextToSjis on its own; the UTF-8 is printed on failure.
    for (const auto& c : cases) EXPECT_EQ(TypedTextToSjis(c.utf8), c.sjis) << c.utf8;
}

TEST_F(InputEditTest, TypedUtf8GoesInAsShiftJisWhileFocused) {
    CreateInputEdit("", 0, 0, 100, 20);
    InputEditTypeUtf8("x");
    EXPECT_EQ(GetInputEditText(), "");
    SetInputEditFocus(true);
    // Typed UTF-8 enters as Shift-JIS, and only while the box has focus.
    InputEditTypeUtf8("x\xE3\x81\x82");
    EXPECT_EQ(GetInputEditText(), "x\x82\xa0");
}

TEST_F(InputEditTest, TheCompositionShowsWhileFocusedAndIsNotTheText) {
    CreateInputEdit("ab", 0, 0, 100, 20);
    // Without focus a composition is ignored.
    InputEditCompose("\xE3\x81\xAA", 0);  // no focus: not the box's
    EXPECT_EQ(CurrentInputEdit().composition, "");
    SetInputEditFocus(true);
    const size_t drawsBefore = Drawn().size();
    InputEditCompose("\xE3\x81\xAA", 0);                  // NA
    InputEditCompose("\xE3\x81\xAA\xE3\x81\xBE", 0);      // NA MA: a new composition
    // Each composition change draws once.
    ASSERT_EQ(Drawn().size(), drawsBefore + 2);
    EXPECT_EQ(Drawn().back().composition, "\xE3\x81\xAA\xE3\x81\xBE");
    // The second argument is a start in characters: 2 is the current length, so the part is
    // appended.
    InputEditCompose("\xE3\x81\x88", 2);                  // a part that starts after two characters
    EXPECT_EQ(CurrentInputEdit().composition, "\xE3\x81\xAA\xE3\x81\xBE\xE3\x81\x88");
    // A start past the current length of 3 characters replaces the whole composition.
    InputEditCompose("x", 7);                                // a part that fits nowhere starts anew
    EXPECT_EQ(CurrentInputEdit().composition, "x");
    EXPECT_EQ(GetInputEditText(), "ab") << "the composition is no text until committed";
    // An empty composition clears it.
    InputEditCompose("", 0);
    EXPECT_EQ(CurrentInputEdit().composition, "");
    InputEditCompose("y", 0);
    SetInputEditFocus(false);
    EXPECT_EQ(CurrentInputEdit().composition, "") << "losing focus ends it";
}

// ---- Environment probes ----

TEST(EnvironmentProbes, DirectXVersionIsNineAndItsValueTheUpperBits) {
    const DirectXVersion v = GetDirectXVersion();
    EXPECT_EQ(v.major, 9);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.letter, ' ');
    EXPECT_EQ(DirectXReservedValue(v), 9);
    // The value is ((major·256 + minor)·256 + letter)>>16, letter 'a' being 1: ((8·256 + 1)·256 +
    // 1) = 524545, >>16 = 8, the major version.
    EXPECT_EQ(DirectXReservedValue({8, 1, 'a'}), ((8 * 256 + 1) * 256 + 1) >> 16);
    EXPECT_EQ(DirectXReservedValue({0, 0, ' '}), 0);
}

// A BMP with its 14-byte file header and 40-byte info header; rows pad to four bytes, so width 5
// takes 15 bytes padded to 16. A row override claims rows of another length and writes no pixels;
// height 0 or less adds no pixel bytes.
std::vector<uint8_t> Bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t rowBytesOverride = 0) {
    const uint32_t rowBytes = rowBytesOverride ? rowBytesOverride : (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> b(14 + 40 + static_cast<size_t>(rowBytes) * static_cast<size_t>(height > 0 ? height : 0));
    b[0] = 'B';
    b[1] = 'M';
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Standard BMP info header fields: header size at 14, width at 18, height at 22, planes at 26,
    // bits per pixel at 28.
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    // Pixel (x, y) from the top: blue x, green y, red 7; rows stored bottom-up.
    for (int32_t y = 0; y < height && bits == 24 && rowBytesOverride == 0; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Rows are stored bottom-up, so top row y sits at row height − 1 − y.
            const size_t at = 54 + static_cast<size_t>(height - 1 - y) * rowBytes + static_cast<size_t>(x) * 3;
            b[at] = static_cast<uint8_t>(x);
            b[at + 1] = static_cast<uint8_t>(y);
            b[at + 2] = 7;
        }
    return b;
}

TEST(PreviewPicture, RowsComeTopDownAsOpaqueBgra) {
    const std::optional<PreviewPicture> p = ParsePreviewPicture(Bitmap(5, 3, 24));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->width, 5);
    EXPECT_EQ(p->height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // The result is packed at four bytes per pixel, top row first, alpha set to 255.
            const uint8_t* px = p->bgra.data() + (y * 5 + x) * 4;
            EXPECT_EQ(px[0], x);
            EXPECT_EQ(px[1], y);
            EXPECT_EQ(px[2], 7);
            EXPECT_EQ(px[3], 255);
        }
}

TEST(PreviewPicture, RefusesWhatIsNotA24BitPictureInsideItsBytes) {
    EXPECT_FALSE(ParsePreviewPicture(Bitmap(4, 4, 32)).has_value());
    EXPECT_FALSE(ParsePreviewPicture(Bitmap(0, 4, 24)).has_value());
    // A negative, top-down height is refused.
    EXPECT_FALSE(ParsePreviewPicture(Bitmap(4, -4, 24)).has_value());
    // 8193 wide with rows claimed as four bytes: refused.
    EXPECT_FALSE(ParsePreviewPicture(Bitmap(8193, 1, 24, 4)).has_value());
    std::vector<uint8_t> cut = Bitmap(6, 6, 24);
    cut.pop_back();
    // One byte short of the last row.
    EXPECT_FALSE(ParsePreviewPicture(cut).has_value());
    EXPECT_FALSE(ParsePreviewPicture({}).has_value());
}

TEST_F(HostServicesTest, PreviewPictureIsReadFromTheAppendedBlock) {
    const std::vector<uint8_t> picture = Bitmap(2, 2, 24);
    std::string program(100, 'p');
    // The block is "QKER", four zero bytes, the picture size as little-endian 32 bits, four more
    // zero bytes, then the picture.
    std::string block = "QKER" + std::string(4, '\0');
    const uint32_t size = static_cast<uint32_t>(picture.size());
    for (int i = 0; i < 4; ++i) block += static_cast<char>(size >> (8 * i));
    block += std::string(4, '\0');
    block.append(picture.begin(), picture.end());
    Write("program", program + block);
    // 100 is where the block starts, after the program bytes.
    EXPECT_EQ(ReadPreviewPicture(Host("program"), 100), picture);
    Write("short", program + block.substr(0, block.size() - 1));
    // A block cut by one byte, or a missing file, gives an empty result.
    EXPECT_TRUE(ReadPreviewPicture(Host("short"), 100).empty());
    EXPECT_TRUE(ReadPreviewPicture(Host("missing"), 100).empty());
}
}  // namespace

namespace {
// Hook call counters, kept outside the test so the captureless hooks can count.
int g_Begins = 0, g_Ends = 0;

TEST(SystemSwitches, CaptionDragPausesOnlyWhenScriptsAskedButAlwaysEnds) {
    ResetSystemSwitches();
    // After a reset, the screen saver block is on and always-draw is off.
    EXPECT_EQ(g_ScreenSaverBlock.load(), 1);
    EXPECT_EQ(g_AlwaysDraw.load(), 0);
    SetCaptionDragPauseHooks({[] { ++g_Begins; }, [] { ++g_Ends; }});
    BeginCaptionDragPause();
    // With pausing off, beginning calls no hook, but ending still calls the end hook.
    EndCaptionDragPause();
    EXPECT_EQ(g_Begins, 0);
    EXPECT_EQ(g_Ends, 1);  // ending a pause that does not run does nothing in the scheduler
    g_PauseWhileDragging = 1;
    BeginCaptionDragPause();
    g_PauseWhileDragging = 0;  // switched off during the drag: the pause still ends
    EndCaptionDragPause();
    EXPECT_EQ(g_Begins, 1);
    EXPECT_EQ(g_Ends, 2);
    // The hooks are cleared and switches reset so neither outlives the test.
    SetCaptionDragPauseHooks({});
    ResetSystemSwitches();
}
}  // namespace
