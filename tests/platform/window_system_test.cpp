// The window layer: the window thread's request queue, the headless backend and the raise signal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/input/input_source.h"
#include "platform/temp_folder.h"
#include "platform/window/raise_signal.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_requests.h"
#include "platform/window/window_system.h"

namespace {

// The test thread becomes the window thread, and four callers post 50 requests each. A request
// counts only if it ran on this thread and OnWindowThread agreed, so a total of 200 shows that
// every request was run here by the serving loop.
TEST(WindowRequests, RunOnTheWindowThreadWhileItServes) {
    SetWindowThread(true);
    const std::thread::id windowThread = std::this_thread::get_id();
    constexpr int kThreads = 4, kCalls = 50;
    std::atomic<int> onWindowThread{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i)
                RunOnWindowThread([&] {
                    if (std::this_thread::get_id() == windowThread && OnWindowThread()) onWindowThread.fetch_add(1);
                });
            finished.fetch_add(1);
            // Each caller wakes the window thread after it raises finished, so the serving loop
            // checks its condition again; this wait has no time limit, so the wake is what lets it
            // see the last caller finish.
            WakeWindowThread();
        });
    // With kWaitWindowForever the call returns true once the condition holds.
    EXPECT_TRUE(ServeWindowRequestsUntil([&] { return finished.load() == kThreads; }, kWaitWindowForever));
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(onWindowThread.load(), kThreads * kCalls);
    // The window-thread setting outlives the test, so it is cleared for the tests that follow.
    SetWindowThread(false);
}

// With no window thread, the request runs on whichever thread asked for it, here a second thread,
// so ranOn must equal that thread's id.
TEST(WindowRequests, WithoutAWindowThreadCallsRunInPlace) {
    SetWindowThread(false);
    std::thread::id ranOn;
    std::thread other([&] { RunOnWindowThread([&] { ranOn = std::this_thread::get_id(); }); });
    // The id is read before join, because a joined std::thread reports the default id.
    const std::thread::id otherId = other.get_id();
    other.join();
    EXPECT_EQ(ranOn, otherId);
}

// A condition that never holds ends at the time limit and returns false. A condition that becomes
// true ends the wait only after the waker's 20 ms sleep, its flag and its wake.
TEST(WindowRequests, WaitEndsAtItsTimeOrWhenWokenWithTheConditionMet) {
    SetWindowThread(true);
    EXPECT_FALSE(ServeWindowRequestsUntil([] { return false; }, 5));
    std::atomic<bool> ready{false};
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ready = true;
        WakeWindowThread();
    });
    EXPECT_TRUE(ServeWindowRequestsUntil([&] { return ready.load(); }, kWaitWindowForever));
    waker.join();
    SetWindowThread(false);
}

// Each test gets a fresh headless window system. Recorded windows are cleared before start-up so
// records from an earlier test never show. Teardown stops the system before it lifts the forced
// headless mode.
class HeadlessWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        ResetHeadlessWindows();
        ASSERT_TRUE(InitWindowSystem());
        EXPECT_TRUE(WindowSystemHeadless());
    }
    void TearDown() override {
        ShutdownWindowSystem();
        ForceHeadless(false);
    }
};

TEST_F(HeadlessWindowTest, KeepsTheLastPresentedPictureRowByRow) {
    WindowCreateParams params;
    // The caption is given in Shift-JIS, and the record must hold the same text in UTF-8.
    params.captionSjis = "\x83Q\x81[\x83\x80";  // "ゲーム"
    params.client = {10, 20, 4, 3};
    PlatformWindow w = CreatePlatformWindow(params);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(HeadlessWindow(w)->captionUtf8, "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0");

    // A 3 x 2 picture in a 5-pixel stride; pixel (x, y) = B x, G y, R 7, A 255.
    const int width = 3, height = 2;
    // The stride is 20 bytes for rows of 12, so each row has 8 padding bytes of 0xCC that must not
    // reach the kept picture.
    const size_t stride = 5 * 4;
    std::vector<uint8_t> pixels(stride * height, 0xCC);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[y * stride + x * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 7;
            p[3] = 255;
        }
    // The destination is 4 x 3 while the picture is 3 x 2; the record keeps the destination as
    // given.
    ASSERT_TRUE(PresentPlatformWindow(w, {pixels.data(), width, height, stride}, {0, 0, 4, 3}));
    std::optional<HeadlessWindowRecord> rec = HeadlessWindow(w);
    ASSERT_EQ(rec->picture.size(), static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The kept picture is packed with no padding: pixel (2, 1) starts at (1 x 3 + 2) x 4 =
            // 20, and the 24 bytes checked above are all of it.
            const uint8_t* p = &rec->picture[(y * width + x) * 4];
            EXPECT_EQ(p[0], x);
            EXPECT_EQ(p[1], y);
            EXPECT_EQ(p[2], 7);
            EXPECT_EQ(p[3], 255);
        }
    EXPECT_EQ(rec->presentDest, (ScreenRect{0, 0, 4, 3}));
    EXPECT_EQ(rec->presentCount, 1);
    // A picture that claims a stride shorter than its rows is refused.
    EXPECT_FALSE(PresentPlatformWindow(w, {pixels.data(), width, height, 8}, {0, 0, 4, 3}));
}

// Each call adds one event in call order. Showing gives Exposed, moving gives Moved, resizing
// gives Resized and raising gives FocusGained. The client rect follows the move and the resize.
TEST_F(HeadlessWindowTest, CallsProduceTheEventsADesktopWould) {
    PlatformWindow w = CreatePlatformWindow({});
    ShowPlatformWindow(w, true);
    MovePlatformWindow(w, 30, 40);
    ResizePlatformWindow(w, 320, 200);
    RaisePlatformWindow(w);
    std::vector<WindowEventKind> kinds;
    WindowEvent e;
    // PollWindowEvent takes one event at a time and returns false once the queue is empty.
    while (PollWindowEvent(&e)) {
        EXPECT_EQ(e.window, w);
        kinds.push_back(e.kind);
        if (e.kind == WindowEventKind::Moved) {
            EXPECT_EQ((std::pair{e.a, e.b}), (std::pair{30, 40}));
        }
        if (e.kind == WindowEventKind::Resized) {
            EXPECT_EQ((std::pair{e.a, e.b}), (std::pair{320, 200}));
        }
    }
    EXPECT_EQ(kinds, (std::vector<WindowEventKind>{WindowEventKind::Exposed, WindowEventKind::Moved,
                                                   WindowEventKind::Resized, WindowEventKind::FocusGained}));
    EXPECT_EQ(GetPlatformWindowClientRect(w), (ScreenRect{30, 40, 320, 200}));
    EXPECT_EQ(HeadlessWindow(w)->raiseCount, 1);
}

// Injection from another thread is complete once that thread is joined. The 100 events then come
// out in injection order, with the counter in a, and nothing follows them.
TEST_F(HeadlessWindowTest, InjectedEventsArriveInOrderFromAnyThread) {
    std::thread other([] {
        for (int i = 0; i < 100; ++i) InjectWindowEvent(MakeWindowEvent(WindowEventKind::KeyDown, 1, i));
    });
    other.join();
    WindowEvent e;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(PollWindowEvent(&e));
        EXPECT_EQ(e.a, i);
    }
    EXPECT_FALSE(PollWindowEvent(&e));
}

// The input method took a key's press: the repeats that come while it is held are translated and
// queued while the key is claimed, and the release that ends the claim may be translated in the
// same pump, before the frame loop takes the queue. Order decides: no repeat counts, and the next
// press is the game's.
TEST_F(HeadlessWindowTest, AClaimedKeysRepeatsNeverCountHoweverSoonItsReleaseEndsTheClaim) {
    // Each key is given by its SDL keycode, its SDL scancode and the virtual key carried in the
    // events.
    const struct {
        const char* name;
        int sdlKeycode, sdlScancode, vk;
    } keys[] = {{"Return", '\r', 40, 0x0D}, {"Escape", 27, 41, 0x1B}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        // The claim is lifted before any event is polled, yet the three repeats still must not
        // come out. They are therefore judged by where they stand in the queue relative to the
        // release, not by the claim as it stands when polling.
        ClaimPlatformKeyPress(k.sdlKeycode, k.sdlScancode);
        for (int repeat = 0; repeat < 3; ++repeat)
            InjectWindowEvent(MakeWindowEvent(WindowEventKind::KeyDown, 1, k.vk));
        UnclaimPlatformKeyPress(k.sdlKeycode, k.sdlScancode);  // the release, as the client translates it
        InjectWindowEvent(MakeWindowEvent(WindowEventKind::KeyUp, 1, k.vk));
        InjectWindowEvent(MakeWindowEvent(WindowEventKind::KeyDown, 1, k.vk));
        std::vector<WindowEventKind> taken;
        // Draining the queue for each key leaves it empty for the next key.
        for (WindowEvent e; PollWindowEvent(&e);) taken.push_back(e.kind);
        EXPECT_EQ(taken, (std::vector<WindowEventKind>{WindowEventKind::KeyUp, WindowEventKind::KeyDown}));
    }
}

// A point left of every monitor maps to monitor 0, and one right of them all maps to monitor 1. A
// framed default style has nonzero frame extents, and an unframed one has all-zero extents.
TEST_F(HeadlessWindowTest, MonitorsAndWorkAreaAreSettable) {
    SetHeadlessMonitors({{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}}, ScreenRect{0, 0, 1280, 984});
    EXPECT_EQ(ListMonitors().size(), 2u);
    EXPECT_EQ(GetWorkArea(), (ScreenRect{0, 0, 1280, 984}));
    EXPECT_EQ(MonitorIndexAt(2000, 500), 1);
    EXPECT_EQ(MonitorIndexAt(-50, 500), 0);
    EXPECT_EQ(MonitorIndexAt(5000, 10), 1);
    SetHeadlessMonitors({{0, 0, 800, 600}}, std::nullopt);
    EXPECT_EQ(GetWorkArea(), std::nullopt);
    EXPECT_EQ(GetFrameExtents({}), (FrameExtents{8, 31, 8, 8}));
    WindowStyle bare;
    bare.framed = false;
    EXPECT_EQ(GetFrameExtents(bare), FrameExtents{});
}

TEST_F(HeadlessWindowTest, FullScreenModesAndSizeStatesComeAndGoLikeADesktops) {
    SetHeadlessMonitors({{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}}, ScreenRect{0, 0, 1280, 984});
    WindowCreateParams params;
    params.client = {1500, 100, 640, 480};
    const PlatformWindow w = CreatePlatformWindow(params);
    // Monitor 1's list starts with its own 1920 x 1080 mode; an index with no monitor gives an
    // empty list.
    EXPECT_EQ(ListDisplayModes(1).front(), (DisplayMode{1920, 1080, 32, 60}));
    EXPECT_TRUE(ListDisplayModes(5).empty());

    // A mode change on the second monitor: the monitor reports the mode while it lasts.
    ASSERT_TRUE(EnterPlatformFullScreen(w, 1, DisplayMode{1280, 720, 32, 60}));
    EXPECT_EQ(ListMonitors()[1], (ScreenRect{1280, 0, 1280, 720}));
    EXPECT_EQ(GetPlatformWindowClientRect(w), (ScreenRect{1280, 0, 1280, 720}));
    EXPECT_EQ(ListDisplayModes(1).front().width, 1920) << "the modes stay the monitor's own";
    LeavePlatformFullScreen(w);
    EXPECT_EQ(ListMonitors()[1], (ScreenRect{1280, 0, 1920, 1080}));
    EXPECT_EQ(GetPlatformWindowClientRect(w), (ScreenRect{1500, 100, 640, 480}));
    // A refused full screen makes Enter return false and leaves the window out of full screen.
    SetHeadlessFullScreenRefused(true);
    EXPECT_FALSE(EnterPlatformFullScreen(w, 0, std::nullopt));
    EXPECT_FALSE(HeadlessWindow(w)->fullScreen);
    SetHeadlessFullScreenRefused(false);

    // A window destroyed in full screen takes its mode change with it.
    const PlatformWindow other = CreatePlatformWindow(params);
    ASSERT_TRUE(EnterPlatformFullScreen(other, 0, DisplayMode{800, 600, 32, 60}));
    EXPECT_EQ(ListMonitors()[0].width, 800);
    // Destroying the window, without leaving full screen first, gives monitor 0 its own width
    // back.
    DestroyPlatformWindow(other);
    EXPECT_EQ(ListMonitors()[0].width, 1280);

    // Maximize uses the work area set above, which lies on monitor 0, even though the window sits
    // on monitor 1.
    SetPlatformWindowSizeState(w, WindowSizeState::Maximize);
    EXPECT_EQ(GetPlatformWindowClientRect(w), (ScreenRect{0, 0, 1280, 984}));
    SetPlatformWindowSizeState(w, WindowSizeState::Restore);
    EXPECT_EQ(GetPlatformWindowClientRect(w), (ScreenRect{1500, 100, 640, 480}));
    SetPlatformWindowSizeState(w, WindowSizeState::Minimize);
    // The second Minimize adds no event, so Minimized appears once.
    SetPlatformWindowSizeState(w, WindowSizeState::Minimize);
    EXPECT_TRUE(HeadlessWindow(w)->minimized);
    std::vector<WindowEventKind> kinds;
    WindowEvent e;
    // Only w's events are kept, because the other window's full-screen events are in the same
    // queue.
    while (PollWindowEvent(&e))
        if (e.window == w) kinds.push_back(e.kind);
    using K = WindowEventKind;
    // The first two Moved/Resized pairs come from entering and leaving full screen. The refused
    // attempt adds nothing. Restore brings only Resized after Restored.
    EXPECT_EQ(kinds, (std::vector<K>{K::Moved, K::Resized, K::Moved, K::Resized, K::Maximized, K::Resized,
                                     K::Restored, K::Resized, K::Minimized}));
}

// A color cursor of 2 x 2 pixels needs at least 8 bytes per row. The one with stride 8 is kept
// byte for byte, and the one with stride 4 is refused. A warp sets the position that is read back.
TEST_F(HeadlessWindowTest, CursorShapesAndWarpsAreKept) {
    SetPlatformSystemCursor(SystemCursor::Hand);
    EXPECT_EQ(HeadlessCursor().shape, SystemCursor::Hand);
    const std::vector<uint8_t> pixels(2 * 2 * 4, 0x7F);
    ASSERT_TRUE(SetPlatformColorCursor({pixels.data(), 2, 2, 8}, 1, 0));
    EXPECT_TRUE(HeadlessCursor().color);
    EXPECT_EQ(HeadlessCursor().picture, pixels);
    EXPECT_FALSE(SetPlatformColorCursor({pixels.data(), 2, 2, 4}, 0, 0)) << "a stride shorter than a row";
    WarpPlatformCursor(300, 200);
    int x = 0, y = 0;
    ASSERT_TRUE(GetPlatformCursorPos(&x, &y));
    EXPECT_EQ((std::pair{x, y}), (std::pair{300, 200}));
}

// The listener answers only to its own instance name. Two sends before a poll show up as a single
// true Poll. After Close, sends fail and the socket file is gone from the folder.
TEST(RaiseSignal, SecondStartReachesTheListenerOfItsInstanceNameOnly) {
    TempFolder dir;
    const std::string name = ":tmp:game:qokari";
    EXPECT_FALSE(SendRaiseSignal(dir.path(), name)) << "nobody listens yet";
    RaiseSignalListener listener;
    ASSERT_TRUE(listener.Open(dir.path(), name));
    EXPECT_FALSE(listener.Poll());
    EXPECT_TRUE(SendRaiseSignal(dir.path(), name));
    EXPECT_TRUE(SendRaiseSignal(dir.path(), name));
    EXPECT_TRUE(listener.Poll());
    EXPECT_FALSE(listener.Poll()) << "both requests were taken at once";
    EXPECT_FALSE(SendRaiseSignal(dir.path(), ":tmp:game:other"));
    listener.Close();
    EXPECT_FALSE(SendRaiseSignal(dir.path(), name));
    EXPECT_TRUE(dir.Entries().empty()) << "the socket file goes with the listener";
}

// A plain file already at the socket's name does not stop Open; the listener takes that name over
// and receives sends.
TEST(RaiseSignal, ListenerReplacesASocketFileLeftByACopyThatDied) {
    TempFolder dir;
    dir.WriteFile(RaiseSocketName("x"), "stale");
    RaiseSignalListener listener;
    ASSERT_TRUE(listener.Open(dir.path(), "x"));
    EXPECT_TRUE(SendRaiseSignal(dir.path(), "x"));
    EXPECT_TRUE(listener.Poll());
}

}  // namespace
