// The layer delete and query commands (slots 3 and 4) run from assembled scripts.
#include "layers/layer_query_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_command.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "tests/script/script_test_support.h"

namespace {

// Slot at which SetUp registers WaitFrames; every script that Run assembles ends with a wait
// command.
constexpr int kSlotWait = 104;
// Variable numbers of the int, string and real arrays that Run declares, in declaration order,
// read back through R, S and F.
constexpr uint32_t kInts = 1000, kTexts = 1001, kReals = 1002;

// Handler for the wait command. If fetching its arguments fails, it returns at once without
// touching the task; otherwise it sets the current task's frameWait from argument 0. It returns -1
// on both paths.
int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

// Gives each position a distinct word: alpha x*40+y, red x*20, green y*30, blue 0x44. Pixel(1, 1)
// is 0x29141E44, whose low 24 bits 0x141E44 are what a colour query returns; Pixel(0, 0) is
// 0x00000044.
uint32_t Pixel(int x, int y) { return uint32_t(x * 40 + y) << 24 | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | 0x44; }

// Each test starts from a fresh interpreter with 640 x 480 root layers and with the layer commands
// and the wait handler registered.
class LayerQueryTest : public script_test::ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        ClearHeadlessMessageBoxRequests();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        RegisterLayerCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
    }
    // The window table is cleared first because one test stores pointers to ScreenWindow objects
    // on its own stack. The live-layer check runs after the base teardown, so every CG layer a
    // test made, by script or by MakePicture, must have been freed by then.
    void TearDown() override {
        g_ScreenWindows.fill(nullptr);
        InitInterpreter();
        ScriptStateTest::TearDown();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ClearHeadlessMessageBoxRequests();
    }

    // Variables: int r[40] (1000), str s[8] (1001), real f[8] (1002), each element preset to a
    // value a query must overwrite.
    void Run(const std::string& body) {
        // The .error line gives message 101295 the text a refused query reports. Every script ends
        // by laying "__end" and waiting a frame, so "__end" exists only if the body ran to its
        // last line without stopping.
        game.Assemble(".error 101295 \"%s needs %s\"\n"
                      ".var int r[40] = 55\n.var str s[8] = \"old\"\n.var real f[8] = 5.5\n"
                      ".script main.txt\n*SYSTEM_START\n" + body +
                      "  lay name=\"__end\", file=\"\", priority=1\n  wait frames=1\n");
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        RunTaskPasses();
    }
    // Scripts name layers without a window prefix, and the tree holds them under "W0/".
    static bool RanThrough() { return FindCgNode("W0/__end", false) != nullptr; }
    static int64_t R(int i) { return GetIntVarElement(kInts, i); }
    static std::string S(int i) {
        const std::string* s = GetStringVarElement(kTexts, i);
        return s ? *s : "<none>";
    }
    static double F(int i) { return GetRealVarElement(kReals, i); }

    // Builds a picture layer directly in the tree, outside any script, so its pixels are known:
    // the block is filled with pixel(x, y) at index y * w + x before it replaces the layer's
    // pixels.
    static ObjectNode* MakePicture(const std::string& path, int w, int h, uint32_t (*pixel)(int, int) = Pixel) {
        ObjectNode* node = CreateChildNode(g_LayerTree.root, path, false, 5);
        CgLayer* l = CreateCgLayer(node);
        PixelBlock block = AllocPictureBlock(w, h);
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[y * w + x] = pixel(x, y);
        ReplaceCgPixels(l, std::move(block), w, h);
        return node;
    }

    script_test::TempGame game;
};

// ---- Command 3 ----

TEST_F(LayerQueryTest, DeletingAMissingLayerSucceedsQuietly) {
    // A plain name, a group name with a trailing slash and a name with num=4 are all absent; the
    // script runs on and nothing is reported.
    Run("  laydel name=\"ghost\"\n  laydel name=\"nogroup/\"\n  laydel name=\"x\", num=4\n");
    EXPECT_TRUE(RanThrough());
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(LayerQueryTest, DeletingAGroupTakesItsDescendantsButNotAPictureSharedOutside) {
    // Group g holds a subgroup, a leaf in that subgroup and g/pic, whose picture "outside" shares;
    // deleting g removes all of those names but not the shared picture.
    Run("  lay name=\"g/\", width=20, height=20, priority=2\n"
        "  lay name=\"g/sub/\", width=8, height=8, priority=1\n"
        "  lay name=\"g/sub/leaf\", file=\"\", priority=1\n"
        "  lay name=\"g/pic\", file=\"\", priority=2, x=3\n"
        "  lay name=\"outside\", share=\"g/pic\", priority=3\n"
        "  laydel name=\"g/\"\n"
        "  layinfo name=\"outside\", x=1, result=r[0]\n"
        "  layinfo name=\"g/pic\", exists=1, result=r[1]\n");
    EXPECT_EQ(FindCgNode("W0/g", true), nullptr);
    EXPECT_EQ(FindCgNode("W0/g/pic", false), nullptr);
    const CgLayer* outside = NodeLayer(FindCgNode("W0/outside", false));
    ASSERT_NE(outside, nullptr);
    // Two names held the picture before the delete; only the reference from "outside" is left.
    EXPECT_EQ(outside->refCount, 1);
    // x was set only on g/pic, so reading 3 through "outside" shows that both names used one
    // layer.
    EXPECT_EQ(R(0), 3);
    EXPECT_EQ(R(1), 0);
    EXPECT_TRUE(RanThrough());
}

// After "a" goes, "b" still reads a's x of 9; deleting "b" drops the last name, and TearDown's
// live-layer check then requires the picture to be gone.
TEST_F(LayerQueryTest, DeletingOneOfTwoNamesKeepsTheSharedPicture) {
    Run("  lay name=\"a\", file=\"\", priority=1, x=9\n"
        "  lay name=\"b\", share=\"a\", priority=2\n"
        "  laydel name=\"a\"\n"
        "  layinfo name=\"b\", x=1, result=r[0]\n"
        "  laydel name=\"b\"\n");
    EXPECT_EQ(R(0), 9);
    EXPECT_EQ(FindCgNode("W0/a", false), nullptr);
    EXPECT_EQ(FindCgNode("W0/b", false), nullptr);
}

// ---- Command 4: properties ----

TEST_F(LayerQueryTest, EachSelectorReadsItsProperty) {
    // The script's lay on "p" sets no size, so the width and height selectors report this
    // picture's 3 x 2.
    MakePicture("W0/p", 3, 2);
    struct Case {
        const char* selector;
        int64_t value;
    };
    const Case cases[] = {
        {"exists=1", 1},    {"visible=1", 0},  {"opacity=1", 77}, {"rulepos=1", 100}, {"vague=1", 3},
        {"x=1", 5},         {"y=1", -6},       {"priority=1", 9}, {"blend=1", 4},      {"width=1", 3},
        {"height=1", 2},    {"scalex=1", 5000}, {"scaley=1", 10000}, {"emotex=1", 11},  {"emotey=1", -12},
        {"spare=1", 13},    {"drawkind=1", 0}, {"tag1=1", 21},    {"tag2=1", -22},
        {"children=1", 0},  // a leaf: the group query does not apply
        {"opacity=1, x=1", 77},  // opacity precedes x
        {"x=1, rulepos=1", 100},
        {"", 0},            // no selector
    };
    // Every property gets a distinct value except scaley and drawkind, which read back 10000 and
    // 0. With two selectors a fixed precedence decides, not argument order: "x=1, rulepos=1"
    // yields rulepos's 100. No selector still stores 0 over the preset 55.
    std::string body =
        "  lay name=\"p\", visible=0, opacity=77, rulepos=100, vague=3, x=5, y=-6, priority=9, blend=4, "
        "scalex=5000, emotex=11, emotey=-12, spare=13, tag1=21, tag2=-22, rule=\"mask\", rulenum=2\n";
    int i = 0;
    for (const Case& c : cases) {
        // An empty selector adds nothing, so its line carries no extra comma.
        body += "  layinfo name=\"p\", " + std::string(c.selector) + (*c.selector ? ", " : "") + "result=r[" +
                std::to_string(i++) + "]\n";
    }
    // The rule name and number come back as one string: "mask" and 2 give "mask.2". The same
    // opacity query into a real variable stores 77.0.
    body += "  layinfo name=\"p\", rule=1, result=s[0]\n";
    body += "  layinfo name=\"p\", opacity=1, result=f[0]\n";
    Run(body);
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(R(int(k)), cases[k].value) << cases[k].selector;
    EXPECT_EQ(S(0), "mask.2");
    EXPECT_EQ(F(0), 77.0);
    EXPECT_TRUE(RanThrough());
}

// Each result gets the zero of its own variable's type, even x read into a string. r[2] is never
// named as a result and keeps its preset 55.
TEST_F(LayerQueryTest, MissingLayerGivesTheZeroOfTheVariablesType) {
    Run("  layinfo name=\"ghost\", width=1, result=r[0]\n"
        "  layinfo name=\"ghost\", rule=1, result=s[0]\n"
        "  layinfo name=\"ghost\", x=1, result=s[1]\n"
        "  layinfo name=\"ghost\", x=1, result=f[0]\n"
        "  layinfo name=\"ghost/\", children=1, result=r[1]\n");
    EXPECT_EQ(R(0), 0);
    EXPECT_EQ(S(0), "");
    EXPECT_EQ(S(1), "");
    EXPECT_EQ(F(0), 0.0);
    EXPECT_EQ(R(1), 0);
    EXPECT_EQ(R(2), 55);
    EXPECT_TRUE(GetErrorReports().empty());
}

// ---- Command 4: children ----

TEST_F(LayerQueryTest, ChildrenCountNamesAndTagSearch) {
    std::string body =
        "  lay name=\"g/\", width=10, height=10, priority=1\n"
        "  lay name=\"g/c1\", file=\"\", priority=1, tag1=5, tag2=1\n"
        "  lay name=\"g/c2\", file=\"\", priority=2, tag1=7\n"
        "  lay name=\"g/c3\", file=\"\", priority=3, tag1=5, tag2=2\n"
        "  lay name=\"g/sub/\", width=4, height=4, priority=0\n";
    struct Case {
        const char* args;
        int64_t value;
    };
    // Children first to last: sub, c1, c2, c3 (positions from the last: c3 1, c2 2, c1 3, sub 4).
    const Case cases[] = {
        {"findtag=1, tag1=5", 1},
        {"findtag=1, tag1=5, child=2", 3},
        {"findtag=1, tag1=5, child=-4", 1},
        {"findtag=1, tag1=9", -1},
        {"findtag=1, tag1=5, tag2=1", 3},
        {"findtag=1, tag1=5, tag2=3", -1},
        {"findtag=1, tag1=7, child=3", -1},
        {"findtag=1, tag1=5, child=9", -1},
        {"findtag=1", 0},
        {"children=1", 4},
        {"childgroup=1, child=4", 1},
        {"childgroup=1, child=1", 0},
        {"childgroup=1, child=5", 0},
    };
    // Positions count from the last child. tag1=5 matches c3 (1) and c1 (3), and child=2 starts
    // the search at c2 and finds c1, giving 3. tag1=7 with child=3 starts at c1 and never reaches
    // c2, giving -1. A start of -4 gives the same 1 as no start, a start past the four children
    // gives -1, and no tag at all gives 0.
    int i = 0;
    for (const Case& c : cases)
        body += "  layinfo name=\"g/\", " + std::string(c.args) + ", result=r[" + std::to_string(i++) + "]\n";
    body += "  layinfo name=\"g/\", childname=1, child=1, result=s[0]\n"
            "  layinfo name=\"g/\", childname=1, child=4, result=s[1]\n"
            "  layinfo name=\"g/\", childname=1, child=5, result=s[2]\n"
            "  layinfo name=\"g/\", childname=1, result=s[3]\n"
            "  layinfo name=\"g/c1\", findtag=1, tag1=5, result=r[30]\n";
    Run(body);
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(R(int(k)), cases[k].value) << cases[k].args;
    EXPECT_EQ(S(0), "c3");
    EXPECT_EQ(S(1), "sub");
    EXPECT_EQ(S(2), "");  // outside the children: the query does not apply
    EXPECT_EQ(S(3), "");
    EXPECT_EQ(R(30), 0);   // a leaf has no children to search
    EXPECT_TRUE(GetErrorReports().empty());
}

// ---- Command 4: pixels ----

TEST_F(LayerQueryTest, PixelUnderAWindowPoint) {
    // The main window is 640 x 480 with the mouse at (12, 31); window 3 is 40 x 40. These table
    // entries stay set until TearDown clears them.
    ScreenWindow main, second;
    main.logicalWidth = 640;
    main.logicalHeight = 480;
    main.mouseX = 12;
    main.mouseY = 31;
    second.logicalWidth = 40;
    second.logicalHeight = 40;
    g_ScreenWindows[0] = &main;
    g_ScreenWindows[3] = &second;
    Run("  lay name=\"g/\", width=100, height=100, priority=1, x=10, y=30\n"
        "  lay name=\"g/p\", file=\"\", priority=1\n");
    // q is 3 x 2 and sits at x 1 inside g, which is at (10, 30), so q's left column is window x 11
    // and its top row window y 30.
    MakePicture("W0/g/q", 3, 2);
    SetCgX(NodeLayer(FindCgNode("W0/g/q", false)), 1);
    // Resetting the interpreter lets a second script be assembled and run while the layers built
    // so far stay in the tree.
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    // Window point (12, 31), less g's (10, 30) and q's x of 1, is q pixel (1, 1); (13, 31) is (2,
    // 1) and (11, 30) is (0, 0). x 10 lies left of q, 640 is one past the window width and -1 is
    // before it, so all three give -1. Without px and py the main window's mouse is used.
    Run("  layinfo name=\"g/q\", color=0, px=12, py=31, result=r[0]\n"
        "  layinfo name=\"g/q\", alpha=0, px=13, py=31, result=r[1]\n"
        "  layinfo name=\"g/q\", pixel=0, px=11, py=30, result=r[2]\n"
        "  layinfo name=\"g/q\", color=0, px=10, py=30, result=r[3]\n"   // left of the layer
        "  layinfo name=\"g/q\", color=0, px=640, py=30, result=r[4]\n"  // outside the window
        "  layinfo name=\"g/q\", color=0, px=-1, py=30, result=r[5]\n"
        "  layinfo name=\"g/q\", color=0, result=r[6]\n"                 // the main window's mouse
        "  layinfo name=\"g/q\", color=7, px=12, py=31, result=r[7]\n"   // window 3: smaller
        "  layinfo name=\"g/q\", color=-2, px=12, py=31, result=r[8]\n"  // window 0
        "  layinfo name=\"g/q\", color=2, px=12, py=31, result=r[9]\n"); // window 2 does not exist
    // color keeps the low 24 bits, alpha the top byte, and pixel the whole word as a signed 32-bit
    // value.
    EXPECT_EQ(R(0), Pixel(1, 1) & 0xFFFFFF);
    EXPECT_EQ(R(1), Pixel(2, 1) >> 24);
    EXPECT_EQ(R(2), static_cast<int32_t>(Pixel(0, 0)));
    EXPECT_EQ(R(3), -1);
    EXPECT_EQ(R(4), -1);
    EXPECT_EQ(R(5), -1);
    EXPECT_EQ(R(6), Pixel(1, 1) & 0xFFFFFF);
    EXPECT_EQ(R(7), Pixel(1, 1) & 0xFFFFFF);
    EXPECT_EQ(R(8), Pixel(1, 1) & 0xFFFFFF);
    EXPECT_EQ(R(9), -1);
    second.logicalWidth = 12;  // the point now lies outside window 3
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    // With the width now 12, x 12 is no longer inside window 3.
    Run("  layinfo name=\"g/q\", color=3, px=12, py=31, result=r[10]\n");
    EXPECT_EQ(R(10), -1);
}

TEST_F(LayerQueryTest, ColourAtLayerCoordinatesNeedsBothCoordinates) {
    MakePicture("W0/p", 3, 2);
    // colorat reads px and py as picture coordinates with no window or group offset: x 3 equals
    // the width and y -1 is above the top, so both give -1.
    Run("  layinfo name=\"p\", colorat=1, px=2, py=1, result=r[0]\n"
        "  layinfo name=\"p\", colorat=1, px=3, py=1, result=r[1]\n"
        "  layinfo name=\"p\", colorat=1, px=0, py=-1, result=r[2]\n"
        "  layinfo name=\"p\", colorat=1, px=0, result=r[3]\n");
    EXPECT_EQ(R(0), Pixel(2, 1) & 0xFFFFFF);
    EXPECT_EQ(R(1), -1);
    EXPECT_EQ(R(2), -1);
    // A missing py is refused with message 101295 naming that argument, and the script stops, so
    // "__end" is never laid.
    EXPECT_EQ(R(3), 55);  // refused before anything is stored
    ASSERT_EQ(GetErrorReports().size(), 1u);
    EXPECT_EQ(GetErrorReports()[0].code, 101295);
    EXPECT_NE(GetErrorReports()[0].text.find("layinfo needs py"), std::string::npos) << GetErrorReports()[0].text;
    EXPECT_FALSE(RanThrough());
}

// Every pixel has alpha 0, so no edge exists at any threshold of 0 or more.
uint32_t Transparent(int, int) { return 0x00808080u; }
// Alpha 10 at (1, 2) and (4, 1), alpha 200 at (2, 3); 0 elsewhere; 6 x 5.
uint32_t Spots(int x, int y) {
    if ((x == 1 && y == 2) || (x == 4 && y == 1)) return 0x0A000000u;
    if (x == 2 && y == 3) return 0xC8000000u;
    return 0;
}

// edge=1 takes px as the side and py as the threshold, and returns the outermost index holding an
// alpha above the threshold. Side 1 gives the lowest y, 2 the highest y, 3 the lowest x and 4 the
// highest x. Alphas above 0 sit at (1, 2), (4, 1) and (2, 3), giving 1, 3, 1 and 4. Above 10 only
// (2, 3) remains; above 200 nothing does, giving -1. Sides 0 and 5 give 0.
TEST_F(LayerQueryTest, AlphaEdgeScan) {
    MakePicture("W0/clear", 4, 4, Transparent);
    MakePicture("W0/spots", 6, 5, Spots);
    struct Case {
        const char* layer;
        int64_t side, threshold, value;
    };
    const Case cases[] = {
        {"clear", 1, 0, -1}, {"clear", 2, 0, -1}, {"clear", 3, 0, -1}, {"clear", 4, 0, -1},
        {"clear", 5, 0, 0},  {"clear", 0, 0, 0},
        {"spots", 1, 0, 1},  {"spots", 2, 0, 3},  {"spots", 3, 0, 1},  {"spots", 4, 0, 4},
        {"spots", 1, 10, 3}, {"spots", 3, 10, 2}, {"spots", 4, 199, 2}, {"spots", 1, 200, -1},
        {"spots", 2, -1, 4},  // every pixel exceeds -1
    };
    std::string body;
    int i = 0;
    for (const Case& c : cases)
        body += "  layinfo name=\"" + std::string(c.layer) + "\", edge=1, px=" + std::to_string(c.side) +
                ", py=" + std::to_string(c.threshold) + ", result=r[" + std::to_string(i++) + "]\n";
    Run(body);
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(R(int(k)), cases[k].value) << cases[k].layer << " side " << cases[k].side << " threshold "
                                             << cases[k].threshold;
}

}  // namespace
