/*
 * Tests the dirty-rectangle bookkeeping of the layer tree. It covers how a picture's rectangle is
 * clipped by each group canvas and shifted into W0, how merges widen or restart a group's compose
 * rectangle, and how a frame reset moves counts and empties the present rectangle. It also covers
 * how the present rectangle widens or becomes whole, and how committing pending layer values
 * raises rectangles only when a value changes. Every test starts from a fresh object tree whose
 * root layer W0 is 640 x 480 and from a finished frame. The tests call EndFrame between steps to
 * begin the next frame.
 */
#include "render/dirty_rect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/render_state.h"

namespace {

class DirtyRectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Error reporting and the quit flag are reset before the trees are built, and EndFrame
        // runs last so the test begins with reset rectangles and no redraw pending.
        ResetErrorReporting();
        g_QuitFlag.store(0);
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        w0 = FindCgNode("W0", true);
        ASSERT_NE(w0, nullptr);
        EndFrame();
    }
    void TearDown() override {
        DestroyObjectTrees();
        // Every layer a test creates must go with the trees; a count above zero means a test or
        // helper left one alive.
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ResetErrorReporting();
        g_QuitFlag.store(0);
        g_RedrawRequested = 0;
    }

    // Group below W0; width or height 0 makes a group without a canvas.
    ObjectNode* Group(const std::string& path, int64_t w, int64_t h, int64_t x, int64_t y) {
        // The canvas is created by path, so the parent named in the path must already exist; x and
        // y are then set in the parent's coordinates.
        CgLayer* layer = CreateGroupCanvas(path, w, h, 1);
        EXPECT_NE(layer, nullptr);
        SetCgX(layer, x);
        SetCgY(layer, y);
        // CreateGroupCanvas hands back the layer, so the node is looked up again by its path.
        return FindCgNode(path, true);
    }
    // A picture layer of that size (no pixels are needed to raise rectangles).
    ObjectNode* Picture(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h) {
        // The full path decides the parent, so "W0/g/p" lands inside group g.
        ObjectNode* node = CreateChildNode(g_LayerTree.root, path, false, 1);
        CgLayer* layer = CreateCgLayer(node);
        SetCgX(layer, x);
        SetCgY(layer, y);
        // These sizes alone define the rectangle that MarkLayerDirty raises, with inclusive edges:
        // x 20 and width 100 give x0 20 and x1 119.
        layer->width = w;
        layer->height = h;
        return node;
    }
    void EndFrame() {
        // Starts at the root's first child, W0, and also walks the groups nested below it.
        ResetDirtyRects(g_LayerTree.root->firstChild);
        g_RedrawRequested = 0;
    }
    // Returns a reference, so reads made after later calls see the current values.
    static const DirtyState& State(ObjectNode* node) { return NodeLayer(node)->dirty; }

    ObjectNode* w0 = nullptr;
};

// The placements of a picture below a group below W0 (640 x 480), and what each level receives.
TEST_F(DirtyRectTest, WorkedExamplesOfPictureInsideGroup) {
    // Each row gives a placement and the inclusive rectangle expected at the group and at W0,
    // where nullopt means nothing arrives.
    struct Case {
        const char* what;
        int64_t groupW, groupH, groupX, groupY;
        int64_t picX, picY;
        int32_t picW, picH;
        std::optional<DirtyRect> groupGets;  // nullopt: dropped, the group's state untouched
        std::optional<DirtyRect> w0Gets;     // nullopt: W0 not changed
    };
    // Trace of the clipping row: the picture covers 20..119 by 30..129, the 64 x 64 canvas cuts it
    // to 63,63, and the group's offset of 5,5 gives 25,35..68,68 in W0. In the W0 row, 600+99 is
    // cut to 639 and 470+99 to 479.
    const Case cases[] = {
        {"group without canvas passes the rectangle on", 0, 0, 5, 5, 20, 30, 100, 100,
         DirtyRect{20, 30, 119, 129}, DirtyRect{25, 35, 124, 134}},
        {"a group canvas clips first", 64, 64, 5, 5, 20, 30, 100, 100, DirtyRect{20, 30, 63, 63},
         DirtyRect{25, 35, 68, 68}},
        {"left of the canvas: dropped at both levels", 640, 480, 0, 0, -50, 0, 30, 10, std::nullopt, std::nullopt},
        {"no canvas keeps negative coordinates", 0, 0, 0, 0, -50, -60, 10, 10, DirtyRect{-50, -60, -41, -51},
         std::nullopt},
        {"W0 clips what reaches it", 0, 0, 600, 470, 0, 0, 100, 100, DirtyRect{0, 0, 99, 99},
         DirtyRect{600, 470, 639, 479}},
        {"below the canvas: dropped", 64, 64, 0, 0, 0, 64, 8, 8, std::nullopt, std::nullopt},
        {"one pixel inside the corner", 64, 64, 0, 0, 63, 63, 8, 8, DirtyRect{63, 63, 63, 63},
         DirtyRect{63, 63, 63, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The group is built anew for each case and deleted at the end of the loop, so no case
        // sees another's state.
        ObjectNode* group = Group("W0/g", c.groupW, c.groupH, c.groupX, c.groupY);
        ObjectNode* pic = Picture("W0/g/p", c.picX, c.picY, c.picW, c.picH);
        // Ends the frame so the rectangles raised by creating the group and picture do not count.
        EndFrame();

        // The call returns 0 even when the rectangle is dropped at every level.
        EXPECT_EQ(MarkLayerDirty(pic), 0);
        const DirtyState& g = State(group);
        if (c.groupGets) {
            EXPECT_EQ(g.composeRect, *c.groupGets);
            EXPECT_EQ(g.changed, 1);
            EXPECT_EQ(g.composeValid, 1);
            // startCount is 1 because this is the group's first merge in the frame.
            EXPECT_EQ(g.startCount, 1);
        } else {
            EXPECT_EQ(g.changed, 0);
            EXPECT_EQ(g.startCount, 0);
            // A dropped rectangle leaves all three fields at zero.
            EXPECT_EQ(g.composeValid, 0);
        }
        const DirtyState& top = State(w0);
        if (c.w0Gets) {
            EXPECT_EQ(top.composeRect, *c.w0Gets);
            EXPECT_EQ(top.changed, 1);
        } else {
            EXPECT_EQ(top.changed, 0);
            EXPECT_EQ(top.startCount, 0);
        }
        DeleteGroupNode(group);
    }
}

TEST_F(DirtyRectTest, MergeClipsInPlaceAndDropsOutside) {
    DirtyRect inside{-5, -5, 700, 10};
    // Clipping changes the argument in place: -5 becomes 0 and 700 becomes 639, while y1 10 lies
    // inside and stays.
    EXPECT_EQ(MergeIntoParent(w0, inside), 0);
    EXPECT_EQ(inside, (DirtyRect{0, 0, 639, 10}));

    DirtyRect outside{640, 0, 700, 10};
    // x0 640 is past the last column 639, so the merge fails, the argument becomes Dropped(), and
    // W0's earlier rectangle is kept.
    EXPECT_EQ(MergeIntoParent(w0, outside), -1);
    EXPECT_EQ(outside, DirtyRect::Dropped());
    EXPECT_EQ(State(w0).composeRect, (DirtyRect{0, 0, 639, 10}));

    DirtyRect any{0, 0, 1, 1};
    EXPECT_EQ(MergeIntoParent(nullptr, any), -1);
}

TEST_F(DirtyRectTest, TwoMergesInAFrameWidenAndTheNextFrameStartsAfresh) {
    DirtyRect a{10, 10, 20, 20}, b{100, 5, 110, 15};
    MergeIntoParent(w0, a);
    MergeIntoParent(w0, b);
    // Union of both: smallest x0 10 and y0 5, largest x1 110 and y1 20. The second merge widens
    // without raising startCount.
    EXPECT_EQ(State(w0).composeRect, (DirtyRect{10, 5, 110, 20}));
    EXPECT_EQ(State(w0).startCount, 1);

    EndFrame();
    // The reset moves startCount into previousStartCount and clears composeValid, but leaves the
    // rectangle itself.
    EXPECT_EQ(State(w0).previousStartCount, 1);
    EXPECT_EQ(State(w0).composeValid, 0);
    EXPECT_EQ(State(w0).composeRect, (DirtyRect{10, 5, 110, 20}));  // stale, not cleared

    DirtyRect c{300, 300, 301, 301};
    MergeIntoParent(w0, c);
    // Because composeValid was cleared, this merge replaces the stale rectangle instead of
    // widening it.
    EXPECT_EQ(State(w0).composeRect, c);
    EXPECT_EQ(State(w0).startCount, 1);
}

TEST_F(DirtyRectTest, MergeAfterInvalidatedRectangleRestartsAndCounts) {
    // A count from earlier in the frame without a valid rectangle: the next merge starts afresh.
    DirtyRect a{1, 1, 2, 2};
    MergeIntoParent(w0, a);
    // Clearing composeValid in the middle of a frame makes the next merge restart, and each
    // restart adds one to startCount.
    NodeLayer(w0)->dirty.composeValid = 0;
    DirtyRect b{50, 50, 60, 60};
    MergeIntoParent(w0, b);
    EXPECT_EQ(State(w0).composeRect, b);
    EXPECT_EQ(State(w0).startCount, 2);
}

TEST_F(DirtyRectTest, ResetLeavesTheEmptyPresentRectangle) {
    NodeLayer(w0)->dirty.presentRect = DirtyRect{1, 2, 3, 4};
    EndFrame();
    const DirtyRect& p = State(w0).presentRect;
    // The empty rectangle has huge positive low edges and huge negative high edges, so the first
    // widening takes the other rectangle's edges unchanged.
    EXPECT_EQ(p.x0, 999999999);
    EXPECT_EQ(p.y0, 999999999);
    EXPECT_EQ(p.x1, -999999999);
    EXPECT_EQ(p.y1, -999999999);
    EXPECT_EQ(State(w0).changed, 0);
}

TEST_F(DirtyRectTest, ResetVisitsNestedGroupsAndTheScreenPictureHook) {
    // Static because the hook is a lambda without captures, which can only reach a variable like
    // this.
    static int hookCalls = 0;
    hookCalls = 0;
    SetScreenPictureResetHook([] { ++hookCalls; });
    ObjectNode* outer = Group("W0/a", 100, 100, 0, 0);
    ObjectNode* inner = Group("W0/a/b", 50, 50, 0, 0);
    DirtyRect r{0, 0, 5, 5};
    MergeIntoParent(inner, r);
    EndFrame();
    // The hook is cleared before the checks so no later reset calls into this test's lambda.
    SetScreenPictureResetHook(nullptr);
    // Called once per reset, not once per nested group.
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(State(inner).startCount, 0);
    EXPECT_EQ(State(inner).previousStartCount, 1);
    EXPECT_EQ(State(outer).changed, 0);
}

TEST_F(DirtyRectTest, MarkLayerDirtyOnATopLevelGroupRaisesNothing) {
    // W0 has no group above it to receive a rectangle, so the call succeeds and changes nothing.
    EXPECT_EQ(MarkLayerDirty(w0), 0);
    EXPECT_EQ(State(w0).changed, 0);
    EXPECT_EQ(MarkLayerDirty(nullptr), -1);
}

TEST_F(DirtyRectTest, PresentRectangleWidensByComposeRectangleOrBecomesWhole) {
    EXPECT_EQ(State(w0).wholeAreaRequest, 1);  // W0 is made whole at start-up until composed once
    // The request is cleared by hand so the partial widening path is the one tested.
    NodeLayer(w0)->dirty.wholeAreaRequest = 0;
    DirtyRect a{10, 20, 30, 40};
    MergeIntoParent(w0, a);
    MergeDirtyRect(w0);
    EXPECT_EQ(State(w0).presentRect, a);  // the empty rectangle widens to the first one
    NodeLayer(w0)->dirty.wholeAreaRequest = 1;
    // With the request set, the present rectangle becomes the whole window and the request is used
    // up.
    MergeDirtyRect(w0);
    EXPECT_EQ(State(w0).presentRect, DirtyRect::Whole(640, 480));
    EXPECT_EQ(State(w0).wholeAreaRequest, 0);
}

TEST_F(DirtyRectTest, CommitAppliesPendingValuesOnlyWhenTheyChange) {
    ObjectNode* pic = Picture("W0/p", 10, 10, 4, 4);
    CgLayer* layer = NodeLayer(pic);
    EndFrame();

    // These pending values equal the current ones, so the commit only clears the flags and raises
    // no rectangle or redraw.
    layer->pendingVisible = 1;
    layer->pendingVisibleSet = 1;
    layer->pendingOpacity = layer->opacity;
    layer->pendingOpacitySet = 1;
    CommitLayerTree(g_LayerTree.root->firstChild);
    EXPECT_EQ(layer->pendingVisibleSet, 0);
    EXPECT_EQ(layer->pendingOpacitySet, 0);
    EXPECT_EQ(g_RedrawRequested, 0);
    EXPECT_EQ(State(w0).changed, 0);

    // 100 differs from the current opacity, so the commit applies it, requests a redraw and raises
    // the picture's area: 10..13 on both axes for 4 pixels.
    layer->pendingOpacity = 100;
    layer->pendingOpacitySet = 1;
    CommitLayerTree(g_LayerTree.root->firstChild);
    EXPECT_EQ(layer->opacity, 100);
    EXPECT_EQ(g_RedrawRequested, 1);
    EXPECT_EQ(State(w0).composeRect, (DirtyRect{10, 10, 13, 13}));
}

TEST_F(DirtyRectTest, CommitReachesLayersInNestedGroupsAndInvalidatesGroups) {
    ObjectNode* group = Group("W0/g", 0, 0, 100, 100);
    ObjectNode* pic = Picture("W0/g/p", 1, 2, 3, 4);
    EndFrame();

    NodeLayer(pic)->pendingVisible = 0;
    NodeLayer(pic)->pendingVisibleSet = 1;
    CommitLayerTree(g_LayerTree.root->firstChild);
    EXPECT_EQ(NodeLayer(pic)->visible, 0);
    // The group has no canvas and sits at 100,100, so the picture's 1..3 by 2..5 arrives as
    // 101..103 by 102..105. Hiding a layer still raises its area.
    EXPECT_EQ(State(w0).composeRect, (DirtyRect{101, 102, 103, 105}));

    // A group's change goes through InvalidateCgUpTree: its visible children's rectangles count.
    EndFrame();
    // Set directly, not as a pending value, so the picture counts as a visible child when the
    // group is invalidated.
    NodeLayer(pic)->visible = 1;
    NodeLayer(group)->pendingVisible = 0;
    NodeLayer(group)->pendingVisibleSet = 1;
    CommitLayerTree(g_LayerTree.root->firstChild);
    // The group receives its child's rectangle in its own coordinates, and W0 receives it shifted
    // by the group's offset.
    EXPECT_EQ(State(group).composeRect, (DirtyRect{1, 2, 3, 5}));
    EXPECT_EQ(State(w0).composeRect, (DirtyRect{101, 102, 103, 105}));
}

}  // namespace
