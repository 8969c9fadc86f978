// Window placement, the initial presentation size, the presentation buffer's rule and window shapes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_system.h"

namespace {

// The frame's left, top, right and bottom widths, in that order, as the cases bear out: a 640 x
// 480 client at (640, 280) gives a window at (632, 249) that is 640 + 8 + 8 = 656 wide and 480 +
// 31 + 8 = 519 high.
constexpr FrameExtents kFrame{8, 31, 8, 8};
// A 1920 x 1040 work area at the origin. Centring puts a 640 x 480 client at ((1920 - 640) / 2,
// (1040 - 480) / 2) = (640, 280).
constexpr ScreenRect kWorkArea{0, 0, 1920, 1040};

// Each case gives the client rectangle and the outer window rectangle. The frame is added around
// the client, so the window starts at the client's corner less the left and top widths. When the
// client is held to the work area's size, the window is moved to the work area's corner, and with
// this frame that puts the client at (8, 31).
TEST(PlaceGameWindow, FollowsTheWorkAreaAndTheFrame) {
    struct Case {
        const char* what;
        int index, width, height;
        bool framed;
        std::optional<ScreenRect> workArea;
        FrameExtents frame;
        ScreenRect client, window;
    };
    // When only one side is too large, only that side is held. For 1000 x 1200 the height becomes
    // 1040 and the window is pushed to y = 0, while x is still centred: (1920 - 1000) / 2 = 460.
    const Case cases[] = {
        {"main window, smaller than the work area: centred", 0, 640, 480, true, kWorkArea, kFrame,
         {640, 280, 640, 480}, {632, 249, 656, 519}},
        {"main window larger than the work area: the work area's size, frame pushed back on screen", 0, 2560, 1600,
         true, kWorkArea, kFrame, {8, 31, 1920, 1040}, {0, 0, 1936, 1079}},
        {"main window larger in one direction only", 0, 1000, 1200, true, kWorkArea, kFrame,
         {460, 31, 1000, 1040}, {452, 0, 1016, 1079}},
        {"frameless main window", 0, 640, 480, false, kWorkArea, FrameExtents{}, {640, 280, 640, 480},
         {640, 280, 640, 480}},
        {"frameless main window larger than the work area", 0, 2560, 1600, false, kWorkArea, FrameExtents{},
         {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
        {"framed sub-window: at 0, 0 with its full size", 1, 2560, 1600, true, kWorkArea, kFrame,
         {8, 31, 2560, 1600}, {0, 0, 2576, 1639}},
        {"sub-window when the frame option is off: centred like the main window", 2, 800, 600, false, kWorkArea,
         kFrame, {560, 220, 800, 600}, {552, 189, 816, 639}},
        {"work area beside a task bar on the left", 0, 640, 480, true, ScreenRect{100, 0, 1820, 1080}, kFrame,
         {690, 300, 640, 480}, {682, 269, 656, 519}},
        {"no work area: at 0, 0 and not limited", 0, 4000, 3000, true, std::nullopt, kFrame, {8, 31, 4000, 3000},
         {0, 0, 4016, 3039}},
    };
    // Sub-windows differ by the framed flag. A framed one puts its outer corner at (0, 0) at full
    // size, with no limit. An unframed one is centred like the main window yet still gets the
    // given frame. A work area at x = 100 and 1820 wide centres at 100 + (1820 - 640) / 2 = 690.
    for (const Case& c : cases) {
        WindowPlacement p = PlaceGameWindow(c.index, c.width, c.height, c.framed, c.workArea, c.frame);
        EXPECT_EQ(p.client, c.client) << c.what;
        EXPECT_EQ(p.window, c.window) << c.what;
    }
}

// The logical size is kept when it fits within the desktop on both axes, equal sizes included. If
// either side is larger, the result is half the desktop, rounded down: 1366 x 767 gives 683 x 383.
TEST(InitialPresentationSize, IsHalfTheDesktopWhenTheLogicalSizeDoesNotFit) {
    const struct {
        SizePair logical, desktop, expected;
    } cases[] = {
        {{1600, 1200}, {1280, 1024}, {640, 512}},
        {{640, 480}, {1920, 1080}, {640, 480}},
        {{1920, 1080}, {1920, 1080}, {1920, 1080}},
        {{1921, 10}, {1920, 1080}, {960, 540}},
        {{10, 1081}, {1920, 1080}, {960, 540}},
        {{3000, 3000}, {1366, 767}, {683, 383}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InitialPresentationSize(c.logical, c.desktop), c.expected) << c.logical.width << "x" << c.logical.height;
}

// Runs headless with error reports, recorded message boxes and the quit flag cleared, so each test
// reads only what its own calls leave. TearDown frees the screen windows the tests create.
class ReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
    }
    void TearDown() override {
        g_QuitFlag.store(0);
        FreeScreenWindows();
        ForceHeadless(false);
    }
    // Only fatal reports count: a non-fatal report with the same code returns false.
    static bool Reported(ErrorCode code) {
        for (const ErrorReport& r : GetErrorReports())
            if (r.code == code && r.fatal) return true;
        return false;
    }
};

TEST_F(ReportsTest, PresentationBufferRefusesSidesAboveTheLimitInEitherDirection) {
    // 8193 is one over the largest accepted side, 8192. Each direction is tried alone, with the
    // other side small.
    for (auto [w, h] : {std::pair{8193, 100}, std::pair{100, 8193}}) {
        // Each refusal leaves a report, a message box and the quit flag behind, so all three are
        // cleared before the next size is tried.
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
        EXPECT_EQ(ReallocPresentBuffer(w, h), -1);
        EXPECT_EQ(g_Display.presentBuffer, nullptr);
        EXPECT_TRUE(Reported(100010));
        EXPECT_EQ(g_QuitFlag.load(), 1);
        auto boxes = HeadlessMessageBoxRequests();
        ASSERT_FALSE(boxes.empty());
        // "ＣＧサイズが大きすぎます。X=%d, Y=%d" with the size asked for
        EXPECT_NE(boxes[0].textSjis.find("X=" + std::to_string(w) + ", Y=" + std::to_string(h)), std::string::npos);
    }
    g_QuitFlag.store(0);
    // 8192 itself is accepted, and no refusal sets the quit flag.
    EXPECT_EQ(ReallocPresentBuffer(8192, 16), 0);
    ASSERT_NE(g_Display.presentBuffer, nullptr);
    // w x 4 x (h + 1) + 4 bytes, all zero: the last byte can be read.
    EXPECT_EQ(g_Display.presentBuffer[8192 * 4 * 17 + 3], 0);
    EXPECT_EQ(g_QuitFlag.load(), 0);
}

// A picture taller than the limit makes the allocation return 1, not -1, leaves the picture unset
// and reports 100010. Once the quit flag is cleared, the same window takes a 640 x 480 picture.
TEST_F(ReportsTest, ScreenPictureTallerThanTheLimitIsRefused) {
    ASSERT_EQ(CreateScreenWindows(), 0);
    EXPECT_EQ(AllocScreenWindowLayer(1, 640, 9000), 1);
    EXPECT_EQ(g_ScreenWindows[1]->screenPicture, nullptr);
    EXPECT_TRUE(Reported(100010));
    g_QuitFlag.store(0);
    EXPECT_EQ(AllocScreenWindowLayer(1, 640, 480), 0);
    ASSERT_NE(g_ScreenWindows[1]->screenPicture, nullptr);
    EXPECT_EQ(g_ScreenWindows[1]->screenPicture->width, 640);
}

// After CreateScreenWindows every record holds its own index and is marked not created (-1).
// InitScreenWindow then cuts a 300-byte caption to kCaptionBytes - 1 bytes, fills the bitmap
// header from the logical size at 32 bits per pixel and sets opacity to 256. Only the main window
// allows maximising, and only it starts not shown.
TEST_F(ReportsTest, InitScreenWindowSetsTheRecordForItsNumber) {
    ASSERT_EQ(CreateScreenWindows(), 0);
    for (int i = 0; i < kScreenWindowCount; ++i) {
        ScreenWindow* w = g_ScreenWindows[i];
        EXPECT_EQ(w->index, i);
        EXPECT_EQ(g_WindowCreated[i], -1);
        w->logicalWidth = 320;
        w->logicalHeight = 240;
        InitScreenWindow(w, std::string(300, 'a'));
        EXPECT_EQ(std::strlen(w->caption), kCaptionBytes - 1);
        EXPECT_EQ(w->bitmapHeader.size, 40u);
        EXPECT_EQ(w->bitmapHeader.width, 320);
        EXPECT_EQ(w->bitmapHeader.height, 240);
        EXPECT_EQ(w->bitmapHeader.planes, 1);
        EXPECT_EQ(w->bitmapHeader.bitCount, 32);
        EXPECT_EQ(w->opacity, 256);
        EXPECT_EQ(w->closeMode, kCloseAsk);
        EXPECT_EQ(w->maximizeAllowed, i == 0 ? 1 : 0);
        EXPECT_EQ(w->shown, i == 0 ? 0 : 1);
    }
    // A caption is never cut inside a two-byte character: 262 bytes of "あ" leave 131 characters.
    std::string wide;
    // 140 two-byte characters make 280 bytes, more than the caption holds. The expected length is
    // even, so each lead byte is kept together with its trail byte.
    for (int i = 0; i < 140; ++i) wide += "\x82\xa0";
    InitScreenWindow(g_ScreenWindows[0], wide);
    EXPECT_EQ(std::strlen(g_ScreenWindows[0]->caption), 262u);
}

// A BGRA picture from rows of '#' (inside: white) and '.' (outside: black); alpha as given.
std::vector<uint8_t> Picture(const std::vector<std::string>& rows, uint8_t alpha = 255) {
    // Rows are read left to right and top to bottom into one tightly packed buffer of 4 bytes a
    // pixel. Every row is taken to have the first row's width.
    std::vector<uint8_t> px;
    for (const std::string& row : rows)
        for (char c : row) {
            uint8_t v = c == '#' ? 0xFF : 0x00;
            px.insert(px.end(), {v, v, v, alpha});
        }
    return px;
}

// Rects are {left, top, right, bottom}, with the right and bottom edges exclusive: row 1 of
// ".###." gives {1, 1, 4, 2}. Equal runs in neighbouring rows stay separate rects. A picture with
// no inside pixel yields an empty list, not a failure.
TEST(RegionFromBitmap, OneRectanglePerRunOfEveryRow) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<ShapeRect> expected;
    };
    const Case cases[] = {
        {"black border: the inside only",
         {".....", ".###.", ".###.", "....."},
         {{1, 1, 4, 2}, {1, 2, 4, 3}}},
        {"the bottom row counts",
         {"..", "##"},
         {{0, 1, 2, 2}}},
        {"several runs in a row",
         {"#.##.#"},
         {{0, 0, 1, 1}, {2, 0, 4, 1}, {5, 0, 6, 1}}},
        {"all black: empty",
         {"...", "..."},
         {}},
    };
    for (const Case& c : cases) {
        const int w = static_cast<int>(c.rows[0].size()), h = static_cast<int>(c.rows.size());
        std::vector<uint8_t> px = Picture(c.rows);
        auto rects = RegionFromBitmap(px, w, h, static_cast<size_t>(w) * 4);
        ASSERT_TRUE(rects.has_value()) << c.what;
        EXPECT_EQ(*rects, c.expected) << c.what;
    }
}

// Only the colour bytes decide: blue 9 with alpha 0, or red 1 with alpha 0, is inside. Each row is
// 12 bytes for 2 pixels, so the 0xEE padding, which would count as inside, must be skipped by the
// stride.
TEST(RegionFromBitmap, AlphaIsForcedOpaqueAndTheStrideIsHonoured) {
    // Transparent black is outside like opaque black; transparent colour is inside.
    std::vector<uint8_t> px = {
        0, 0, 0, 0,   9, 0, 0, 0,   0xEE, 0xEE, 0xEE, 0xEE,  // row 0: transparent black, blue; padding
        0, 0, 0, 255, 0, 0, 1, 0,   0xEE, 0xEE, 0xEE, 0xEE,  // row 1: opaque black, transparent red; padding
    };
    auto rects = RegionFromBitmap(px, 2, 2, 12);
    ASSERT_TRUE(rects.has_value());
    EXPECT_EQ(*rects, (std::vector<ShapeRect>{{1, 0, 2, 1}, {1, 1, 2, 2}}));
}

// The limit is on the number of rects: 1999 runs give a list of that size, while 2000 give no
// value at all.
TEST(RegionFromBitmap, TwoThousandRectanglesFailAndOneThousandNineHundredNinetyNineDoNot) {
    for (auto [runs, ok] : {std::pair{1999, true}, std::pair{2000, false}}) {
        // Runs of one white pixel separated by black ones, spread over rows of 40 runs.
        const int width = 80;
        // Rows needed, rounded up: 1999 runs fill 49 rows of 40 and put 39 in a 50th.
        const int height = (runs + 39) / 40;
        std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4, 0);
        for (int r = 0; r < runs; ++r) {
            // Run r sits in row r / 40 at column (r % 40) * 2, so a black pixel separates
            // neighbours. For r = 41 that is row 1, column 2, byte (80 + 2) * 4 = 328. Only blue,
            // green and red are set; alpha stays 0, which still counts as inside.
            const size_t at = (static_cast<size_t>(r / 40) * width + static_cast<size_t>(r % 40) * 2) * 4;
            px[at] = px[at + 1] = px[at + 2] = 0xFF;
        }
        auto rects = RegionFromBitmap(px, width, height, width * 4);
        EXPECT_EQ(rects.has_value(), ok) << runs;
        if (rects) {
            EXPECT_EQ(rects->size(), static_cast<size_t>(runs));
        }
    }
}

// A headless window system is set up with a 6 x 4 client to match the picture. The first shape is
// stored as one rect per inside row.
TEST(SetWindowShape, ShapesTheWindowAndKeepsTheOldShapeWhenThereAreTooManyRects) {
    ForceHeadless(true);
    ResetHeadlessWindows();
    ASSERT_TRUE(InitWindowSystem());
    WindowCreateParams params;
    params.client = {0, 0, 6, 4};
    PlatformWindow w = CreatePlatformWindow(params);
    ASSERT_NE(w, 0u);
    std::vector<uint8_t> px = Picture({"......", ".####.", ".####.", "......"});
    EXPECT_EQ(SetWindowShape(w, px, 6, 4, 24), 0);
    const std::vector<ShapeRect> inside = {{1, 1, 5, 2}, {1, 2, 5, 3}};
    EXPECT_EQ(HeadlessWindow(w)->shape, inside);

    // 4000 pixels with every even one blue give 2000 single-pixel runs, one over the limit. The
    // call returns -1 and the stored shape is still the earlier one.
    std::vector<uint8_t> stripes(4000 * 4, 0);
    for (int x = 0; x < 4000; x += 2) stripes[x * 4] = 0xFF;
    EXPECT_EQ(SetWindowShape(w, stripes, 4000, 1, 16000), -1);
    EXPECT_EQ(HeadlessWindow(w)->shape, inside);
    ShutdownWindowSystem();
    ForceHeadless(false);
}

}  // namespace
