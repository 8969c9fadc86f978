/*
 * Tests the CG layer records attached to layer tree nodes. They cover how root records are made
 * and how nodes share one reference-counted record. They also cover what releasing nodes and
 * groups frees and reports, how pixel reads add up ancestor offsets, and how group canvases,
 * pictures, names, paths and swaps behave at their limits. Every test starts from fresh object
 * trees with 640 x 480 root layers and ends by destroying them, checking that no record and no
 * capture layer pointer outlives the trees. Error codes and message box texts are read back from
 * the headless reporting.
 */
#include "layers/cg_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"
#include "render/render_state.h"

namespace {

// Collects the error report codes in the order they were reported, so a test can compare the whole
// list and see that exactly one error occurred.
std::vector<ErrorCode> ReportedCodes() {
    std::vector<ErrorCode> codes;
    for (const ErrorReport& r : GetErrorReports()) codes.push_back(r.code);
    return codes;
}

// "ＣＧサイズが大きすぎます。X=%d, Y=%d" filled in.
std::string TooLargeText(int64_t w, int64_t h) {
    // The literal is split into adjacent pieces so that a hex escape never runs into the letter
    // after it; "\x82b" would be read as a single escape. The width and height are appended in
    // decimal.
    return "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81" "BX=" +
           std::to_string(w) + ", Y=" + std::to_string(h);
}

class CgLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        // The quit flag is reset because a refused swap sets it.
        g_QuitFlag.store(0);
        // Object trees must exist before the root layers are created under them; 640 x 480 is the
        // size every test's W0 canvas starts with.
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
    }
    void TearDown() override {
        // Hooks are cleared before the trees go, so the records released by DestroyObjectTrees do
        // not call a test's lambdas.
        SetLayerRecordHooks({});
        DestroyObjectTrees();
        // Destroying the trees must leave no live record and no capture layer pointer, shared
        // records included.
        EXPECT_EQ(LiveCgLayerCount(), 0);
        EXPECT_EQ(g_GpuCaptureLayer, nullptr);
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
    }

    // A leaf with a new record (or sharing one) at a full path.
    ObjectNode* Leaf(const std::string& path, CgLayer* share = nullptr, int64_t priority = 1) {
        // The node is created straight under the tree root with the whole path. A shared record
        // comes back from ShareNodePayload as the same pointer, and its reference count rises (3
        // for three holders in the sharing test).
        ObjectNode* node = CreateChildNode(g_LayerTree.root, path, false, priority);
        EXPECT_NE(node, nullptr);
        if (share)
            EXPECT_EQ(ShareNodePayload(node, share), share);
        else
            EXPECT_NE(CreateCgLayer(node), nullptr);
        return node;
    }
    // Creates a group with an empty 0 x 0 canvas, places it at x, y and returns its node, looked
    // up with the group flag set.
    ObjectNode* Group(const std::string& path, int64_t x = 0, int64_t y = 0) {
        CgLayer* layer = CreateGroupCanvas(path, 0, 0, 1);
        EXPECT_NE(layer, nullptr);
        SetCgX(layer, x);
        SetCgY(layer, y);
        return FindCgNode(path, true);
    }
    // A picture whose pixel (x, y) is 0xAARRGGBB = formula below.
    static uint32_t PixelFormula(int x, int y) { return 0x80000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x5A; }
    static void FillPicture(CgLayer* layer, int w, int h) {
        PixelBlock block = AllocPictureBlock(w, h);
        // The block is filled row by row, w pixels per row, then moved into the layer by
        // ReplaceCgPixels.
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[y * w + x] = PixelFormula(x, y);
        ReplaceCgPixels(layer, std::move(block), w, h);
    }
};

// The root records: the root's zero-filled record and "W0" with a whole, dirty canvas.
TEST_F(CgLayerTest, RootLayersHaveTheWindowSize) {
    CgLayer* root = NodeLayer(g_LayerTree.root);
    ObjectNode* w0 = FindCgNode("W0", true);
    CgLayer* canvas = NodeLayer(w0);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(root->width, 640);
    EXPECT_EQ(root->height, 480);
    EXPECT_EQ(root->opacity, 0);
    EXPECT_EQ(canvas->width, 640);
    EXPECT_EQ(canvas->height, 480);
    EXPECT_NE(canvas->pixelBlock, nullptr);
    EXPECT_EQ(canvas->dirty.composeRect, DirtyRect::Whole(640, 480));
    EXPECT_EQ(canvas->dirty.wholeAreaRequest, 1);
    // W0 becomes the current path, the one bare names are resolved against in
    // ResolvePathMarksGroupsAndErrors.
    EXPECT_EQ(g_LayerTree.currentPath, "W0");
}

// Start and stop several times in one process; every record goes with its tree.
TEST_F(CgLayerTest, TreesStartAndStopRepeatedly) {
    for (int run = 0; run < 3; ++run) {
        Leaf("W0/a");
        Group("W0/g");
        // W0/g/b shares W0/a's record, so destroying the tree has to drop a record held by two
        // nodes in different groups.
        Leaf("W0/g/b", NodeLayer(FindCgNode("W0/a", false)));
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(320, 240), 0);
        // After each restart only the two root records, the tree root's and W0's, are alive.
        EXPECT_EQ(LiveCgLayerCount(), 2);
    }
}

// A root side of 8193 is refused with -1 and code 100010, the same code as for an oversized group
// canvas. The fixture's trees are destroyed first so that the roots can be made again.
TEST_F(CgLayerTest, RootLayerSizeIsChecked) {
    DestroyObjectTrees();
    ASSERT_EQ(CreateObjectTrees(), 0);
    EXPECT_EQ(CreateRootLayers(640, 8193), -1);
    EXPECT_EQ(ReportedCodes(), std::vector<ErrorCode>{100010});
}

// A shared record lives until the last node that holds it goes, in any order of deletion.
TEST_F(CgLayerTest, SharedRecordFreedWithItsLastNode) {
    struct Case {
        const char* what;
        std::vector<std::string> deletions;  // node paths; a trailing "/" deletes a group
        std::vector<int64_t> recordsAfter;   // records alive (beyond the root's two) after each
    };
    // Layout: W0/a (record A), W0/g/ with W0/g/b sharing A and W0/g/c (record C), W0/d sharing A.
    const Case cases[] = {
        {"leaves in creation order", {"W0/a", "W0/g/b", "W0/d"}, {3, 3, 2}},
        {"leaves in reverse order", {"W0/d", "W0/g/b", "W0/a"}, {3, 3, 2}},
        {"the group first", {"W0/g/", "W0/a", "W0/d"}, {1, 1, 0}},
        {"the sharers, the group last", {"W0/a", "W0/d", "W0/g/"}, {3, 3, 0}},
        {"the owner between", {"W0/g/c", "W0/a", "W0/g/", "W0/d"}, {2, 2, 1, 0}},
    };
    // In creation order, deleting a leaves A with two holders and deleting b leaves one, with
    // three records alive both times; deleting d frees A, leaving 2. Deleting the group first
    // frees its canvas and C and drops one holder of A, so 1 record is left until both a and d go.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectNode* a = Leaf("W0/a");
        CgLayer* shared = NodeLayer(a);
        Group("W0/g");
        Leaf("W0/g/b", shared);
        Leaf("W0/g/c");
        Leaf("W0/d", shared);
        EXPECT_EQ(shared->refCount, 3);
        // There are five records: the two roots plus A, the group's canvas and C. The sharers b
        // and d add none.
        ASSERT_EQ(LiveCgLayerCount(), 2 + 3);  // A, g, C

        for (size_t i = 0; i < c.deletions.size(); ++i) {
            const std::string& path = c.deletions[i];
            // A trailing slash marks a group. It is stripped, the group is looked up with the
            // group flag, and it is deleted with its children.
            if (path.back() == '/') {
                ObjectNode* g = FindCgNode(path.substr(0, path.size() - 1), true);
                ASSERT_NE(g, nullptr);
                DeleteGroupNode(g);
            } else {
                ObjectNode* n = FindCgNode(path, false);
                ASSERT_NE(n, nullptr) << path;
                ReleaseLayerNode(n);
            }
            EXPECT_EQ(LiveCgLayerCount() - 2, c.recordsAfter[i]) << "after deleting " << path;
        }
        // Whatever is left goes too.
        if (ObjectNode* g = FindCgNode("W0/g", true)) DeleteGroupNode(g);
        for (const char* p : {"W0/a", "W0/d"})
            if (ObjectNode* n = FindCgNode(p, false)) ReleaseLayerNode(n);
        EXPECT_EQ(LiveCgLayerCount(), 2);
    }
}

// The capture pointer follows the record, not the node. Releasing a keeps it because b still holds
// the same record; releasing b frees the record and clears the pointer.
TEST_F(CgLayerTest, ReleaseClearsCaptureLayerOnlyWithTheRecord) {
    ObjectNode* a = Leaf("W0/a");
    ObjectNode* b = Leaf("W0/b", NodeLayer(a));
    g_GpuCaptureLayer = NodeLayer(a);
    ReleaseLayerNode(a);
    EXPECT_EQ(g_GpuCaptureLayer, NodeLayer(b));  // still held by b
    ReleaseLayerNode(b);
    EXPECT_EQ(g_GpuCaptureLayer, nullptr);
}

// clearWindowLayerSet is called with the node of a released group whose record is marked
// shownByWindow; releasing a plain leaf does not call it. The pointer is static because the hook
// lambda captures nothing.
TEST_F(CgLayerTest, ReleaseOfAShownLayerSetTellsTheWindows) {
    static const ObjectNode* cleared = nullptr;
    cleared = nullptr;
    LayerRecordHooks hooks;
    hooks.clearWindowLayerSet = [](const ObjectNode* node) { cleared = node; };
    SetLayerRecordHooks(hooks);
    ObjectNode* g = Group("W0/set");
    ObjectNode* plain = Leaf("W0/p");
    ReleaseLayerNode(plain);
    EXPECT_EQ(cleared, nullptr);
    NodeLayer(g)->shownByWindow = 1;
    DeleteGroupNode(g);
    EXPECT_EQ(cleared, g);

    // Releasing a group as a plain node still tells the windows about a shown group inside it.
    cleared = nullptr;
    ObjectNode* outer = Group("W0/outer");
    ObjectNode* inner = Group("W0/outer/inner");
    Leaf("W0/outer/inner/p");
    NodeLayer(inner)->shownByWindow = 1;
    // Releasing the outer group reports the shown inner group and removes the outer group node as
    // well.
    ReleaseLayerNode(outer);
    EXPECT_EQ(cleared, inner);
    EXPECT_EQ(FindCgNode("W0/outer", true), nullptr);
}

// Releasing the tree root does nothing: the root keeps its record and W0 stays.
TEST_F(CgLayerTest, ReleaseLeavesTreeRootsAlone) {
    ReleaseLayerNode(g_LayerTree.root);
    EXPECT_NE(NodeLayer(g_LayerTree.root), nullptr);
    EXPECT_NE(FindCgNode("W0", true), nullptr);
}

// The absolute position sums the node and its named ancestors; points on and just off each edge.
TEST_F(CgLayerTest, ReadPixelAtTheEdgesOfALayerTwoGroupsDeep) {
    Group("W0/g1", 10, 20);
    Group("W0/g1/g2", -3, 5);
    ObjectNode* p = Leaf("W0/g1/g2/p");
    SetCgX(NodeLayer(p), 7);
    SetCgY(NodeLayer(p), 2);
    FillPicture(NodeLayer(p), 4, 3);
    // The picture's absolute corner is 10 - 3 + 7 = 14 across and 20 + 5 + 2 = 27 down, so its 4 x
    // 3 pixels cover 14..17 and 27..29.
    const int ax = 10 - 3 + 7, ay = 20 + 5 + 2;  // W0 sits at 0, 0

    struct Case {
        int64_t x, y;
        int lx, ly;  // -1: outside
    };
    // The cases are the four corners inside, then one past each edge and past the top-left and
    // bottom-right corners.
    const Case cases[] = {
        {ax, ay, 0, 0},         {ax + 3, ay, 3, 0},      {ax, ay + 2, 0, 2},     {ax + 3, ay + 2, 3, 2},
        {ax - 1, ay, -1, -1},   {ax, ay - 1, -1, -1},    {ax + 4, ay, -1, -1},   {ax, ay + 3, -1, -1},
        {ax - 1, ay - 1, -1, -1}, {ax + 4, ay + 3, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.x << ", " << c.y);
        if (c.lx < 0) {
            // Outside the picture every mode returns -1. Because the formula's alpha is always
            // 0x80, no inside pixel reads as -1 in mode 3, so -1 can only mean outside.
            for (int mode : {1, 2, 3}) EXPECT_EQ(ReadCgPixel(p, c.x, c.y, mode), -1);
            continue;
        }
        const uint32_t v = PixelFormula(c.lx, c.ly);
        // Mode 1 gives the low 24 bits, mode 2 the top byte, and mode 3 the whole pixel as a
        // signed 32-bit value. With alpha 0x80 the mode 3 value is negative.
        EXPECT_EQ(ReadCgPixel(p, c.x, c.y, 1), int64_t(v & 0xFFFFFF));
        EXPECT_EQ(ReadCgPixel(p, c.x, c.y, 2), int64_t(v >> 24));
        EXPECT_EQ(ReadCgPixel(p, c.x, c.y, 3), int64_t(int32_t(v)));
    }
    EXPECT_EQ(ReadCgPixel(nullptr, ax, ay, 3), -1);

    // Only the low 32 bits of each coordinate take part.
    SetCgX(NodeLayer(FindCgNode("W0/g1", true)), (int64_t(1) << 32) + 10);
    EXPECT_EQ(ReadCgPixel(p, ax, ay, 1), int64_t(PixelFormula(0, 0) & 0xFFFFFF));
}

TEST_F(CgLayerTest, ReadPixelOfALayerWithoutPictureIsOutside) {
    ObjectNode* p = Leaf("W0/p");  // a fresh record is 1 x 1 without pixels
    EXPECT_EQ(ReadCgPixel(p, 0, 0, 3), -1);
}

TEST_F(CgLayerTest, FreshRecordDefaults) {
    CgLayer* l = NodeLayer(Leaf("W0/p"));
    EXPECT_EQ(l->refCount, 1);
    EXPECT_EQ(l->width, 1);
    EXPECT_EQ(l->height, 1);
    EXPECT_EQ(l->opacity, 256);
    EXPECT_EQ(l->rulePosition, 256);
    EXPECT_EQ(l->visible, 1);
    EXPECT_EQ(l->saturation, 128);
    EXPECT_EQ(l->tone, 0x808080);
    EXPECT_EQ(l->scaleX, 10000);
    EXPECT_EQ(l->tone2, 0x808080);
    EXPECT_EQ(l->dirty.composeRect, DirtyRect::Empty());
}

// MakeBlankCg turns a 5 x 5 picture into one pixel of 0x00808080, clears the alpha flag and the
// adjusted copy, and calls the frame clock hook once.
TEST_F(CgLayerTest, BlankPictureIsOneTransparentPixel) {
    static int clockResets = 0;
    clockResets = 0;
    LayerRecordHooks hooks;
    hooks.resetFrameClock = [] { ++clockResets; };
    SetLayerRecordHooks(hooks);
    ObjectNode* p = Leaf("W0/p");
    CgLayer* l = NodeLayer(p);
    FillPicture(l, 5, 5);
    l->hasAlpha = 1;
    // An adjusted copy is attached so the test can see MakeBlankCg drop it.
    l->adjustedCopy = AllocZeroed(16);
    EXPECT_EQ(MakeBlankCg(l), 0);
    EXPECT_EQ(l->width, 1);
    EXPECT_EQ(l->allocHeight, 1);
    EXPECT_EQ(l->hasAlpha, 0);
    EXPECT_EQ(l->adjustedCopy, nullptr);
    EXPECT_EQ(l->pixels()[0], 0x00808080u);
    EXPECT_EQ(ReadCgPixel(p, 0, 0, 3), 0x00808080);
    EXPECT_EQ(clockResets, 1);
}

TEST_F(CgLayerTest, PositionAndHundredthsStayInStep) {
    CgLayer* l = NodeLayer(Leaf("W0/p"));
    // x100 is the position in hundredths, and each setter updates the other. 15 gives 1500 and
    // 1550 gives 15. -199 gives -1, since the division truncates toward zero, and -3 gives -300.
    SetCgX(l, 15);
    EXPECT_EQ(l->x100, 1500);
    SetCgX100(l, 1550);
    EXPECT_EQ(l->x, 15);
    SetCgY100(l, -199);
    EXPECT_EQ(l->y, -1);  // truncated toward zero
    SetCgY(l, -3);
    EXPECT_EQ(l->y100, -300);
}

// With 259 one-byte characters first, a two-byte character would need bytes 260 and 261, so it and
// everything after it go, leaving 259 bytes.
TEST_F(CgLayerTest, NamesKeepAtMost260BytesWholeCharacters) {
    CgLayer* l = NodeLayer(Leaf("W0/p"));
    const std::string ascii(300, 'a');
    SetCgSecondLayerName(l, ascii);
    EXPECT_EQ(l->secondLayerName, std::string(260, 'a'));
    // A two-byte character across the 260th byte is dropped whole.
    const std::string sjis = std::string(259, 'b') + "\x82\xa0" + "tail";
    SetCgRuleMaskName(l, sjis);
    EXPECT_EQ(l->ruleMaskName, std::string(259, 'b'));
    SetCgRuleMaskName(l, "W0/mask.3");
    EXPECT_EQ(l->ruleMaskName, "W0/mask.3");
}

// A bare name is put under the current path W0. A trailing slash is removed and marks a group, and
// a leading colon makes the rest the full path. "a b/c" is refused as kCgPathError with report
// 100242.
TEST_F(CgLayerTest, ResolvePathMarksGroupsAndErrors) {
    std::string path;
    EXPECT_EQ(ResolveCgPath(path, "bg"), 0);
    EXPECT_EQ(path, "W0/bg");
    EXPECT_EQ(ResolveCgPath(path, "set/"), kCgPathGroup);
    EXPECT_EQ(path, "W0/set");
    EXPECT_EQ(ResolveCgPath(path, ":W1/x"), 0);
    EXPECT_EQ(path, "W1/x");
    EXPECT_EQ(ResolveCgPath(path, "a b/c"), kCgPathError);
    EXPECT_EQ(ReportedCodes(), std::vector<ErrorCode>{100242});
    // CgNameWithNumber appends a dot and the number, negatives included, and leaves the name as it
    // is without a number.
    EXPECT_EQ(CgNameWithNumber("chara", 3), "chara.3");
    EXPECT_EQ(CgNameWithNumber("chara", -1), "chara.-1");
    EXPECT_EQ(CgNameWithNumber("chara", std::nullopt), "chara");
}

// Group canvas sides: 8192 is the largest, in both directions; a refused canvas leaves no node.
TEST_F(CgLayerTest, GroupCanvasSizeLimits) {
    struct Case {
        int64_t w, h;
        bool made;
    };
    // A 0 x 0 canvas is accepted, unlike a zero-sided picture in ResizeCgPicture. A side of 8193
    // in either direction, or a negative side, is refused.
    const Case cases[] = {{8192, 1, true}, {1, 8192, true}, {0, 0, true}, {8193, 1, false},
                          {1, 8193, false}, {-1, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // Reports and boxes are reset per case, since each refused case adds one of each.
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        CgLayer* layer = CreateGroupCanvas("W0/g", c.w, c.h, 1);
        ObjectNode* node = FindCgNode("W0/g", true);
        if (c.made) {
            ASSERT_NE(layer, nullptr);
            EXPECT_EQ(layer->width, c.w);
            EXPECT_EQ(layer->height, c.h);
            EXPECT_TRUE(GetErrorReports().empty());
            // The group made in this case is deleted so the next case can create W0/g again.
            DeleteGroupNode(node);
        } else {
            EXPECT_EQ(layer, nullptr);
            EXPECT_EQ(node, nullptr);
            EXPECT_EQ(ReportedCodes(), std::vector<ErrorCode>{100010});
            auto boxes = HeadlessMessageBoxRequests();  // the size box, then the error dialog
            ASSERT_GE(boxes.size(), 1u);
            // The first box shows the size text with the requested width and height, including -1
            // in the negative case.
            EXPECT_EQ(boxes[0].textSjis, TooLargeText(c.w, c.h));
        }
    }
    // Only the two root records are left after the refused and deleted canvases.
    EXPECT_EQ(LiveCgLayerCount(), 2);
}

TEST_F(CgLayerTest, GroupCanvasInvalidatesUpTheTree) {
    // W0's dirty rect is reset first, so what it holds afterwards comes only from the new canvas:
    // 50 x 40 at 0, 0 inside W0.
    ResetDirtyRects(g_LayerTree.root->firstChild);
    CgLayer* g = CreateGroupCanvas("W0/g", 50, 40, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->dirty.composeRect, DirtyRect::Whole(50, 40));
    EXPECT_EQ(g->dirty.wholeAreaRequest, 1);
    EXPECT_EQ(NodeLayer(FindCgNode("W0", true))->dirty.composeRect, DirtyRect::Whole(50, 40));
}

// A new size is stored only once the canvas for it exists.
TEST_F(CgLayerTest, GroupResizeKeepsTheOldCanvasWhenRefused) {
    static int composed = 0;
    composed = 0;
    // The composer counts its calls and reports success with 0. It is set back to null at the end.
    SetGroupCanvasComposer([](ObjectNode*) { return ++composed, 0; });
    ObjectNode* node = FindCgNode("W0", true);
    CreateGroupCanvas("W0/g", 30, 20, 1);
    node = FindCgNode("W0/g", true);
    CgLayer* g = NodeLayer(node);
    const uint8_t* before = g->pixelBytes();

    // 9000 is past the 8192 limit, so the call returns -1 and leaves the size, the pixel buffer
    // and the composer untouched.
    EXPECT_EQ(SetGroupCanvasSize(node, 9000, 20), -1);
    EXPECT_EQ(g->width, 30);
    EXPECT_EQ(g->height, 20);
    EXPECT_EQ(g->pixelBytes(), before);
    EXPECT_EQ(composed, 0);

    // A valid size allocates a new canvas, marks it wholly dirty and composes it once.
    EXPECT_EQ(SetGroupCanvasSize(node, 64, 48), 0);
    EXPECT_EQ(g->width, 64);
    EXPECT_EQ(g->allocHeight, 48);
    EXPECT_EQ(g->dirty.composeRect, DirtyRect::Whole(64, 48));
    EXPECT_EQ(composed, 1);

    EXPECT_EQ(SetGroupCanvasSize(node, 0, 48), 0);  // no canvas: stored as given
    EXPECT_EQ(g->width, 0);
    SetGroupCanvasComposer(nullptr);
}

// A resized picture keeps the old pixels at the top left and fills the rest with 0xFF000000;
// shrinking to 2 x 1 keeps the pixel at (1, 0). A zero side or a side past 8192 is refused with
// -1, and the size stays 2 x 1.
TEST_F(CgLayerTest, ResizedPictureIsBlackWithTheOldTopLeft) {
    CgLayer* l = NodeLayer(Leaf("W0/p"));
    FillPicture(l, 3, 2);
    ASSERT_EQ(ResizeCgPicture(l, 4, 3), 0);
    EXPECT_EQ(l->width, 4);
    EXPECT_EQ(l->height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(l->pixels()[y * 4 + x], (x < 3 && y < 2) ? PixelFormula(x, y) : 0xFF000000u) << x << "," << y;

    ASSERT_EQ(ResizeCgPicture(l, 2, 1), 0);
    EXPECT_EQ(l->pixels()[1], PixelFormula(1, 0));

    for (auto [w, h] : {std::pair<int64_t, int64_t>{0, 5}, {5, 0}, {8193, 1}, {1, 8193}}) {
        EXPECT_EQ(ResizeCgPicture(l, w, h), -1);
        EXPECT_EQ(l->width, 2);
        EXPECT_EQ(l->height, 1);
    }
}

// Mode 2: the name of A keeps A's old place and display values but shows B's picture.
TEST_F(CgLayerTest, SwapModeTwoKeepsPlacesWithTheNames) {
    ObjectNode* a = Leaf("W0/a", nullptr, 5);
    ObjectNode* b = Leaf("W0/b", nullptr, 9);
    CgLayer* la = NodeLayer(a);
    CgLayer* lb = NodeLayer(b);
    FillPicture(la, 2, 2);
    FillPicture(lb, 6, 6);
    SetCgX(la, 100);
    SetCgY(la, 50);
    la->visible = 0;
    la->opacity = 77;
    la->blendMode = 3;
    SetCgX(lb, 1);

    // After the swap, node b carries the name W0/a and shows B's 6-pixel-wide picture. It also
    // holds A's old x 100 (x100 10000), y 50, hidden state, opacity 77 and blend mode 3. The
    // priorities 5 and 9 stay with the names.
    ASSERT_EQ(SwapCgs(a, b, 2), 0);
    ObjectNode* nameA = FindCgNode("W0/a", false);
    ObjectNode* nameB = FindCgNode("W0/b", false);
    ASSERT_EQ(nameA, b);
    ASSERT_EQ(nameB, a);
    CgLayer* shownAsA = NodeLayer(nameA);
    EXPECT_EQ(shownAsA, lb);
    EXPECT_EQ(shownAsA->width, 6);
    EXPECT_EQ(shownAsA->x, 100);
    EXPECT_EQ(shownAsA->x100, 10000);
    EXPECT_EQ(shownAsA->y, 50);
    EXPECT_EQ(shownAsA->visible, 0);
    EXPECT_EQ(shownAsA->opacity, 77);
    EXPECT_EQ(shownAsA->blendMode, 3);
    EXPECT_EQ(NodeLayer(nameB)->x, 1);
    EXPECT_EQ(nameA->priority, 5);
    EXPECT_EQ(nameB->priority, 9);
    // FindNode with kFindAny also finds the swapped node under W0/a, so the lookup index was
    // updated with the names.
    EXPECT_EQ(FindNode(g_LayerTree.root, "W0/a", kFindAny), nameA);
}

// Mode 0 trades the names along with pictures and positions, so W0/a is then node b at x 20. Mode
// 1 swaps back but leaves positions with the names, so node a, W0/a again, keeps x 20.
TEST_F(CgLayerTest, SwapOtherModesTradeOnlyPictures) {
    ObjectNode* a = Leaf("W0/a");
    ObjectNode* b = Leaf("W0/b");
    SetCgX(NodeLayer(a), 10);
    SetCgX(NodeLayer(b), 20);
    ASSERT_EQ(SwapCgs(a, b, 0), 0);
    EXPECT_EQ(FindCgNode("W0/a", false), b);
    EXPECT_EQ(NodeLayer(FindCgNode("W0/a", false))->x, 20);  // the position went with the picture

    ASSERT_EQ(SwapCgs(a, b, 1), 0);  // back, with positions staying with the names
    EXPECT_EQ(FindCgNode("W0/a", false), a);
    EXPECT_EQ(NodeLayer(a)->x, 20);
}

// A swap between W0 and W0/g moves each node into the other's parent under the other's name, and
// the old name W0/a is no longer found.
TEST_F(CgLayerTest, SwapAcrossGroupsReindexesBothParents) {
    Group("W0/g");
    ObjectNode* a = Leaf("W0/a");
    ObjectNode* b = Leaf("W0/g/b");
    ASSERT_EQ(SwapCgs(a, b, 0), 0);
    EXPECT_EQ(FindCgNode("W0/b", false), a);
    EXPECT_EQ(FindCgNode("W0/g/a", false), b);
    EXPECT_EQ(FindCgNode("W0/a", false), nullptr);
}

// A group's key carries the group bit: swapping it with a leaf would corrupt both indexes.
TEST_F(CgLayerTest, SwapRefusesAGroup) {
    ObjectNode* g = Group("W0/g");
    ObjectNode* a = Leaf("W0/a");
    // The refused swap reports 101291, sets the quit flag and leaves both nodes under their names.
    EXPECT_EQ(SwapCgs(g, a, 0, "CG_OP"), -1);
    EXPECT_EQ(ReportedCodes(), std::vector<ErrorCode>{101291});
    EXPECT_EQ(g_QuitFlag.load(), 1);
    EXPECT_EQ(FindCgNode("W0/g", true), g);
    EXPECT_EQ(FindCgNode("W0/a", false), a);
}

// The shown child is 10 x 10 at 0, 0 inside the group, giving the group {0, 0, 9, 9} with
// inclusive ends; W0 gets the same rect moved by the group's 100, 200. The other children sit at
// 500, 500, where any of them would widen the rect if counted: hidden, opacity 0, masked at rule
// position 0, or drawn as a texture.
TEST_F(CgLayerTest, InvalidateUpTreeCollectsOnlyShownPictureChildren) {
    ObjectNode* g = Group("W0/g", 100, 200);
    auto place = [&](const char* path, int64_t x, int64_t y) {
        ObjectNode* n = Leaf(path);
        SetCgX(NodeLayer(n), x);
        SetCgY(NodeLayer(n), y);
        NodeLayer(n)->width = 10;
        NodeLayer(n)->height = 10;
        return NodeLayer(n);
    };
    place("W0/g/shown", 0, 0);
    place("W0/g/hidden", 500, 500)->visible = 0;
    place("W0/g/clear", 500, 500)->opacity = 0;
    CgLayer* ruled = place("W0/g/ruled", 500, 500);
    SetCgRuleMaskName(ruled, "mask");
    ruled->rulePosition = 0;
    place("W0/g/texture", 500, 500)->texture.drawKind = kDrawTexture;
    // Dirty rects are reset after placing, so only InvalidateCgUpTree's result is seen.
    ResetDirtyRects(g_LayerTree.root->firstChild);

    EXPECT_EQ(InvalidateCgUpTree(g), 0);
    EXPECT_EQ(NodeLayer(g)->dirty.composeRect, (DirtyRect{0, 0, 9, 9}));
    EXPECT_EQ(NodeLayer(FindCgNode("W0", true))->dirty.composeRect, (DirtyRect{100, 200, 109, 209}));
    // A null node is refused with -1.
    EXPECT_EQ(InvalidateCgUpTree(nullptr), -1);
}

}  // namespace
