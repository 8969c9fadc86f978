#include "layers/text/input_edit_drawing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/system/input_edit.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_busy.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"
#include "render/dirty_rect.h"

namespace {

constexpr int32_t kMaxSide = 8192;
constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t g_DrawnGeneration = 0;
bool g_DrawnOnce = false;
std::string g_DrawnPath;  // the layer that shows the box; empty when none

ObjectNode* MainLayerSet() {
    if (!g_LayerTree.root) return nullptr;
    const ScreenWindow* main = g_ScreenWindows[0];
    if (main && main->layerSet) return main->layerSet;
    return FindChild(g_LayerTree.root, "W0");
}

std::string LayerPathIn(const ObjectNode* set) { return CgNodePath(set) + "/" + std::string(kInputEditLayerName); }

void ReleaseDrawnLayer() {
    if (g_DrawnPath.empty()) return;
    if (g_LayerTree.root) {
        if (ObjectNode* node = FindNode(g_LayerTree.root, g_DrawnPath, kFindLeaf)) {
            MarkLayerDirty(node);  // the area it covered is drawn again
            ReleaseLayerNode(node);
        }
    }
    g_DrawnPath.clear();
}

TextStyle BoxTextStyle() {
    TextStyle s;
    s.size = kInputEditFontHeight;
    s.height = kInputEditFontHeight;
    s.bold = 0;
    s.colour = static_cast<int32_t>(kInputEditTextColour);
    s.gradientColour = -1;
    s.gradientType = 0;
    s.direction = 0;
    s.renderMode = 1;      // smoothed
    s.keepBackground = 1;  // ink over the white field
    const int32_t font = DefaultFontIndex();
    s.fontIndex = font >= 0 && font < GetFontCount() ? font : 0;
    return s;
}

// The text on white in a strip as wide as it needs; its width in *textWidth.
std::vector<uint32_t> DrawTextStrip(std::string_view text, int64_t* textWidth) {
    // No character advances by more than the font's size; one more cell keeps the last one whole.
    const int64_t width = int64_t(text.size() + 1) * kInputEditFontHeight;
    std::vector<uint32_t> strip(static_cast<size_t>(width * kInputEditFontHeight), kOpaque | kInputEditFieldColour);
    const PrivateTextStyleScope style(BoxTextStyle());
    *textWidth = DrawTextIntoPicture({strip.data(), width, kInputEditFontHeight}, text, 0, 0, 0);
    return strip;
}

void PaintBox(uint32_t* pixels, int32_t w, int32_t h, const InputEditBox& box) {
    std::fill(pixels, pixels + size_t(w) * size_t(h), kOpaque | kInputEditFieldColour);
    // The sunken edge: shadow along the top and left, light along the bottom and right.
    for (int32_t x = 0; x < w; ++x) {
        pixels[x] = kOpaque | kInputEditEdgeShadow;
        pixels[size_t(h - 1) * w + x] = kOpaque | kInputEditEdgeLight;
    }
    for (int32_t y = 1; y < h - 1; ++y) {
        pixels[size_t(y) * w] = kOpaque | kInputEditEdgeShadow;
        pixels[size_t(y) * w + w - 1] = kOpaque | kInputEditEdgeLight;
    }

    // The input method's composition follows the text, underlined, with the caret after it.
    const std::string composition = TypedTextToSjis(box.composition);
    int64_t textWidth = 0;
    const std::vector<uint32_t> strip = DrawTextStrip(box.text + composition, &textWidth);
    int64_t composedFrom = textWidth;
    if (!composition.empty()) DrawTextStrip(box.text, &composedFrom);
    const InputEditTextPlace place = PlaceInputEditText(w, h, textWidth);
    if (place.width <= 0 || place.height <= 0) return;
    const int64_t stripWidth = int64_t(strip.size()) / kInputEditFontHeight;
    for (int32_t y = 0; y < place.height; ++y) {
        uint32_t* row = pixels + size_t(place.top + y) * w + place.left;
        for (int32_t x = 0; x < place.width; ++x) {
            const int64_t sx = place.scroll + x;
            if (sx >= stripWidth) break;
            row[x] = strip[size_t(y) * size_t(stripWidth) + size_t(sx)];
        }
    }
    uint32_t* underline = pixels + size_t(place.top + place.height - 1) * w + place.left;
    for (int64_t sx = std::max(composedFrom, place.scroll); sx < textWidth && sx - place.scroll < place.width; ++sx)
        underline[sx - place.scroll] = kOpaque | kInputEditTextColour;
    if (box.focused) {
        const int64_t caret = textWidth - place.scroll;
        if (caret >= 0 && caret < place.width)
            for (int32_t y = 0; y < place.height; ++y)
                pixels[size_t(place.top + y) * w + place.left + caret] = kOpaque | kInputEditTextColour;
    }
}

// Makes or remakes the box's layer; false when there is nothing to show.
bool ShowBox(const InputEditBox& box) {
    if (!box.open || box.width < 1 || box.height < 1 || box.width > kMaxSide || box.height > kMaxSide) return false;
    ObjectNode* set = MainLayerSet();
    if (!set) return false;
    const std::string path = LayerPathIn(set);
    if (path != g_DrawnPath) ReleaseDrawnLayer();

    ObjectNode* node = FindNode(g_LayerTree.root, path, kFindLeaf);
    if (!node) {
        node = CreateChildNode(g_LayerTree.root, path, false, kInputEditLayerPriority);
        if (!node) return false;
        if (!CreateCgLayer(node)) {
            ReleaseLayerNode(node);
            return false;
        }
    }
    g_DrawnPath = path;
    CgLayer* layer = NodeLayer(node);
    PixelBlock block = AllocCgPictureBlock(box.width, box.height);
    if (!block) return false;
    PaintBox(reinterpret_cast<uint32_t*>(block.get()), box.width, box.height, box);
    MarkLayerDirty(node);  // where it was
    ReplaceCgPixels(layer, std::move(block), box.width, box.height);
    SetCgX(layer, box.x);
    SetCgY(layer, box.y);
    layer->hasAlpha = 0;
    layer->visible = 1;
    layer->opacity = kFullOpacity;
    MarkLayerDirty(node);  // where it is now
    return true;
}

void Draw(const InputEditBox& box) {
    if (!ShowBox(box)) ReleaseDrawnLayer();
    g_DrawnGeneration = box.generation;
    g_DrawnOnce = true;
}

}  // namespace

InputEditTextPlace PlaceInputEditText(int32_t boxWidth, int32_t boxHeight, int64_t textWidth) {
    InputEditTextPlace p;
    p.left = kInputEditEdgeWidth + kInputEditTextMargin;
    p.top = kInputEditEdgeWidth + kInputEditTextMargin;
    p.width = std::max(0, boxWidth - 2 * (kInputEditEdgeWidth + kInputEditTextMargin));
    p.height = std::clamp(boxHeight - kInputEditEdgeWidth - p.top, 0, kInputEditFontHeight);
    // Auto-scroll: the caret column after the text stays inside the field.
    p.scroll = std::max<int64_t>(0, textWidth + 1 - p.width);
    return p;
}

void DrawInputEditBox(const InputEditBox& box) {
    if (WindowProcedureBusy()) return;  // typing and clicks: the frame draws it
    Draw(box);
}

void UpdateInputEditLayer() {
    const InputEditBox& box = CurrentInputEdit();
    if (g_DrawnOnce && box.generation == g_DrawnGeneration) {
        if (!box.open) return;
        // Unchanged, but the layer may have gone with its group or the window may show another set.
        const ObjectNode* set = MainLayerSet();
        if (set && g_DrawnPath == LayerPathIn(set) && FindNode(g_LayerTree.root, g_DrawnPath, kFindLeaf)) return;
    }
    Draw(box);
}

void ResetInputEditDrawing() {
    g_DrawnGeneration = 0;
    g_DrawnOnce = false;
    g_DrawnPath.clear();
}
