// Aspect sizing, tracking limits, the dropped-file list and the busy depth of the window procedure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/engine_locks.h"
#include "core/windows/dropped_files.h"
#include "core/windows/window_busy.h"
#include "core/windows/window_sizing.h"
#include "platform/files/host_path.h"
#include "platform/temp_folder.h"

namespace {

// The frame adds 16 to the client's width and 39 to its height.
constexpr int32_t kFw = 16, kFh = 39;  // what the frame adds
// Aspect of the 640 x 480 logical picture, shared by the sizing tests.
const double kAspect43 = WindowAspect(640, 480);

// Outer rectangle as left, top, right, bottom around a client of the given size, so Outer(0, 0,
// 640, 480) is {0, 0, 656, 519}.
EdgeRect Outer(int32_t left, int32_t top, int32_t clientWidth, int32_t clientHeight) {
    return {left, top, left + clientWidth + kFw, top + clientHeight + kFh};
}

TEST(OnSizing, EachEdgeAndCornerKeepsFourToThree) {
    struct Case {
        const char* what;
        int edge;
        EdgeRect dragged, expected;
    };
    // Client 740x480 needs a height of 555; client 640x600 a width of 800. At the corners a client
    // of 700x600 is short in width (grows to 800), one of 740x500 short in height (grows to 555).
    const Case cases[] = {
        {"right", kSizingRight, Outer(0, 0, 740, 480), Outer(0, 0, 740, 555)},
        {"left", kSizingLeft, Outer(-100, 0, 740, 480), Outer(-100, 0, 740, 555)},
        {"bottom", kSizingBottom, Outer(0, 0, 640, 600), Outer(0, 0, 800, 600)},
        {"top", kSizingTop, Outer(0, -120, 640, 600), Outer(0, -120, 800, 600)},
        {"bottom-right wide", kSizingBottomRight, Outer(0, 0, 700, 600), Outer(0, 0, 800, 600)},
        {"bottom-right tall", kSizingBottomRight, Outer(0, 0, 740, 500), Outer(0, 0, 740, 555)},
        {"top-left wide", kSizingTopLeft, Outer(-60, -120, 700, 600), Outer(-160, -120, 800, 600)},
        {"top-left tall", kSizingTopLeft, Outer(-100, -20, 740, 500), Outer(-100, -75, 740, 555)},
        {"top-right wide", kSizingTopRight, Outer(0, -120, 700, 600), Outer(0, -120, 800, 600)},
        {"top-right tall", kSizingTopRight, Outer(0, -20, 740, 500), Outer(0, -75, 740, 555)},
        {"bottom-left wide", kSizingBottomLeft, Outer(-60, 0, 700, 600), Outer(-160, 0, 800, 600)},
        {"bottom-left tall", kSizingBottomLeft, Outer(-100, 0, 740, 500), Outer(-100, 0, 740, 555)},
    };
    // The frame is taken off before the aspect is applied and put back afterwards, so kFw and kFh
    // never enter the ratio.
    for (const Case& c : cases) EXPECT_EQ(OnSizing(c.dragged, c.edge, kAspect43, kFw, kFh), c.expected) << c.what;
    // Unknown edges leave the rectangle alone.
    EXPECT_EQ(OnSizing(Outer(0, 0, 700, 600), 0, kAspect43, kFw, kFh), Outer(0, 0, 700, 600));
}

TEST(OnSizing, AspectOfAPictureWithoutHeightIsOne) {
    EXPECT_EQ(WindowAspect(640, 0), 1.0);
    // With an aspect of 1, a right drag turns the 300 x 200 client square at 300 x 300.
    EXPECT_EQ(OnSizing(Outer(0, 0, 300, 200), kSizingRight, WindowAspect(640, 0), kFw, kFh), Outer(0, 0, 300, 300));
}

TEST(OnGetMinMaxInfo, TracksFromAQuarterToTheDesktop) {
    // 1920x1080: the height limits, 1440x1080; the shorter logical side 480 gives 120.
    TrackingLimits t = OnGetMinMaxInfo(640, 480, 1920, 1080, kFw, kFh);
    EXPECT_EQ(t.minimum, (SizeInt{kFw + 160, kFh + 120}));
    EXPECT_EQ(t.maximum, (SizeInt{kFw + 1440, kFh + 1080}));
    // 1280x1024: the width limits, 1280x960.
    t = OnGetMinMaxInfo(640, 480, 1280, 1024, kFw, kFh);
    EXPECT_EQ(t.maximum, (SizeInt{kFw + 1280, kFh + 960}));
    // 16:9 on 1920x1200: 1920x1080.
    t = OnGetMinMaxInfo(1280, 720, 1920, 1200, 0, 0);
    EXPECT_EQ(t.minimum, (SizeInt{320, 180}));
    EXPECT_EQ(t.maximum, (SizeInt{1920, 1080}));
}

TEST(FitClientToAspect, TheLimitingSideKeepsItsLength) {
    // Height 600 limits the first case and width 800 the second. With a zero height the width
    // rules, and 801 * 3 / 4 = 600.75 comes out as 601.
    EXPECT_EQ(FitClientToAspect(1000, 600, kAspect43), (SizeInt{800, 600}));
    EXPECT_EQ(FitClientToAspect(800, 900, kAspect43), (SizeInt{800, 600}));
    EXPECT_EQ(FitClientToAspect(801, 0, kAspect43), (SizeInt{801, 601}));
}

TEST(PlaceChildWindow, FollowsThePresentedPicture) {
    // 640x480 shown at 1280x960 in a 1440x960 client: 80 pixels of border on each side.
    const ChildPlacement p = PlaceChildWindow({100, 50, 320, 240}, {1440, 960}, {1280, 960}, {640, 480});
    // The expected x works out to 225 + 80 = 305, y to 100, and the size to 320 x 240 doubled.
    EXPECT_EQ(p, (ChildPlacement{100 * 1440 / 640 + 80, 50 * 2, 640, 480}));
    // A zero logical size leaves the placement as given.
    EXPECT_EQ(PlaceChildWindow({10, 20, 30, 40}, {100, 100}, {100, 100}, {0, 0}), (ChildPlacement{10, 20, 30, 40}));
    // Half of each difference between the two frame sizes: (16 - 6) / 2 = 5 and (39 - 29) / 2 = 5.
    EXPECT_EQ(RecentreOffset({16, 39}, {6, 29}), (SizeInt{5, 5}));
}

// ---- Dropped files ----

class DroppedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dropped-file list is used under the engine locks, so they exist before it is
        // cleared.
        InitLocks();
        ClearDroppedFiles();
    }
    void TearDown() override { ClearDroppedFiles(); }
};

TEST_F(DroppedFilesTest, ThreeFilesAndAFolder) {
    const std::vector<DroppedPath> paths = {
        {"/home/player/a.png", false},
        {"/home/player/music/b.ogg", false},
        {"/home/player/\xe7\x94\xbb\xe5\x83\x8f", true},  // 画像
        {"/home/player/c.txt", false},
    };
    // The return value is the number of names kept.
    EXPECT_EQ(ReplaceDroppedFiles(paths), 4u);
    EXPECT_EQ(DroppedFileCount(), 4);
    // Slashes become backslashes, folders get a trailing backslash, and the names are read as
    // Shift-JIS. A negative index or one past the count gives nullopt.
    EXPECT_EQ(DroppedFileName(0), "\\home\\player\\a.png");
    EXPECT_EQ(DroppedFileName(1), "\\home\\player\\music\\b.ogg");
    EXPECT_EQ(DroppedFileName(2), "\\home\\player\\\x89\xe6\x91\x9c\\");  // 画像 in Shift-JIS, then "\"
    EXPECT_EQ(DroppedFileName(3), "\\home\\player\\c.txt");
    EXPECT_EQ(DroppedFileName(4), std::nullopt);
    EXPECT_EQ(DroppedFileName(-1), std::nullopt);

    // The next drop replaces the list.
    EXPECT_EQ(ReplaceDroppedFiles(std::vector<DroppedPath>{{"/x", false}}), 1u);
    EXPECT_EQ(DroppedFileCount(), 1);
    EXPECT_EQ(DroppedFileName(1), std::nullopt);
}

TEST_F(DroppedFilesTest, SeventyThousandKeepTheFirst65536) {
    std::vector<DroppedPath> paths;
    for (int i = 0; i < 70000; ++i) paths.push_back({"/d/" + std::to_string(i), false});
    // Only the first kMaxDroppedFiles names are kept, here 65536, so the last kept name is
    // "\d\65535".
    EXPECT_EQ(ReplaceDroppedFiles(paths), kMaxDroppedFiles);
    EXPECT_EQ(DroppedFileCount(), 65536);
    EXPECT_EQ(DroppedFileName(65535), "\\d\\65535");
    EXPECT_EQ(DroppedFileName(65536), std::nullopt);
}

TEST_F(DroppedFilesTest, ANameThatWouldNotFitIsLeftOutNotCut) {
    // A name may take at most 520 bytes, counting a folder's trailing backslash. The fourth path,
    // at 521 bytes, is left out.
    const std::string long520 = "/" + std::string(519, 'f');  // 520 bytes
    const std::string long519 = "/" + std::string(518, 'g');  // 519 bytes
    const std::vector<DroppedPath> paths = {
        {long520, true},   // 521 with its "\": left out
        {long520, false},  // 520: fits
        {long519, true},   // 520 with its "\": fits
        {"/" + std::string(520, 'h'), false},
    };
    // Entries that are left out leave no gap: the two names kept sit at indices 0 and 1.
    EXPECT_EQ(ReplaceDroppedFiles(paths), 2u);
    const std::optional<std::string> file = DroppedFileName(0);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 520u);
    EXPECT_EQ(file->front(), '\\');
    const std::optional<std::string> folder = DroppedFileName(1);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->size(), 520u);
    EXPECT_EQ(folder->back(), '\\');
}

// A name Shift-JIS cannot spell still names the dropped file: its game path leads back to it.
TEST_F(DroppedFilesTest, NamesWithoutAShiftJisFormStillLeadToTheFile) {
    TempFolder dir;
    dir.WriteFile("\xf0\x9f\x98\x80.png", "p");
    const std::vector<DroppedPath> paths = {{dir / "\xf0\x9f\x98\x80.png", false}, {"/tmp/ok.png", false}};
    EXPECT_EQ(ReplaceDroppedFiles(paths), 2u);
    std::optional<std::string> name = DroppedFileName(0);
    ASSERT_TRUE(name);
    ResolveOptions absolute;
    absolute.allowAbsolute = true;
    // The stored name resolves back to the real file once absolute paths are allowed.
    EXPECT_EQ(ResolveExistingPath("/", *name, absolute), dir / "\xf0\x9f\x98\x80.png");
    EXPECT_EQ(DroppedFileName(1), "\\tmp\\ok.png");
}

TEST_F(DroppedFilesTest, AScriptMayStoreTheCountButNamesStayInTheList) {
    ReplaceDroppedFiles(std::vector<DroppedPath>{{"/a", false}, {"/b", false}});
    // Only the count changes. A name is read when its index is below both the count and the list's
    // length, so 0 hides both names and 50 still shows only two.
    SetDroppedFileCount(0);
    EXPECT_EQ(DroppedFileName(0), std::nullopt);
    SetDroppedFileCount(50);
    EXPECT_EQ(DroppedFileCount(), 50);
    EXPECT_EQ(DroppedFileName(1), "\\b");
    EXPECT_EQ(DroppedFileName(2), std::nullopt);
}

TEST_F(DroppedFilesTest, ConcurrentDropsAndReads) {
    std::atomic<bool> stop{false};
    // The list can be replaced between reading the count and reading a name, so a missing name is
    // allowed. Any name that is returned must still start with a backslash.
    std::thread reader([&] {
        while (!stop.load()) {
            const int32_t n = DroppedFileCount();
            for (int32_t i = 0; i < n; ++i) {
                std::optional<std::string> name = DroppedFileName(i);
                if (name) {
                    EXPECT_EQ(name->front(), '\\');
                }
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        std::vector<DroppedPath> paths;
        // Rounds drop between 1 and 7 names, and the name at index 3 is a folder.
        for (int i = 0; i <= round % 7; ++i) paths.push_back({"/r" + std::to_string(round) + "/" + std::to_string(i), i == 3});
        ReplaceDroppedFiles(paths);
    }
    stop = true;
    reader.join();
}

// ---- Busy depth ----

TEST(WindowProcedureBusy, NestedMessagesKeepItBusyUntilTheOutermostEnds) {
    // The busy state is a depth: nested scopes keep it busy until the outermost scope ends.
    EXPECT_FALSE(WindowProcedureBusy());
    {
        WindowProcedureScope outer;
        {
            WindowProcedureScope inner;
            EXPECT_TRUE(WindowProcedureBusy());
        }
        EXPECT_TRUE(WindowProcedureBusy());
    }
    EXPECT_FALSE(WindowProcedureBusy());
    // When the procedure is not busy, waiting returns without blocking.
    WaitWindowProcedureIdle();  // returns at once
}

TEST(WindowProcedureBusy, ConcurrentFrameWaitsForTheMessageToEnd) {
    std::atomic<bool> handled{false};
    EnterWindowProcedure();
    std::thread frame([&] {
        WaitWindowProcedureIdle();
        EXPECT_TRUE(handled.load());
    });
    // Gives the frame thread time to start waiting while the message is still being handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set before leaving, so a waiter released only by LeaveWindowProcedure always sees true.
    handled = true;
    LeaveWindowProcedure();
    frame.join();
}

}  // namespace
