/*
 * Links the screen window records to the layer tree: choosing and releasing a window's layer set,
 * shaping a window and making a colour cursor from a layer's pixels, and the drag area. A layer
 * set being shown carries shownByWindow 1 and is marked dirty so that its whole canvas is drawn
 * again. The drag area is kept only as a full path; CheckWindowDragArea looks the layer up on each
 * call and, when the mouse is over a non-black pixel of it, records a drag request in
 * g_WindowEvents.
 */
#include "core/windows/window_layers.h"

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/dirty_rect.h"

namespace {
// "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"
constexpr std::string_view kEmptyLayerSet =
    "\x83T\x83""C\x83Y\x82\xaa 0x0 \x82\xcc\x83\x8c\x83""C\x83\x84\x83Z\x83""b\x83g\x82\xf0\x95\x5c\x8e\xa6\x91\xce"
    "\x8f\xdb\x82\xc9\x8ew\x92\xe8\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xcd\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x81""B";
// "CURSOR CreateDIBSection エラー", "CURSOR CreateIconIndirect エラー"
constexpr std::string_view kCursorBitmapFailed = "CURSOR CreateDIBSection \x83G\x83\x89\x81[";
constexpr std::string_view kCursorFailed = "CURSOR CreateIconIndirect \x83G\x83\x89\x81[";

// Empty means no drag area; set by the window command and emptied by ClearWindowDragArea.
std::string g_DragAreaPath;

// Rows are read as packed 4-byte pixels, width × 4 bytes each; a negative width gives stride 0.
PresentImage ImageOf(const CgLayer* layer) {
    PresentImage image;
    image.pixels = layer->pixelBytes();
    image.width = layer->width;
    image.height = layer->height;
    image.stride = static_cast<size_t>(layer->width > 0 ? layer->width : 0) * 4;
    return image;
}
}  // namespace

// Resolves against the layer tree's current path; a negative result of ResolveNodePath means the
// name did not resolve.
bool ResolveLayerPath(std::string_view name, std::string& full) {
    return ResolveNodePath(name, full, g_LayerTree.currentPath, false) >= 0;
}

void ReleaseWindowLayerSet(ScreenWindow* record) {
    // Clears only the flag; the record keeps its layerSet pointer until ShowWindowLayerSet
    // replaces it.
    if (CgLayer* layer = NodeLayer(record->layerSet)) layer->shownByWindow = 0;
}

int ShowWindowLayerSet(ScreenWindow* record, ObjectNode* group) {
    record->layerSet = group;
    CgLayer* layer = NodeLayer(group);
    if (layer) layer->shownByWindow = 1;
    MarkLayerDirty(group);
    // A group without a picture or with a side of 0 or less is refused: the message is shown, the
    // flag and the record's layer set are undone and the quit flag is raised.
    if (!layer || layer->width <= 0 || layer->height <= 0) {
        ShowMessage("", kEmptyLayerSet);
        if (layer) layer->shownByWindow = 0;
        record->layerSet = nullptr;
        g_QuitFlag.store(1);
        return -1;
    }
    MarkWholeCanvas(layer);
    return 0;
}

void MarkWindowLayerSetWhole(ScreenWindow* record) {
    if (CgLayer* layer = record ? NodeLayer(record->layerSet) : nullptr) {
        MarkWholeCanvas(layer);
        // Besides the canvas, the present rectangle is set to the full layer size.
        layer->dirty.presentRect = DirtyRect::Whole(layer->width, layer->height);
    }
}

int ShapeWindowByLayer(ScreenWindow* mainWindow, ObjectNode* node) {
    const CgLayer* layer = NodeLayer(node);
    // Needs a window record and a layer with pixels and positive sides; otherwise -1 without a
    // message.
    if (!mainWindow || !layer || !layer->pixelBytes() || layer->width <= 0 || layer->height <= 0) return -1;
    const PresentImage image = ImageOf(layer);
    // The span covers exactly stride × height bytes: a 256 × 600 layer gives 1024 × 600 = 614,400
    // bytes.
    const size_t bytes = image.stride * static_cast<size_t>(image.height);
    return SetWindowShape(mainWindow->windowHandle, std::span<const uint8_t>(image.pixels, bytes), image.width,
                          image.height, image.stride);
}

void SetWindowDragArea(std::string_view fullPath) { g_DragAreaPath.assign(fullPath); }
void ClearWindowDragArea() { g_DragAreaPath.clear(); }

void CheckWindowDragArea(ScreenWindow* record) {
    if (!record || g_DragAreaPath.empty() || !g_LayerTree.root) return;
    ObjectNode* node = FindNode(g_LayerTree.root, g_DragAreaPath, kFindLeaf);
    const CgLayer* layer = NodeLayer(node);
    if (!layer || !layer->pixelBytes()) return;
    const int64_t mx = record->mouseX, my = record->mouseY;
    // The layer's place in window pixels: its own position and every named ancestor's. The click
    // is looked up in the layer's own pixels, so a drag layer away from the top-left corner works
    // all over.
    int64_t left = 0, top = 0;
    // Stops before the root, so a layer of the root itself is not counted.
    for (const ObjectNode* n = node; n && n->parent; n = n->parent) {
        if (const CgLayer* l = NodeLayer(n)) {
            left += l->x;
            top += l->y;
        }
    }
    const int64_t px = mx - left, py = my - top;
    // A point outside the layer does nothing.
    if (px < 0 || py < 0 || px >= layer->width || py >= layer->height) return;
    const uint32_t pixel = layer->pixels()[py * layer->width + px];
    // The top byte is masked off, so a pixel whose low 24 bits are all 0 starts no drag whatever
    // its alpha.
    if ((pixel & 0x00FFFFFFu) == 0) return;
    g_WindowEvents.dragRequest = static_cast<uint8_t>(record->index + 1);
    // y goes into the high 16 bits and x into the low 16: mouse (300, 200) gives 0x00C8012C, and a
    // negative coordinate keeps only its low 16 bits.
    g_WindowEvents.dragRequestPoint =
        static_cast<int32_t>((static_cast<uint32_t>(my) & 0xFFFFu) << 16 | (static_cast<uint32_t>(mx) & 0xFFFFu));
}

bool SetCursorFromLayer(ObjectNode* node, int hotX, int hotY) {
    const CgLayer* layer = NodeLayer(node);
    // A layer with no pixels or a side of 0 or less fails before the platform is asked; both
    // failures show a message and return false.
    if (!layer || !layer->pixelBytes() || layer->width <= 0 || layer->height <= 0) {
        ShowMessage("", kCursorBitmapFailed);
        return false;
    }
    if (!SetPlatformColorCursor(ImageOf(layer), hotX, hotY)) {
        ShowMessage("", kCursorFailed);
        return false;
    }
    return true;
}

LayerPicture GetLayerPicture(const ObjectNode* node) {
    LayerPicture picture;
    const CgLayer* layer = NodeLayer(node);
    // Without a layer every field keeps its default.
    if (!layer) return picture;
    picture.width = layer->width;
    picture.height = layer->height;
    picture.pixels = layer->pixelBytes();
    return picture;
}
