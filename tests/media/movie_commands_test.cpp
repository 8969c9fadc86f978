// The movie commands from assembled scripts: the main-window movie on the null graph (its end comes
// back through the window procedure), the layer movie on a Theora clip made here, and the helpers'
// tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_procedure.h"
#include "layers/cg_layer.h"
#include "layers/layer_command.h"
#include "layers/layer_tree.h"
#include "media/movies/ogv_movie.h"
#include "media/movies/system_movie.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/dialogs/message_box.h"
#include "platform/window/window_system.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"
#include "tests/script/script_test_support.h"
#include "tests/support/theora_test_clip.h"

namespace {
using namespace movie_test;

// Tests assemble scripts that drive the movie, movieinfo, ogv and ogvinfo commands, with a
// headless backend and a test clock starting at 10000. The main-window movie runs on the null
// graph; tests read its record of plays, stops, last rectangle, volume and host path. The graph's
// end event is posted as a window event and handed to HandleWindowMessage. Layer-movie tests write
// a generated Theora clip and check layer pixels as StepOgvMovie runs at chosen clock times. Table
// tests call MpegKindOfFile, MovieVolumeHundredthsDb, ScaleMovieRect and MoviePathForm directly.
constexpr int kSlotWait = 104;
constexpr PlatformWindow kMainHandle = 7;
// "ムービー再生エラー (Error No.%d)" with -100
const std::string kPlayErrorText = "\x83\x80\x81[\x83r\x81[\x8D\xC4\x90\xB6\x83G\x83\x89\x81[ (Error No.-100)";

// Handler for slot 104: it stores the first argument as the task's frame wait and returns -1 on
// both paths.
int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

class MovieCommandsTest : public script_test::ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        ForceHeadless(true);
        UseTestClock(true);
        // A fixed start lets AdvanceTestClock steps land exactly on the frame and end times the
        // tests trace.
        SetTestClock(10000);
        ClearHeadlessMessageBoxRequests();
        // The null graph's record and options are reset so play and stop counts start at zero in
        // each test.
        ResetNullMovieRecord();
        SetNullMovieOptions({});
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        RegisterLayerCommands();
        RegisterMovieCommands();
        RegisterOgvCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
        InstallMovieWindowHook();
        main_.index = 0;
        main_.logicalWidth = 640;
        main_.logicalHeight = 480;
        main_.windowHandle = kMainHandle;
        g_ScreenWindows[0] = &main_;
        savedDisplay_ = {g_Display.clientWidth, g_Display.clientHeight, g_Display.presentWidth, g_Display.presentHeight};
        g_Display.clientWidth = 640;
        g_Display.clientHeight = 480;
        g_Display.presentWidth = 640;
        g_Display.presentHeight = 480;
        // Draining leftover window events means DeliverWindowEvents later counts only what the
        // graph posted.
        WindowEvent e;
        while (PollWindowEvent(&e)) {
        }
    }
    void TearDown() override {
        // Both movies are stopped and the forced module-load failure is switched off, so a test
        // that stops early still leaves nothing playing for the next one.
        CloseSystemMovie();
        StopOgvMovie();
        SetVudoduZedLoadFails(false);
        g_ScreenWindows[0] = nullptr;
        g_Display.clientWidth = savedDisplay_[0];
        g_Display.clientHeight = savedDisplay_[1];
        g_Display.presentWidth = savedDisplay_[2];
        g_Display.presentHeight = savedDisplay_[3];
        InitInterpreter();
        UseTestClock(false);
        ForceHeadless(false);
        ScriptStateTest::TearDown();
        // Runs after the base teardown and checks that every layer made by MakePicture or the
        // commands has been freed.
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ClearHeadlessMessageBoxRequests();
    }

    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path p = game_.root() / rel;
        // Parent directories are created so that paths such as "movie/op.mpg" and "sub/x.mpg" can
        // be written.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The lines become SYSTEM_START; a "wait frames=1" line ends a pass (NextPass runs the next).
    void Start(const std::string& vars, const std::string& body) {
        game_.Assemble(vars + ".script main.txt\n*SYSTEM_START\n" + body + "*idle\n  wait frames=1\n  goto idle\n");
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        RunTaskPasses();
    }
    // Each call resumes the script after its next "wait frames=1" line and runs one more pass.
    static void NextPass() { RunTaskPasses(); }

    // What the window procedure does with the events the graph posted.
    static int DeliverWindowEvents() {
        // Returns the number of events delivered, so tests can check that the graph posted none
        // before the end time and exactly one at it.
        int n = 0;
        WindowEvent e;
        while (PollWindowEvent(&e)) {
            HandleWindowMessage(e);
            ++n;
        }
        return n;
    }

    // Creates a w x h layer at priority 5 and fills every 32-bit pixel with fill, then moves the
    // block into the layer.
    static ObjectNode* MakePicture(const std::string& path, int w, int h, uint32_t fill) {
        ObjectNode* node = CreateChildNode(g_LayerTree.root, path, false, 5);
        CgLayer* l = CreateCgLayer(node);
        PixelBlock block = AllocPictureBlock(w, h);
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int i = 0; i < w * h; ++i) p[i] = fill;
        ReplaceCgPixels(l, std::move(block), w, h);
        return node;
    }
    // Pixels are row-major with a stride of the layer's width; the node at path must exist.
    static uint32_t PixelOf(const std::string& path, int x, int y) {
        const CgLayer* l = NodeLayer(FindCgNode(path, false));
        return l->pixels()[static_cast<size_t>(y) * l->width + x];
    }

    ScreenWindow main_;
    std::array<int32_t, 4> savedDisplay_{};
    script_test::TempGame game_;
};

// ---- The main-window movie ----

TEST_F(MovieCommandsTest, PlayWithoutRectangleFillsTheWindowAndItsEndResumesDrawing) {
    // The file is written in lower case, but the script names it "MOVIE/Op.mpg". The stored path
    // below shows it lowered and given backslashes.
    Write("movie/op.mpg", {0, 0, 1, 0xBA, 0x44, 0, 0});
    // The null graph is built to succeed; the steps below show its end being posted once 2000 ms
    // have passed since the play.
    SetNullMovieOptions({2000, kMovieGraphOk});
    Start("", "  movie file=\"MOVIE/Op.mpg\", play=1, volume=128\n  wait frames=1\n");
    EXPECT_EQ(g_SystemMovie.playing, 1);
    EXPECT_EQ(g_SystemMovie.path, "movie\\op.mpg");
    EXPECT_FALSE(MovieAllowsDrawing());
    const NullMovieRecord r = GetNullMovieRecord();
    EXPECT_EQ(r.plays, 1);
    EXPECT_EQ(r.last.owner, kMainHandle);
    // With no rectangle given, the movie covers the whole 640 x 480 window.
    EXPECT_EQ((MovieRect{r.last.x, r.last.y, r.last.width, r.last.height}), (MovieRect{0, 0, 640, 480}));
    // Volume 128 maps to -1204 hundredths of a decibel, matching the volume table test.
    EXPECT_EQ(r.last.volumeHundredthsDb, -1204);
    EXPECT_NE(r.last.hostPath.find("op.mpg"), std::string::npos);

    // Before its time the graph posts nothing; after it the end comes back through the window
    // procedure and clears the playing flag.
    AdvanceTestClock(1999);
    PumpMovieGraph();
    EXPECT_EQ(DeliverWindowEvents(), 0);
    EXPECT_EQ(g_SystemMovie.playing, 1);
    // The 2000th millisecond is reached, so this pump posts the one end event.
    AdvanceTestClock(1);
    PumpMovieGraph();
    EXPECT_EQ(DeliverWindowEvents(), 1);
    EXPECT_EQ(g_SystemMovie.playing, 0);
    EXPECT_TRUE(MovieAllowsDrawing());
    EXPECT_FALSE(GetNullMovieRecord().built) << "the end releases the graph";
}

TEST_F(MovieCommandsTest, StoredValuesPlaySwitchAndClose) {
    Write("mv.ogv", {1, 2, 3, 4, 5, 6});
    Start(".var int r[8]\n",
          "  movie file=\"mv.ogv\", x=10, y=20, width=320, height=240\n"
          "  movie x+=5\n"                       // moves the stored x for the next play
          "  movie file=\"mv.ogv\", play=2, volume=64, x=1\n"   // stores, neither plays nor stops
          "  movieinfo x=1, result=r[0]\n"
          "  movieinfo width=1, result=r[1]\n"
          "  movieinfo volume=1, result=r[2]\n"
          "  movieinfo playing=1, result=r[3]\n"
          "  wait frames=1\n"
          "  movie play=1\n"
          "  movieinfo playing=1, result=r[4]\n"
          "  wait frames=1\n"
          "  movie play=0\n"
          "  movieinfo playing=1, result=r[5]\n"
          "  movieclose\n"
          "  movieinfo volume=1, result=r[6]\n"
          "  movie file=\"nothing.ogv\", play=1\n"  // a file that does not open: ignored
          "  movieinfo playing=1, result=r[7]\n"
          "  wait frames=1\n");
    // Traced: x was 10, then 15, then set to 1 by the third line. Width reads 640 although the
    // first line gave 320, because the third line names the file again without a width. Volume
    // reads 64, and play=2 left playing at 0 with no graph play.
    EXPECT_EQ(VarGetInt(1000, 0), 1);
    EXPECT_EQ(VarGetInt(1000, 1), 640) << "missing width: the window's";
    EXPECT_EQ(VarGetInt(1000, 2), 64);
    EXPECT_EQ(VarGetInt(1000, 3), 0);
    EXPECT_EQ(GetNullMovieRecord().plays, 0);
    NextPass();
    // The play=1 on the second pass uses the stored x of 1 and volume 64, which gives -2408.
    EXPECT_EQ(VarGetInt(1000, 4), 1);
    EXPECT_EQ(GetNullMovieRecord().last.x, 1);
    EXPECT_EQ(GetNullMovieRecord().last.volumeHundredthsDb, -2408);
    NextPass();
    EXPECT_EQ(VarGetInt(1000, 5), 0);
    EXPECT_EQ(GetNullMovieRecord().stops, 1);
    // After movieclose, volume reads 256. The later file that does not open leaves playing at 0
    // and the play count at 1, reports no error, and leaves the path empty.
    EXPECT_EQ(VarGetInt(1000, 6), 256);
    EXPECT_EQ(VarGetInt(1000, 7), 0);
    EXPECT_EQ(GetNullMovieRecord().plays, 1);
    EXPECT_TRUE(g_SystemMovie.path.empty());
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(MovieCommandsTest, StoredXAddsUpForTheNextPlay) {
    Write("mv.ogv", {1});
    Start("", "  movie file=\"mv.ogv\"\n  movie x+=30\n  movie x+=12, play=1\n  wait frames=1\n");
    // After the file is set, x starts from 0, and each x+= adds to the stored value, including the
    // one on the play line: 0 + 30 + 12 = 42.
    EXPECT_EQ(GetNullMovieRecord().last.x, 42);
    EXPECT_EQ(GetNullMovieRecord().last.width, 640);
}

TEST_F(MovieCommandsTest, PlayFailures) {
    // No file yet: error 101510, not fatal. A graph that cannot render: the numbered message.
    Start("", "  movie play=1\n  wait frames=1\n");
    ASSERT_FALSE(GetErrorReports().empty());
    EXPECT_EQ(script_test::LastErrorCode(), 101510);
    EXPECT_FALSE(script_test::LastErrorFatal());
    EXPECT_EQ(g_SystemMovie.playing, 0);

    // The second half rebuilds the interpreter and sets the graph to fail rendering. The play then
    // raises one box with an empty caption and error number -100, and playing stays 0.
    Write("bad.avi", {9, 9, 9});
    ClearHeadlessMessageBoxRequests();
    SetNullMovieOptions({1000, kMovieGraphCannotRender});
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    Start("", "  movie file=\"bad.avi\", play=1\n  wait frames=1\n");
    const std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].captionSjis, "");
    EXPECT_EQ(boxes[0].textSjis, kPlayErrorText);
    EXPECT_EQ(g_SystemMovie.playing, 0);
}

TEST_F(MovieCommandsTest, MpegKindOfFiles) {
    struct Case {
        std::vector<uint8_t> bytes;
        int64_t kind;
    };
    // Every row starts with bytes 00 00 01 BA, except one with BA replaced by B3 and the two
    // too-short rows. With a fifth byte of 0x21 or 0x2F the kind is 1, and with 0x44 or 0xFF it is
    // 2. With 0x30 or 0x1F, with B3, with only four bytes or with an empty file, it is 255. A file
    // that does not exist gives 0.
    const Case cases[] = {
        {{0, 0, 1, 0xBA, 0x21, 7}, 1}, {{0, 0, 1, 0xBA, 0x2F}, 1}, {{0, 0, 1, 0xBA, 0x44}, 2},
        {{0, 0, 1, 0xBA, 0xFF}, 2},    {{0, 0, 1, 0xBA, 0x30}, 255}, {{0, 0, 1, 0xBA, 0x1F}, 255},
        {{0, 0, 1, 0xB3, 0x44}, 255},  {{0, 0, 1, 0xBA}, 255},       {{}, 255},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Write("k" + std::to_string(i) + ".mpg", cases[i].bytes);
        // Files are written in lower case and queried in upper case, and every row must still find
        // its file.
        EXPECT_EQ(MpegKindOfFile("K" + std::to_string(i) + ".MPG"), cases[i].kind) << i;
    }
    EXPECT_EQ(MpegKindOfFile("none.mpg"), 0);
    Write("sub/x.mpg", {0, 0, 1, 0xBA, 0x44});
    // Both info commands answer the mpegkind key, one given a forward slash and one a backslash,
    // and both read kind 2.
    Start(".var int r[2]\n", "  movieinfo mpegkind=\"sub/x.mpg\", result=r[0]\n"
                             "  ogvinfo mpegkind=\"sub\\\\x.mpg\", result=r[1]\n  wait frames=1\n");
    EXPECT_EQ(VarGetInt(1000, 0), 2);
    EXPECT_EQ(VarGetInt(1000, 1), 2);
}

TEST(MovieTables, VolumeInHundredthsOfADecibelRoundsToNearest) {
    // Every row matches 4000 times log10(volume / 256), rounded to nearest: 64 gives -2408.2, so
    // -2408, and 200 gives -428.8, so -429. Values of 0 and below give -10000, and values of 256
    // and above give 0.
    const std::pair<int64_t, int32_t> cases[] = {{0, -10000}, {-5, -10000}, {1, -9633}, {2, -8429}, {64, -2408},
                                                 {128, -1204}, {200, -429}, {255, -7},  {256, 0},    {999, 0}};
    for (auto [volume, hdb] : cases) EXPECT_EQ(MovieVolumeHundredthsDb(volume), hdb) << volume;
}

TEST(MovieTables, RectangleFollowsThePresentedPicture) {
    struct Case {
        int32_t x, y, w, h, ox, oy, dw, dh, lw, lh;
        MovieRect want;
    };
    // Letterboxed row: scaled by 960/640 = 1.5, x is 80 + 15 = 95 and y is 30, and the size
    // becomes 480 x 360. Truncated row: 500/640 and 500/480 turn 3,3 and 101 x 99 into 2.34,
    // 3.125, 78.9 and 103.1, and the fractions are dropped. With a logical size of 0, only the
    // offset 1,2 is added.
    const Case cases[] = {
        {0, 0, 640, 480, 0, 0, 640, 480, 640, 480, {0, 0, 640, 480}},
        {10, 20, 320, 240, 0, 0, 1280, 960, 640, 480, {20, 40, 640, 480}},
        {10, 20, 320, 240, 80, 0, 960, 720, 640, 480, {95, 30, 480, 360}},  // letterboxed
        {3, 3, 101, 99, 0, 0, 500, 500, 640, 480, {2, 3, 78, 103}},          // truncated
        {5, 6, 70, 80, 1, 2, 300, 300, 0, 0, {6, 8, 70, 80}},                // no logical size: unscaled
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleMovieRect(c.x, c.y, c.w, c.h, c.ox, c.oy, c.dw, c.dh, c.lw, c.lh), c.want) << c.x << "," << c.dw;
}

TEST(MovieTables, PathFormLowersAsciiAndTurnsSlashes) {
    EXPECT_EQ(MoviePathForm("Movie/OP.Ogv"), "movie\\op.ogv");
    // "ソ" is 0x83 0x5C: its second byte is no separator; "Ａ" (0x82 0x60) keeps its second byte.
    EXPECT_EQ(MoviePathForm("A\x83\x5C/B\x82\x60"), "a\x83\x5C\\b\x82\x60");
}

// ---- The layer movie ----

class OgvCommandsTest : public MovieCommandsTest {
protected:
    void SetUp() override {
        MovieCommandsTest::SetUp();
        // This clip has 90 frames, and the layer tests show it changing colour every 1000 ms and
        // ending at 3000 ms.
        Write("mv/clip.ogv", ThreeColourClip(64, 48, 30));
    }
};

TEST_F(OgvCommandsTest, LayerShowsThePictureOfTheTimeAndTheMovieEndsAtItsLastFrame) {
    MakePicture("W0/mv", 64, 48, 0xFF000000u);
    // The mixed-case path finds the lower-case file. Just after play, the upper rows show colour 0
    // and row 40 shows the grey part.
    Start("", "  ogv layer=\"mv\", file=\"MV/Clip.ogv\"\n  wait frames=1\n");
    ASSERT_EQ(g_OgvMovie.playing, 1);
    EXPECT_EQ(g_OgvMovie.totalFrames, 90);
    EXPECT_TRUE(Near(PixelOf("W0/mv", 20, 10), kClipColours[0])) << std::hex << PixelOf("W0/mv", 20, 10);
    EXPECT_TRUE(Near(PixelOf("W0/mv", 20, 40), kClipGrey));
    // With no width given, the shared stored width reads the window's 640.
    EXPECT_EQ(g_SystemMovie.width, 640) << "missing width: the window's";

    const std::pair<uint32_t, uint32_t> times[] = {{500, kClipColours[0]}, {1000, kClipColours[1]},
                                                   {1999, kClipColours[1]}, {2000, kClipColours[2]},
                                                   {2999, kClipColours[2]}};
    uint32_t now = 0;
    for (auto [ms, colour] : times) {
        // The clock advances by the difference, so each entry is milliseconds since the play. The
        // colour changes exactly at 1000 and at 2000.
        AdvanceTestClock(ms - now);
        now = ms;
        StepOgvMovie();
        ASSERT_EQ(g_OgvMovie.playing, 1) << ms;
        EXPECT_TRUE(Near(PixelOf("W0/mv", 20, 10), colour)) << ms << std::hex << " " << PixelOf("W0/mv", 20, 10);
    }
    AdvanceTestClock(1);  // 3000 ms: frame 90 of 90
    StepOgvMovie();
    EXPECT_EQ(g_OgvMovie.playing, 0);
    EXPECT_EQ(g_OgvMovie.decoder, nullptr);
    EXPECT_TRUE(g_OgvMovie.targetPath.empty());
    EXPECT_FALSE(g_OgvMovie.api.loaded) << "the module is unloaded with the movie";
}

TEST_F(OgvCommandsTest, ASmallerLayerTakesTheTopLeftPartOnly) {
    // Both layers are smaller than the 64 x 48 clip in at least one dimension. Each test resets
    // the interpreter so the second play runs as a new script.
    MakePicture("W0/small", 16, 8, 0x11223344u);
    MakePicture("W0/narrow", 8, 100, 0x11223344u);
    Start("", "  ogv layer=\"small\", file=\"mv\\\\clip.ogv\"\n  wait frames=1\n");
    EXPECT_TRUE(Near(PixelOf("W0/small", 15, 7), kClipColours[0]));
    StopOgvMovie();
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    Start("", "  ogv layer=\"narrow\", file=\"mv\\\\clip.ogv\"\n  wait frames=1\n");
    EXPECT_TRUE(Near(PixelOf("W0/narrow", 7, 0), kClipColours[0]));
    // Only the clip's 48 rows are copied: row 47 is grey, and row 48 keeps the fill.
    EXPECT_TRUE(Near(PixelOf("W0/narrow", 7, 47), kClipGrey));
    EXPECT_EQ(PixelOf("W0/narrow", 7, 48), 0x11223344u) << "rows below the picture stay";
}

TEST_F(OgvCommandsTest, ATickWithoutANewPictureLeavesTheLayerAlone) {
    Write("mv/slow.ogv", ThreeColourClip(32, 32, 15));
    MakePicture("W0/mv", 32, 32, 0);
    Start("", "  ogv layer=\"mv\", file=\"mv\\\\slow.ogv\"\n  wait frames=1\n");
    ASSERT_EQ(g_OgvMovie.playing, 1);
    // A pixel is poked after the first picture, so any later copy can be seen.
    NodeLayer(FindCgNode("W0/mv", false))->pixels()[0] = 0x12345678u;
    // This clip ends at 2000 ms and changes picture about every 67 ms: 34 ms is still picture 0,
    // and 67 ms in total reaches picture 1.
    AdvanceTestClock(34);  // tick 1: still picture 0
    StepOgvMovie();
    EXPECT_EQ(PixelOf("W0/mv", 0, 0), 0x12345678u);
    AdvanceTestClock(33);  // tick 2: picture 1
    StepOgvMovie();
    EXPECT_TRUE(Near(PixelOf("W0/mv", 0, 0), kClipColours[0]));
}

TEST_F(OgvCommandsTest, TargetsAndRefusals) {
    MakePicture("W0/a", 64, 48, 0);
    MakePicture("W0/b.2", 64, 48, 0);
    // A missing layer is fatal 101250; no layer at all plays nothing.
    Start("", "  ogv file=\"mv\\\\clip.ogv\"\n  wait frames=1\n");
    // A script with no layer argument plays nothing and reports no error.
    EXPECT_EQ(g_OgvMovie.playing, 0);
    EXPECT_TRUE(GetErrorReports().empty());
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    Start("", "  ogv layer=\"ghost\", file=\"mv\\\\clip.ogv\"\n  wait frames=1\n");
    EXPECT_EQ(script_test::LastErrorCode(), 101250);
    EXPECT_TRUE(script_test::LastErrorFatal());
    EXPECT_EQ(g_OgvMovie.playing, 0);

    // A second play replaces the first; releasing its layer stops it.
    ResetErrorReporting();
    // The fatal error above is cleared, along with the quit flag, before the next script runs.
    g_QuitFlag.store(0);
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    // The second ogv line replaces the first. Its layer "b" with num=2 resolves to "W0/b.2", and
    // its height=48 shows in the stored height.
    Start("", "  ogv layer=\"a\", file=\"mv\\\\clip.ogv\"\n  ogv layer=\"b\", num=2, file=\"mv\\\\clip.ogv\", width=64, height=48\n"
              "  wait frames=1\n");
    EXPECT_EQ(g_OgvMovie.playing, 1);
    EXPECT_EQ(g_OgvMovie.targetPath, "W0/b.2");
    EXPECT_EQ(g_SystemMovie.height, 48);
    // Once the target layer is released, the next step stops the movie and drops the decoder.
    ReleaseLayerNode(FindCgNode("W0/b.2", false));
    AdvanceTestClock(100);
    StepOgvMovie();
    EXPECT_EQ(g_OgvMovie.playing, 0);
    EXPECT_EQ(g_OgvMovie.decoder, nullptr);
}

TEST_F(OgvCommandsTest, StopInfoAndModuleFailure) {
    MakePicture("W0/mv", 64, 48, 0);
    Start(".var int r[3]\n", "  ogv layer=\"mv\", file=\"mv\\\\clip.ogv\"\n  ogvinfo sample=1, result=r[0]\n"
                             "  ogvstop\n  ogvinfo 0=1, result=r[1]\n  ogvinfo 3=1, result=r[2]\n  wait frames=1\n");
    // sample reads 0 while playing. After ogvstop, key 0 reads 0 and key 3 reads 256, and the
    // module is no longer loaded.
    EXPECT_EQ(VarGetInt(1000, 0), 0);
    EXPECT_EQ(VarGetInt(1000, 1), 0);
    EXPECT_EQ(VarGetInt(1000, 2), 256);
    EXPECT_EQ(g_OgvMovie.playing, 0);
    EXPECT_FALSE(g_OgvMovie.api.loaded);

    // "DLLの読み込みに失敗しました。"
    const std::string dllText =
        "DLL\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B";
    ClearHeadlessMessageBoxRequests();
    // Forcing the module load to fail makes the next play raise exactly one box with the text
    // above, and playing stays 0.
    SetVudoduZedLoadFails(true);
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    Start("", "  ogv layer=\"mv\", file=\"mv\\\\clip.ogv\"\n  wait frames=1\n");
    EXPECT_EQ(g_OgvMovie.playing, 0);
    const std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textSjis, dllText);
}

TEST_F(OgvCommandsTest, ADamagedFilePlaysNothing) {
    // The 2000 bytes of one repeated value do not form a clip, so nothing plays, the layer keeps
    // its fill and the module is not left loaded.
    Write("mv/bad.ogv", std::vector<uint8_t>(2000, 0x4F));
    MakePicture("W0/mv", 64, 48, 0x01020304u);
    Start("", "  ogv layer=\"mv\", file=\"mv\\\\bad.ogv\"\n  wait frames=1\n");
    EXPECT_EQ(g_OgvMovie.playing, 0);
    EXPECT_EQ(PixelOf("W0/mv", 0, 0), 0x01020304u);
    EXPECT_FALSE(g_OgvMovie.api.loaded);
}

}  // namespace
