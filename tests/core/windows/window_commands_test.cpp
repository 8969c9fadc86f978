// The window, hide and window-information commands on headless windows.
#include <gtest/gtest.h>

#include <set>

#include "core/windows/window_commands.h"
#include "tests/core/windows/window_fixture.h"

namespace {

class WindowCommandTest : public WindowFixture {
protected:
    // Only the window number is set. A command built from it changes only the fields a test then
    // sets, as the move test shows with x alone.
    static WindowCommandArgs On(int64_t window) {
        WindowCommandArgs a;
        a.window = window;
        return a;
    }
    // Naming a caption for a window not yet created creates it; a new window without a caption is
    // refused with 101320. Pump lets the headless platform carry out the queued window work before
    // the test reads the platform record.
    static int Create(int64_t window, const std::string& caption) {
        WindowCommandArgs a = On(window);
        a.caption = caption;
        const int rc = WindowCommand(a);
        Pump();
        return rc;
    }

    // Info replaces this set before each query, so Present answers for the ids of the current call
    // only. Static storage keeps the set alive between calls.
    static std::set<int>& Given() {
        static std::set<int> ids;
        return ids;
    }
    static bool Present(int id) { return Given().count(id) != 0; }
    static WindowInfoResult Info(int64_t window, std::set<int> ids, bool stringTarget = false) {
        Given() = std::move(ids);
        return WindowInfoCommand(window, Present, stringTarget);
    }
};

// Window 2 gets a 128 x 128 client. Its outer corner is placed at the origin, so with frame widths
// of 8 and 31 the client sits at (8, 31). A new window is shown, uses close mode 1 and reports no
// error.
TEST_F(WindowCommandTest, NewSubWindowWithoutSizeIs128SquareAtTheOriginAndShown) {
    ASSERT_EQ(Create(2, "sub"), 0);
    EXPECT_EQ(g_WindowCreated[2], 1);
    const HeadlessWindowRecord w = Platform(2);
    // The window's outer corner at (0, 0): the client sits inside the frame.
    EXPECT_EQ(w.client, (ScreenRect{8, 31, 128, 128}));
    EXPECT_TRUE(w.shown);
    EXPECT_EQ(w.captionUtf8, "sub");
    EXPECT_EQ(g_ScreenWindows[2]->logicalWidth, 128);
    EXPECT_EQ(g_ScreenWindows[2]->shown, 1);
    EXPECT_EQ(g_ScreenWindows[2]->closeMode, 1);
    EXPECT_TRUE(Codes().empty());
}

// Every case also asks for the caption "changed" and opacity 3, so a command applied in part
// before its refusal would show on window 0 or 1, and window 3 must stay uncreated. Z-order 3 and
// close mode 3 are refused only on the main window, since the sub-window test accepts them.
// Logical sides must lie in 1 to 8192.
TEST_F(WindowCommandTest, RefusalsChangeNothing) {
    ASSERT_EQ(Create(1, "one"), 0);
    struct Case {
        const char* what;
        WindowCommandArgs args;
        ErrorCode code;
    };
    // Builds the shared refusal arguments for window n, then lets the case's lambda change the one
    // field under test.
    auto with = [](int64_t n, auto set) {
        WindowCommandArgs a;
        a.window = n;
        a.caption = "changed";
        a.opacity = 3;
        set(a);
        return a;
    };
    const Case cases[] = {
        {"window 7", with(7, [](auto&) {}), 101310},
        {"window -1", with(-1, [](auto&) {}), 101310},
        {"z-order 3 on the main window", with(0, [](auto& a) { a.zOrder = 3; }), 101310},
        {"close mode 3 on the main window", with(0, [](auto& a) { a.closeMode = 3; }), 101310},
        {"close mode -1 on the main window", with(0, [](auto& a) { a.closeMode = 255; }), 101310},
        {"logical width 0", with(1, [](auto& a) { a.logicalWidth = 0; }), 101310},
        {"logical height 8193", with(1, [](auto& a) { a.logicalHeight = 8193; }), 101310},
        {"a layer set that is no group", with(1, [](auto& a) { a.layerSet = "nothing/"; }), 101250},
        {"a new window without caption", [] {
             WindowCommandArgs a;
             a.window = 3;
             a.opacity = 3;
             return a;
         }(), 101320},
    };
    for (const Case& c : cases) {
        // Each refusal is fatal and sets the quit flag, so reports and the flag are reset for
        // every case.
        ResetErrorReporting();
        g_QuitFlag = 0;
        EXPECT_EQ(WindowCommand(c.args), -1) << c.what;
        EXPECT_EQ(Codes(), (std::vector<ErrorCode>{c.code})) << c.what;
        EXPECT_EQ(g_QuitFlag.load(), 1) << c.what << ": every refusal is fatal";
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(g_ScreenWindows[i]->opacity, 256) << c.what;
            EXPECT_NE(std::string(g_ScreenWindows[i]->caption), "changed") << c.what;
        }
        EXPECT_EQ(Main()->closeMode, 1) << c.what;
        EXPECT_EQ(g_WindowCreated[3], -1) << c.what;
    }
}

// The window's x is its outer corner: x = 100 puts the client at 100 + 8 = 108. The y, the size
// and the caption stay as created.
TEST_F(WindowCommandTest, MoveOnlyMovesAndEmptyCaptionBecomesASpace) {
    ASSERT_EQ(Create(1, "one"), 0);
    const HeadlessWindowRecord before = Platform(1);
    WindowCommandArgs a = On(1);
    a.x = 100;
    ASSERT_EQ(WindowCommand(a), 0);
    Pump();
    HeadlessWindowRecord after = Platform(1);
    EXPECT_EQ(after.client.x, 108);
    EXPECT_EQ(after.client.y, 31);
    EXPECT_EQ(after.client.width, before.client.width);
    EXPECT_EQ(after.captionUtf8, "one");
    EXPECT_EQ(g_ScreenWindows[1]->x, 100);

    a = On(1);
    a.y = INT64_MAX;  // kept as 32 bits; the frame added without overflow
    ASSERT_EQ(WindowCommand(a), 0);
    // INT64_MAX keeps only its low 32 bits, all ones, which read as -1. The value is cut, not held
    // to the range.
    EXPECT_EQ(g_ScreenWindows[1]->y, -1);
    a = On(1);
    // INT32_MAX is stored as given, even though adding the left frame width would pass the 32-bit
    // range.
    a.x = INT32_MAX;
    ASSERT_EQ(WindowCommand(a), 0);
    EXPECT_EQ(g_ScreenWindows[1]->x, INT32_MAX);

    // An empty caption is replaced by a single space, in both the platform window and the record.
    a = On(1);
    a.caption = "";
    ASSERT_EQ(WindowCommand(a), 0);
    EXPECT_EQ(Platform(1).captionUtf8, " ");
    EXPECT_EQ(std::string(g_ScreenWindows[1]->caption), " ");
}

// Z-order 3 on a sub-window makes two platform calls: one drops topmost and one places the window
// behind the main window. Both are found in the recorded calls. Full screen on a sub-window is
// accepted but changes nothing.
TEST_F(WindowCommandTest, ZOrderCloseModesAndFullScreenOnASubWindow) {
    ASSERT_EQ(Create(1, "one"), 0);
    const PlatformWindow one = g_ScreenWindows[1]->windowHandle;
    WindowCommandArgs a = On(1);
    a.zOrder = 3;
    a.closeMode = 3;
    a.fullScreen = 1;
    ASSERT_EQ(WindowCommand(a), 0);
    const std::vector<std::string> calls = HeadlessWindowCalls();
    const std::string id = std::to_string(one);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "zorder " + id + " notopmost"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "zorder " + id + " behind " + std::to_string(Main()->windowHandle)),
              calls.end());
    EXPECT_EQ(g_ScreenWindows[1]->closeMode, 3);
    EXPECT_EQ(g_Display.fullScreen, 0) << "full screen is for the main window only";
    // Close mode 3 closes only that window.
    OnCloseBox(g_ScreenWindows[1]);
    // With close mode 3 the close box ends only this window: it is marked not created and no quit
    // message is posted. Query 2 asks whether the window exists, so the closed window now answers
    // Clear.
    EXPECT_EQ(g_WindowCreated[1], -1);
    EXPECT_FALSE(QuitMessagePosted());
    EXPECT_EQ(Info(1, {2}).kind, WindowInfoResult::Clear) << "a closed window answers as missing";

    // Z-order 1 on the main window makes it topmost.
    a = On(0);
    a.zOrder = 1;
    ASSERT_EQ(WindowCommand(a), 0);
    EXPECT_TRUE(Platform(0).topmost);
}

// A height of -1 keeps the current 128. The client becomes exactly 300 x 128, with no frame added
// to the logical size.
TEST_F(WindowCommandTest, NewLogicalSizeResizesASubWindowToExactlyThatSize) {
    ASSERT_EQ(Create(1, "one"), 0);
    WindowCommandArgs a = On(1);
    a.logicalWidth = 300;
    a.logicalHeight = -1;  // not given
    ASSERT_EQ(WindowCommand(a), 0);
    Pump();
    EXPECT_EQ(g_ScreenWindows[1]->logicalWidth, 300);
    EXPECT_EQ(g_ScreenWindows[1]->logicalHeight, 128);
    EXPECT_EQ(Platform(1).client.width, 300);
    EXPECT_EQ(Platform(1).client.height, 128);
}

// The aspect the desktop keeps while the player drags the main window's frame follows the game's
// logical size while the game lets the player size the window, and goes with the flag.
TEST_F(WindowCommandTest, TheAspectKeptWhileSizingFollowsTheLogicalSizeAndTheResizableFlag) {
    // Steps run in order on the main window and carry their state. A size given while fixed (1024
    // x 768) is what a later resizable step keeps. A step giving only the height keeps the earlier
    // width, which makes 800 x 600. An aspect of 0 x 0 means the desktop keeps no shape.
    struct Step {
        const char* what;
        std::optional<int64_t> width, height, resizable;
        bool fullScreen;
        int aspectWidth, aspectHeight;
    };
    const Step steps[] = {
        {"made without a sizing frame", {}, {}, {}, false, 0, 0},
        {"resizable", {}, {}, 1, false, 640, 480},
        {"16:9", 800, 450, {}, false, 800, 450},
        {"only the height", {}, 600, {}, false, 800, 600},
        {"fixed again", {}, {}, 0, false, 0, 0},
        {"a new size while fixed", 1024, 768, {}, false, 0, 0},
        {"resizable in full screen", {}, {}, 1, true, 1024, 768},
        {"fixed in full screen", {}, {}, 0, true, 0, 0},
    };
    for (const Step& step : steps) {
        // Full screen is switched by its own command only when the step wants a state different
        // from the current one, and it is pumped before the size step.
        if (step.fullScreen != (g_Display.fullScreen != 0)) {
            WindowCommandArgs full = On(0);
            full.fullScreen = step.fullScreen ? 1 : 0;
            ASSERT_EQ(WindowCommand(full), 0) << step.what;
            Pump();
        }
        WindowCommandArgs a = On(0);
        a.logicalWidth = step.width;
        a.logicalHeight = step.height;
        a.resizable = step.resizable;
        ASSERT_EQ(WindowCommand(a), 0) << step.what;
        Pump();
        EXPECT_EQ(Platform(0).aspectWidth, step.aspectWidth) << step.what;
        EXPECT_EQ(Platform(0).aspectHeight, step.aspectHeight) << step.what;
    }
    EXPECT_TRUE(Codes().empty());
}

// A window manager fits a window to the shape it is told to keep, on its own and at once: told the
// new shape while the window still has the old size, it answers with a size of its own besides the
// one asked (640 x 480 for 16:9 becomes 691 x 388), and the window procedure's fit of that answer
// may reach it after the size asked and undo it. So every shape the desktop is told to keep during
// a logical size change is the shape of the size the window has then, and the new size is asked
// with no shape kept or with its own.
TEST_F(WindowCommandTest, ANewLogicalSizeIsAskedBeforeTheDesktopKeepsItsShape) {
    // The main window is made resizable so that the desktop keeps a shape at all. The injected
    // Resized event at the logical size ends the re-centring this starts, so the changes below
    // begin from a settled window.
    WindowCommandArgs resizable = On(0);
    resizable.resizable = 1;
    ASSERT_EQ(WindowCommand(resizable), 0);
    // The desktop's answer to the new frame, which ends the re-centring.
    InjectWindowEvent(MakeWindowEvent(WindowEventKind::Resized, Main()->windowHandle, kLogicalWidth, kLogicalHeight));
    Pump();
    ASSERT_EQ(g_Display.recentrePending, 0);
    struct Change {
        const char* what;
        std::optional<int64_t> width, height;
    };
    const Change changes[] = {
        {"4:3 to 16:9", 800, 450},
        {"only the height, back to 4:3", {}, 600},
        {"a smaller 16:9", 640, 360},
    };
    const std::string id = std::to_string(Main()->windowHandle);
    for (const Change& change : changes) {
        // Only the calls made for this change are examined. The client size and the kept shape
        // start from their present values and are updated as each call is replayed in order.
        const size_t before = HeadlessWindowCalls().size();
        ScreenRect client = Platform(0).client;
        int keptWidth = Platform(0).aspectWidth, keptHeight = Platform(0).aspectHeight;
        WindowCommandArgs a = On(0);
        a.logicalWidth = change.width;
        a.logicalHeight = change.height;
        ASSERT_EQ(WindowCommand(a), 0) << change.what;
        Pump();
        const std::vector<std::string> calls = HeadlessWindowCalls();
        for (size_t i = before; i < calls.size(); ++i) {
            char kind[16] = {};
            unsigned long window = 0;
            int width = 0, height = 0;
            // Calls are read as a kind, a window id and WIDTHxHEIGHT. Calls of another form, or
            // for another window, are skipped.
            if (std::sscanf(calls[i].c_str(), "%15s %lu %dx%d", kind, &window, &width, &height) != 4 ||
                std::to_string(window) != id)
                continue;
            // Compares shapes by cross products in 64 bits, so no ratio is rounded: 800 x 450 and
            // 1600 x 900 give 800 * 900 = 1600 * 450 = 720000.
            const auto sameShape = [](int w1, int h1, int w2, int h2) {
                return static_cast<int64_t>(w1) * h2 == static_cast<int64_t>(w2) * h1;
            };
            // A size may be asked only while no shape is kept (0) or while the kept shape matches
            // the size asked. The tracked client then takes that size.
            if (std::string(kind) == "resize") {
                EXPECT_TRUE(keptWidth == 0 || sameShape(keptWidth, keptHeight, width, height))
                    << change.what << ": " << calls[i] << " asked while the desktop keeps " << keptWidth << "x"
                    << keptHeight;
                client.width = width;
                client.height = height;
            } else if (std::string(kind) == "aspect") {
                // A shape told to the desktop is either 0, which releases it, or the shape of the
                // window's size at that moment.
                EXPECT_TRUE(width == 0 || sameShape(width, height, client.width, client.height))
                    << change.what << ": " << calls[i] << " told while the window is " << client.width << "x"
                    << client.height;
                keptWidth = width;
                keptHeight = height;
            }
        }
        // When the change is done, both the client size and the kept shape equal the new logical
        // size.
        EXPECT_EQ(Platform(0).client.width, Main()->logicalWidth) << change.what;
        EXPECT_EQ(Platform(0).client.height, Main()->logicalHeight) << change.what;
        EXPECT_EQ(Platform(0).aspectWidth, Main()->logicalWidth) << change.what;
        EXPECT_EQ(Platform(0).aspectHeight, Main()->logicalHeight) << change.what;
    }
    EXPECT_TRUE(Codes().empty());
}

// A group created under W0 is found by window 1's layer set "set/". Taking the group as a window's
// set marks its layer as shown by the window.
TEST_F(WindowCommandTest, LayerSetShapeAndDragArea) {
    ASSERT_NE(CreateGroupCanvas("W0/set", 64, 32, 5), nullptr);
    ASSERT_EQ(Create(1, "one"), 0);
    WindowCommandArgs a = On(1);
    a.layerSet = "set/";
    ASSERT_EQ(WindowCommand(a), 0);
    ObjectNode* set = FindCgNode("W0/set", true);
    EXPECT_EQ(g_ScreenWindows[1]->layerSet, set);
    EXPECT_EQ(NodeLayer(set)->shownByWindow, 1);

    // A 4 x 4 drag handle at (10, 20): coloured except its top-left pixel.
    Picture("W0/handle", 10, 20, 4, 4, [](int x, int y) { return x == 0 && y == 0 ? 0xFF000000u : 0xFF0000FFu; });
    a = On(0);
    a.dragArea = "handle";
    a.shape = "handle";
    EXPECT_EQ(WindowCommand(a), 0);
    // The handle's one black pixel is outside, so its shape needs 4 rects: row 0 from x = 1, then
    // rows 1 to 3 in full.
    ASSERT_TRUE(Platform(0).shape.has_value());
    EXPECT_EQ(Platform(0).shape->size(), 4u);
    struct Click {
        int x, y;
        uint8_t request;
    };
    // Clicks are in logical coordinates against the layer at (10, 20). (11, 21) and (13, 23) fall
    // on coloured pixels, (10, 20) falls on the black corner, and (9, 21) and (14, 23) lie just
    // outside the layer on the left and right.
    for (Click c : {Click{11, 21, 1}, Click{10, 20, 0}, Click{9, 21, 0}, Click{13, 23, 1}, Click{14, 23, 0}}) {
        g_WindowEvents.dragRequest = 0;
        Main()->mouseX = c.x;
        Main()->mouseY = c.y;
        CheckWindowDragArea(Main());
        EXPECT_EQ(g_WindowEvents.dragRequest, c.request) << c.x << "," << c.y;
    }
    // A deleted drag layer drags nothing (and is not read).
    FreeNodeTree(FindCgNode("W0/handle", false));
    Main()->mouseX = 11;
    Main()->mouseY = 21;
    g_WindowEvents.dragRequest = 0;
    CheckWindowDragArea(Main());
    EXPECT_EQ(g_WindowEvents.dragRequest, 0);

    a = On(0);
    a.dragArea = "handle";
    // Naming the freed layer again is refused with 101250, the same code as a layer set that is no
    // group. The earlier commands in this test left no report.
    EXPECT_EQ(WindowCommand(a), -1);
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101250}));
}

// A 0 x 0 group cannot be a layer set. The command returns -1, leaves the main window's set unset,
// sets the quit flag and shows exactly one message box, whose first 8 Shift JIS bytes are
// compared.
TEST_F(WindowCommandTest, EmptyLayerSetShowsItsMessageAndQuits) {
    ASSERT_NE(CreateGroupCanvas("W0/empty", 0, 0, 5), nullptr);
    WindowCommandArgs a = On(0);
    a.layerSet = "empty/";
    EXPECT_EQ(WindowCommand(a), -1);
    EXPECT_EQ(Main()->layerSet, nullptr);
    EXPECT_EQ(g_QuitFlag.load(), 1);
    ASSERT_EQ(HeadlessMessageBoxRequests().size(), 1u);
    EXPECT_EQ(HeadlessMessageBoxRequests()[0].textSjis.substr(0, 8), "\x83T\x83""C\x83Y\x82\xaa");
}

// Query 15 reports full screen, and leaving full screen restores the 640-wide client.
// toggleMaximize flips the state on each call, which is read back through query 16; the second
// call brings the client width back to 640.
TEST_F(WindowCommandTest, FullScreenMinimiseAndMaximiseThroughTheCommand) {
    WindowCommandArgs a = On(0);
    a.fullScreen = 1;
    ASSERT_EQ(WindowCommand(a), 0);
    Pump();
    EXPECT_EQ(g_Display.fullScreen, 1);
    EXPECT_EQ(Info(0, {15}).number, 1);
    a.fullScreen = 0;
    ASSERT_EQ(WindowCommand(a), 0);
    Pump();
    EXPECT_EQ(g_Display.fullScreen, 0);
    EXPECT_EQ(Platform(0).client.width, 640);

    a = On(0);
    a.toggleMaximize = true;
    ASSERT_EQ(WindowCommand(a), 0);
    Pump();
    EXPECT_EQ(g_Display.maximized, 1);
    EXPECT_EQ(Info(0, {16}).number, 1);
    ASSERT_EQ(WindowCommand(a), 0);
    Pump();
    EXPECT_EQ(g_Display.maximized, 0);
    EXPECT_EQ(g_Display.clientWidth, 640);

    ASSERT_EQ(Create(1, "one"), 0);
    a = On(1);
    // Minimise 2 on a sub-window minimises it and hides it, and query 17 reports that as 1.
    // Minimise 0 restores it.
    a.minimize = 2;
    ASSERT_EQ(WindowCommand(a), 0);
    Pump();
    EXPECT_TRUE(Platform(1).minimized);
    EXPECT_FALSE(Platform(1).shown);
    EXPECT_EQ(Info(1, {17}).number, 1);
    a.minimize = 0;
    ASSERT_EQ(WindowCommand(a), 0);
    Pump();
    EXPECT_FALSE(Platform(1).minimized);
    EXPECT_EQ(Info(1, {17}).number, 0);
}

// With no window number the command does nothing and reports nothing. Hiding keeps the window
// created. The main window is refused with 101330 and window 9 with 101310, and the reports build
// up in call order.
TEST_F(WindowCommandTest, HideCommand) {
    ASSERT_EQ(Create(1, "one"), 0);
    EXPECT_EQ(HideWindowCommand(std::nullopt), 0);
    EXPECT_EQ(HideWindowCommand(1), 0);
    EXPECT_FALSE(Platform(1).shown);
    EXPECT_EQ(g_WindowCreated[1], 1);
    EXPECT_EQ(HideWindowCommand(2), 0) << "a window not created: nothing to hide";
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(HideWindowCommand(0), -1);
    EXPECT_EQ(HideWindowCommand(9), -1);
    EXPECT_EQ(Codes(), (std::vector<ErrorCode>{101330, 101310}));
}

// The command answers the first present id in an order of its own, not in the ids' order: 3
// (opacity, set to 77 here) wins over 10, and 15 (full screen) wins over 14. An answer that does
// not fit the target gives Nothing or Refused, and a window not created or out of range gives
// Clear.
TEST_F(WindowCommandTest, InformationByTheFirstGivenQuery) {
    Main()->opacity = 77;
    struct Case {
        const char* what;
        int64_t window;
        std::set<int> ids;
        bool stringTarget;
        WindowInfoResult::Kind kind;
        int64_t number;
    };
    // Query 7 gives the outer left edge, the client's x less the 8-pixel left frame. The expected
    // value is read from the platform when the array is built.
    const Case cases[] = {
        {"exists", 0, {2}, false, WindowInfoResult::Number, 1},
        {"exists into a string", 0, {2}, true, WindowInfoResult::Refused, 0},
        {"opacity before width", 0, {10, 3}, false, WindowInfoResult::Number, 77},
        {"logical width", 0, {10}, false, WindowInfoResult::Number, 640},
        {"client height", 0, {13}, false, WindowInfoResult::Number, 480},
        {"full screen before the monitor", 0, {14, 15}, false, WindowInfoResult::Number, 0},
        {"left edge of the window", 0, {7}, false, WindowInfoResult::Number, Platform(0).client.x - 8},
        {"caption into a number: nothing", 0, {6}, false, WindowInfoResult::Nothing, 0},
        {"no query", 0, {}, false, WindowInfoResult::Nothing, 0},
        {"window not created", 2, {3}, false, WindowInfoResult::Clear, 0},
        {"no such window", 7, {3}, false, WindowInfoResult::Clear, 0},
    };
    for (const Case& c : cases) {
        const WindowInfoResult r = Info(c.window, c.ids, c.stringTarget);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.number, c.number) << c.what;
    }
    // The same caption query into a string gives the main window's caption as text.
    const WindowInfoResult caption = Info(0, {6}, true);
    EXPECT_EQ(caption.kind, WindowInfoResult::Text);
    EXPECT_EQ(caption.text, "main");
}

}  // namespace
