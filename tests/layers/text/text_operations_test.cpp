// The text selectors of the layer operation command reach text drawing: the font-slot selector
// chooses the slot, the text selector inks the source layer from the rectangle's corner.
#include "layers/text/text_operations.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "layers/cg_layer.h"
#include "layers/layer_operation_command.h"
#include "layers/layer_tree.h"
#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"

namespace {

// A hand-made rasterizer: a solid block of ink in the cell's top-left quarter.
void QuarterInk(GlyphChar, int32_t, int32_t, uint8_t* bits, int32_t cell) {
    // Rows of the cell bitmap pack 8 pixels per byte, so a 16-pixel cell has 2-byte rows. Ink is
    // written by clearing a bit: for x = 3 the mask is 0x80 >> 3 = 0x10. Only rows and columns
    // below cell / 2 are touched.
    const int32_t stride = cell / 8;
    for (int32_t y = 0; y < cell / 2; ++y)
        for (int32_t x = 0; x < cell / 2; ++x) bits[y * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
}

class TextOperationsTest : public ::testing::Test {
protected:
    // Object trees and root layers exist before any layer node is made. The rasterizer and a
    // one-entry font list are installed before the text operations are registered.
    void SetUp() override {
        ResetErrorReporting();
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        SetGlyphRasterizer(QuarterInk);
        InitFontListWith({{"Alpha", 1, 1}}, 0);
        ResetCgOperations();
        RegisterTextOperations();
    }
    // Undoes each global that SetUp or the test changed (operations, rasterizer, font list, style
    // objects, current slot 0) before destroying the trees. It then checks that no layer outlives
    // them.
    void TearDown() override {
        ResetCgOperations();
        SetGlyphRasterizer(nullptr);
        InitFontListWith({}, 0);
        FreeTextStyleObjects();
        SelectFontSlot(0);
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
    }
};

TEST_F(TextOperationsTest, SelectorsChooseTheSlotAndInkTheSource) {
    ASSERT_TRUE(IsCgOperationBuilt(kOpFontSlot));
    ASSERT_TRUE(IsCgOperationBuilt(kOpDrawText));
    CgOperationCall call;
    call.selector = kOpFontSlot;
    // 3 is accepted as a slot. Below, 9 returns 0 but leaves g_CurrentTextSlot at 3.
    call.selectorValue = 3;
    EXPECT_EQ(FindCgOperation(kOpFontSlot)(call), 0);
    EXPECT_EQ(g_CurrentTextSlot, 3);
    call.selectorValue = 9;  // not a slot: the current one stays
    EXPECT_EQ(FindCgOperation(kOpFontSlot)(call), 0);
    EXPECT_EQ(g_CurrentTextSlot, 3);

    // A 64 x 48 picture block gives the text something to ink; rows are 64 pixels wide in the scan
    // below.
    ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/page", false, 1);
    CgLayer* layer = CreateCgLayer(node);
    ReplaceCgPixels(layer, AllocPictureBlock(64, 48), 64, 48);
    // Clears the font-slot selector value and every other field before the text call is built.
    call = {};
    call.selector = kOpDrawText;
    call.source = node;
    call.hasText = true;
    call.text = "A";
    // The rectangle's top-left corner (10, 6) is where the drawn text must begin.
    call.rect = {10, 6, 63, 47};
    ASSERT_EQ(FindCgOperation(kOpDrawText)(call), 0);
    // firstX and firstY start at the width and height, so any inked pixel lowers them. A pixel
    // counts as inked when its top byte (alpha) is non-zero.
    int64_t inked = 0, firstX = 64, firstY = 48;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (layer->pixels()[y * 64 + x] >> 24) {
                ++inked;
                firstX = std::min<int64_t>(firstX, x);
                firstY = std::min<int64_t>(firstY, y);
            }
    EXPECT_GT(inked, 0);
    EXPECT_GE(firstX, 10) << "the text starts at the rectangle's left";
    EXPECT_GE(firstY, 6) << "and top";
    // Drawing text marks the layer as having alpha.
    EXPECT_EQ(layer->hasAlpha, 1);
    EXPECT_TRUE(GetErrorReports().empty());
}

}  // namespace
