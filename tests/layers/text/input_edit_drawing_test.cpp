// The edit box's layer: made at the box's place on top of the layer set, its picture (field, edge,
// text, caret, scrolling) against a picture computed here, redrawn only when the box changed, gone
// when the box closes, and the scripts' text styles left as they were.
#include "layers/text/input_edit_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/input_edit.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_busy.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"

namespace {

// Ink in the left 28 columns of the four-times cell, all rows: each character draws 7 black columns
// by 14 rows and advances by 27 / 4 + 4 = 10.
void LeftBlockInk(GlyphChar, int32_t, int32_t, uint8_t* bits, int32_t cell) {
    const int32_t stride = cell / 8;
    for (int32_t y = 0; y < cell; ++y)
        for (int32_t x = 0; x < 28; ++x) bits[y * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
}
constexpr int kInkColumns = 7;
constexpr int kAdvance = 10;

constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kShadow = 0xFF808080, kLight = 0xFFDFDFDF;

// The picture of a box of w x h holding chars characters, computed from the look: a one-pixel edge
// (shadow top and left, light bottom and right), white inside, the text from (2, 2) in rows of up to
// 14, scrolled so that the caret column after it stays left of the right margin.
std::vector<uint32_t> ExpectedBox(int w, int h, int chars, bool focused) {
    std::vector<uint32_t> p(size_t(w) * h, kWhite);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t& px = p[size_t(y) * w + x];
            if (y == 0 || (x == 0 && y < h - 1)) px = kShadow;
            else if (y == h - 1 || x == w - 1) px = kLight;
        }
    const int textWidth = chars * kAdvance;
    const int room = w - 4;
    const int scroll = std::max(0, textWidth + 1 - room);
    const int rows = std::min(14, h - 3);
    for (int y = 2; y < 2 + rows; ++y)
        for (int x = 2; x < 2 + room; ++x) {
            const int c = scroll + x - 2;
            if (c < textWidth && c % kAdvance < kInkColumns) p[size_t(y) * w + x] = kBlack;
            if (focused && c == textWidth) p[size_t(y) * w + x] = kBlack;
        }
    return p;
}

std::vector<uint32_t> PictureOf(const CgLayer* layer) {
    return std::vector<uint32_t>(layer->pixels(), layer->pixels() + size_t(layer->width) * layer->height);
}

class InputEditDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorReporting();
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        SetGlyphRasterizer(LeftBlockInk);
        InitFontListWith({{"Alpha", 1, 1}}, 0);
        ResetInputEdit();
        ResetInputEditDrawing();
        SetInputEditDrawer(DrawInputEditBox);
    }
    void TearDown() override {
        g_ScreenWindows[0] = nullptr;  // a test may have lent the main window a record of its own
        SetInputEditDrawer(nullptr);
        ResetInputEdit();
        ResetInputEditDrawing();
        SetGlyphRasterizer(nullptr);
        InitFontListWith({}, 0);
        FreeTextStyleObjects();
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
    }

    static ObjectNode* BoxNode() { return FindNode(g_LayerTree.root, "W0/input edit", kFindLeaf); }
};

TEST_F(InputEditDrawingTest, TheBoxIsALayerOnTopWithFieldEdgeTextAndCaret) {
    ObjectNode* page = CreateChildNode(g_LayerTree.root, "W0/page", false, 1000000);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(CreateCgLayer(page), nullptr);

    CreateInputEdit("ab", 40, 30, 120, 20);
    ObjectNode* node = BoxNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(g_LayerTree.root->firstChild->lastChild, node) << "above every layer of the set";
    const CgLayer* layer = NodeLayer(node);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->x, 40);
    EXPECT_EQ(layer->y, 30);
    ASSERT_EQ(layer->width, 120);
    ASSERT_EQ(layer->height, 20);
    EXPECT_EQ(PictureOf(layer), ExpectedBox(120, 20, 2, false));

    SetInputEditFocus(true);
    EXPECT_EQ(PictureOf(NodeLayer(BoxNode())), ExpectedBox(120, 20, 2, true));

    // A text wider than the field scrolls left so that the caret stays in view.
    SetInputEditText(std::string(15, 'x'));
    EXPECT_EQ(PictureOf(NodeLayer(BoxNode())), ExpectedBox(120, 20, 15, true));
    SetInputEditFocus(false);
    EXPECT_EQ(PictureOf(NodeLayer(BoxNode())), ExpectedBox(120, 20, 15, false));

    // A box lower than the text shows the rows that fit; a second box replaces the first.
    CreateInputEdit("\x82\xa0", 5, 6, 30, 10);  // one double-byte character
    ASSERT_NE(BoxNode(), nullptr);
    EXPECT_EQ(NodeLayer(BoxNode())->x, 5);
    EXPECT_EQ(PictureOf(NodeLayer(BoxNode())), ExpectedBox(30, 10, 1, false));

    CloseInputEdit();
    EXPECT_EQ(BoxNode(), nullptr);
    EXPECT_EQ(NodeLayer(page) != nullptr, true) << "the scripts' layers stay";
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(InputEditDrawingTest, TheScriptsTextStyleIsUntouched) {
    SelectFontSlot(3);
    TextStyle& mine = g_TextStyles[3];
    mine.size = 40;
    mine.height = 44;
    mine.colour = 0x123456;
    mine.keepBackground = 0;
    mine.renderMode = 0;
    const GlyphMeasure before = RenderGlyph(GlyphChar{{'Q', 0}, 1}, 40, 44, 0, 0);

    CreateInputEdit("abc", 0, 0, 100, 20);
    SetInputEditFocus(true);
    ASSERT_NE(BoxNode(), nullptr);

    EXPECT_EQ(g_CurrentTextSlot, 3);
    EXPECT_EQ(mine.size, 40);
    EXPECT_EQ(mine.height, 44);
    EXPECT_EQ(mine.colour, 0x123456);
    EXPECT_EQ(mine.keepBackground, 0);
    EXPECT_EQ(mine.renderMode, 0);
    for (int s = 0; s < kTextStyleSlotCount; ++s)
        if (s != 3) {
            EXPECT_EQ(g_TextStyles[size_t(s)].size, 20) << "slot " << s;
        }
    // The slot's last character is still the script's: a blit draws it at the script's size.
    std::vector<uint32_t> pixels(64 * 64, 0);
    GlyphDrawParams p = DrawParamsOf(mine);
    BlitGlyph({pixels.data(), 64, 64}, p, 0, 0);
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0xFF000000u | 0x123456u), 0);
    EXPECT_EQ(RenderGlyph(GlyphChar{{'Q', 0}, 1}, 40, 44, 0, 0).width, before.width);
}

TEST_F(InputEditDrawingTest, WindowChangesWaitForTheFrameAndLostLayersComeBack) {
    CreateInputEdit("", 10, 10, 60, 20);
    SetInputEditFocus(true);
    const std::vector<uint32_t> empty = PictureOf(NodeLayer(BoxNode()));

    // Typing arrives in the window procedure: the box changes there and the frame step draws it.
    {
        WindowProcedureScope inWindowProcedure;
        InputEditTypeText("ab");
    }
    EXPECT_EQ(PictureOf(NodeLayer(BoxNode())), empty);
    UpdateInputEditLayer();
    EXPECT_EQ(PictureOf(NodeLayer(BoxNode())), ExpectedBox(60, 20, 2, true));

    // Unchanged: the picture block stays the same.
    const uint8_t* block = NodeLayer(BoxNode())->pixelBytes();
    UpdateInputEditLayer();
    EXPECT_EQ(NodeLayer(BoxNode())->pixelBytes(), block);

    // The layer goes with its group's children; the next frame puts it back.
    ReleaseLayerNode(BoxNode());
    UpdateInputEditLayer();
    ASSERT_NE(BoxNode(), nullptr);
    EXPECT_EQ(PictureOf(NodeLayer(BoxNode())), ExpectedBox(60, 20, 2, true));

    // A box closed from the window procedure's side goes at the next frame; a box of no size shows
    // nothing.
    {
        WindowProcedureScope inWindowProcedure;
        CloseInputEdit();
    }
    EXPECT_NE(BoxNode(), nullptr);
    UpdateInputEditLayer();
    EXPECT_EQ(BoxNode(), nullptr);
    CreateInputEdit("x", 0, 0, 0, 20);
    EXPECT_EQ(BoxNode(), nullptr);
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(InputEditDrawingTest, TheBoxFollowsTheLayerSetTheMainWindowShows) {
    ASSERT_NE(CreateGroupCanvas("other", 320, 240, 5), nullptr);
    ObjectNode* other = FindCgNode("other", true);
    ASSERT_NE(other, nullptr);
    ScreenWindow main;
    g_ScreenWindows[0] = &main;

    CreateInputEdit("a", 1, 2, 50, 20);
    ASSERT_NE(BoxNode(), nullptr);  // the main window shows no set of its own yet: "W0"
    main.layerSet = other;
    UpdateInputEditLayer();
    EXPECT_EQ(BoxNode(), nullptr);
    ObjectNode* moved = FindNode(g_LayerTree.root, "other/input edit", kFindLeaf);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(PictureOf(NodeLayer(moved)), ExpectedBox(50, 20, 1, false));
    CloseInputEdit();
    EXPECT_EQ(FindNode(g_LayerTree.root, "other/input edit", kFindLeaf), nullptr);
}

TEST(InputEditTextPlace, ScrollKeepsTheCaretColumnInTheField) {
    struct Case {
        int32_t w, h;
        int64_t textWidth;
        InputEditTextPlace want;
    };
    const Case cases[] = {
        {120, 20, 0, {2, 2, 116, 14, 0}},
        {120, 20, 115, {2, 2, 116, 14, 0}},
        {120, 20, 116, {2, 2, 116, 14, 1}},
        {120, 20, 300, {2, 2, 116, 14, 185}},
        {30, 10, 5, {2, 2, 26, 7, 0}},
        {3, 3, 5, {2, 2, 0, 0, 6}},
    };
    for (const Case& c : cases) {
        const InputEditTextPlace p = PlaceInputEditText(c.w, c.h, c.textWidth);
        EXPECT_EQ(p.left, c.want.left);
        EXPECT_EQ(p.top, c.want.top);
        EXPECT_EQ(p.width, c.want.width) << c.w;
        EXPECT_EQ(p.height, c.want.height) << c.h;
        EXPECT_EQ(p.scroll, c.want.scroll) << c.textWidth;
    }
}

}  // namespace
