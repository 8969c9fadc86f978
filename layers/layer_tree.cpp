/*
 * Builds and maintains the picture records of the layer tree: the root and W0 records at start-up,
 * name and path resolution for commands, group canvas allocation and resizing, picture resizing,
 * dirty-rectangle propagation towards the root, and swapping two picture layers. Pixel blocks come
 * from AllocCanvas, which checks the size and reports failures itself, so callers return -1 on
 * null. A group canvas change first invalidates up the tree, then hands recomposition to the
 * composer installed with SetGroupCanvasComposer.
 */
#include "layers/layer_tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/base/checked_math.h"
#include "core/errors/error_report.h"
#include "layers/cg_layer.h"
#include "render/dirty_rect.h"
#include "render/render_state.h"

namespace {

constexpr ErrorCode kErrorNoMemory = 100010;
constexpr ErrorCode kErrorOutOfMemory = 104030;
constexpr ErrorCode kErrorGroupNotAllowed = 101291;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
constexpr const char* kSizeTooLargeText =
    "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81" "BX=%d, Y=%d";

// Set by SetGroupCanvasComposer; while it is null, InvalidateCgWhole returns 0 without composing.
GroupCanvasComposeFn g_GroupComposer = nullptr;

// A minSide of 0 lets group canvases have zero sides, while 1 requires pictures to have at least
// one pixel per side. A rejected size reports the size message and then 100010; an allocation
// failure reports 104030.
PixelBlock AllocCanvas(int64_t width, int64_t height, int64_t minSide) {
    if (width < minSide || height < minSide || width > kMaxPictureSide || height > kMaxPictureSide) {
        ShowMessage("", kSizeTooLargeText, width, height);
        ShowError(kErrorNoMemory, 1);
        return nullptr;
    }
    PixelBlock block = AllocZeroed(PictureBlockBytes(width, height));
    if (!block) ShowErrorF(kErrorOutOfMemory, 1, "");
    return block;
}

// Zero-filled record of the tree root: only its size means anything.
void ZeroRootRecord(CgLayer* l, int32_t width, int32_t height) {
    // The root keeps a record only to carry the screen size: visibility, opacity and scales are
    // zero, and both dirty rectangles are empty.
    l->ruleMaskName.clear();
    l->saturation = l->tone = 0;
    l->opacity = l->rulePosition = 0;
    l->visible = 0;
    l->scaleX = l->scaleY = 0;
    l->saturation2 = l->tone2 = 0;
    l->dirty = DirtyState{};
    l->dirty.presentRect = l->dirty.composeRect = DirtyRect{0, 0, 0, 0};
    l->width = l->allocWidth = width;
    l->height = l->allocHeight = height;
}

bool IsPictureChildShown(const CgLayer* c) {
    // A child adds to its group's dirty area only when it is visible, has nonzero opacity, is not
    // held at rule position 0 behind a rule mask, and is drawn by kDrawProcessor.
    if (!c->visible || c->opacity == 0) return false;
    if (!c->ruleMaskName.empty() && c->rulePosition == 0) return false;
    return c->drawKind() == kDrawProcessor;
}

// Takes both nodes out of their parents' key indexes, trades names and keys, and puts them back.
void ExchangeNames(ObjectNode* a, ObjectNode* b) {
    ObjectNode* pa = a->parent;
    ObjectNode* pb = b->parent;
    // Removal comes before the swap because each index entry is keyed by the old key; only nodes
    // that were indexed are inserted again.
    const bool ia = RemoveChildIndex(pa, a);
    const bool ib = RemoveChildIndex(pb, b);
    std::swap(a->name, b->name);
    std::swap(a->key, b->key);
    if (ia) InsertChildIndex(pa, a);
    if (ib) InsertChildIndex(pb, b);
}

}  // namespace

int CreateRootLayers(int64_t width, int64_t height) {
    // Start-up clears the redraw request and the capture layer before building; both the root and
    // the W0 group must already exist in the tree.
    g_RedrawRequested = 0;
    g_GpuCaptureLayer = nullptr;
    ObjectNode* root = g_LayerTree.root;
    ObjectNode* w0 = FindNode(root, "W0", kFindGroup);
    if (!root || !w0) return -1;
    // With a minimum side of 0, a 0x0 screen still gets a block; it is allocated before any record
    // is created.
    PixelBlock canvas = AllocCanvas(width, height, 0);
    if (!canvas) return -1;
    CgLayer* rootLayer = CreateCgLayer(root);
    CgLayer* layer = rootLayer ? CreateCgLayer(w0) : nullptr;
    if (!layer) return -1;
    // The root record only stores the size. W0 receives the canvas and is marked wholly dirty and
    // changed, so the first frame composes it.
    ZeroRootRecord(rootLayer, static_cast<int32_t>(width), static_cast<int32_t>(height));
    ReplaceCgPixels(layer, std::move(canvas), static_cast<int32_t>(width), static_cast<int32_t>(height));
    MarkWholeCanvas(layer);
    layer->dirty.changed = 1;
    return 0;
}

std::string CgNameWithNumber(std::string_view name, std::optional<int64_t> number) {
    // Without a number the name is unchanged; with -2 the result is "name.-2".
    std::string out(name);
    if (number) {
        out += '.';
        out += std::to_string(*number);
    }
    return out;
}

uint8_t ResolveCgPath(std::string& outPath, std::string_view name) {
    const int r = ResolveNodePath(name, outPath, g_LayerTree.currentPath, false);
    // A negative resolver result becomes kCgPathError, and any positive one marks a group path.
    if (r < 0) return kCgPathError;
    return r ? kCgPathGroup : 0;
}

ObjectNode* FindCgNode(std::string_view path, bool group) {
    return FindNode(g_LayerTree.root, path, group ? kFindGroup : kFindLeaf);
}

std::string CgNodePath(const ObjectNode* node) {
    std::vector<const std::string*> names;
    // Names are collected from the node upwards, excluding the root's own name, then joined from
    // the top with '/'; a node directly under the root gives just its name.
    for (const ObjectNode* n = node; n && n->parent; n = n->parent) names.push_back(&n->name);
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += **it;
    }
    return out;
}

PixelBlock AllocGroupCanvasBlock(int64_t width, int64_t height) { return AllocCanvas(width, height, 0); }
PixelBlock AllocCgPictureBlock(int64_t width, int64_t height) { return AllocCanvas(width, height, 1); }

void MarkWholeCanvas(CgLayer* layer) {
    layer->dirty.composeRect = DirtyRect::Whole(layer->width, layer->height);
    layer->dirty.composeValid = 1;
    layer->dirty.wholeAreaRequest = 1;
}

CgLayer* CreateGroupCanvas(std::string_view path, int64_t width, int64_t height, int64_t priority) {
    ObjectNode* node = CreateChildNode(g_LayerTree.root, path, true, priority);
    if (!node) return nullptr;
    CgLayer* layer = CreateCgLayer(node);
    // When the record or the canvas cannot be made, the new node is passed to ReleaseLayerNode and
    // null is returned.
    PixelBlock canvas = layer ? AllocGroupCanvasBlock(width, height) : nullptr;
    if (!canvas) {
        ReleaseLayerNode(node);
        return nullptr;
    }
    ReplaceCgPixels(layer, std::move(canvas), static_cast<int32_t>(width), static_cast<int32_t>(height));
    MarkWholeCanvas(layer);
    InvalidateCgUpTree(node);
    return layer;
}

int SetGroupCanvasSize(ObjectNode* node, int64_t width, int64_t height) {
    CgLayer* layer = NodeLayer(node);
    if (!layer) return -1;
    // Invalidation runs before the size changes, so the old area is merged upwards, and again
    // after a new canvas is installed, so the new area is too.
    InvalidateCgUpTree(node);
    if (width <= 0 || height <= 0) {
        // No canvas: the size is stored as given and the old block stays unused.
        layer->width = layer->allocWidth = static_cast<int32_t>(std::max<int64_t>(width, INT32_MIN));
        layer->height = layer->allocHeight = static_cast<int32_t>(std::max<int64_t>(height, INT32_MIN));
        return 0;
    }
    PixelBlock canvas = AllocGroupCanvasBlock(width, height);
    if (!canvas) return -1;
    ReplaceCgPixels(layer, std::move(canvas), static_cast<int32_t>(width), static_cast<int32_t>(height));
    MarkWholeCanvas(layer);
    InvalidateCgUpTree(node);
    InvalidateCgWhole(node);
    return 0;
}

int ResizeCgPicture(CgLayer* layer, int64_t width, int64_t height) {
    if (!layer) return -1;
    // Pictures need sides of at least 1. The new block starts opaque black, and the old pixels are
    // copied into its top-left corner row by row, with the new width as stride. For example,
    // 200x100 grown to 300x150 keeps the old 200x100 and leaves the rest black; shrinking crops
    // the right and bottom.
    PixelBlock block = AllocCgPictureBlock(width, height);
    if (!block) return -1;
    auto* out = reinterpret_cast<uint32_t*>(block.get());
    std::fill(out, out + width * height, kOpaqueBlack);
    if (const uint32_t* in = layer->pixels()) {
        const int64_t copyWidth = std::min<int64_t>(width, layer->width);
        const int64_t copyHeight = std::min<int64_t>(height, layer->height);
        for (int64_t row = 0; row < copyHeight; ++row)
            std::memcpy(out + row * width, in + row * layer->width, static_cast<size_t>(copyWidth) * 4);
    }
    ReplaceCgPixels(layer, std::move(block), static_cast<int32_t>(width), static_cast<int32_t>(height));
    return 0;
}

// Recurses into nested groups, but merges each shown picture child's inclusive rectangle into its
// direct group in that group's coordinates. For example, a 10x20 child at (5,7) adds
// (5,7)-(14,26).
void CollectVisibleChildRects(ObjectNode* group) {
    if (!group) return;
    for (ObjectNode* child = group->firstChild; child; child = child->nextSibling) {
        if (child->group) {
            CollectVisibleChildRects(child);
            continue;
        }
        const CgLayer* c = NodeLayer(child);
        if (!c || !IsPictureChildShown(c)) continue;
        DirtyRect r{c->x, c->y, WrapAdd(c->x, int64_t(c->width) - 1), WrapAdd(c->y, int64_t(c->height) - 1)};
        MergeIntoParent(group, r);
    }
}

int InvalidateCgUpTree(ObjectNode* node) {
    const CgLayer* own = NodeLayer(node);
    if (!own) return -1;
    CollectVisibleChildRects(node);
    DirtyRect r = own->dirty.composeRect;
    // Each step passes r to MergeIntoParent for cur and then offsets it by cur's x and y, so the
    // rectangle moves up one coordinate level per step. The walk ends at the root or at a node
    // without a record.
    for (ObjectNode* cur = node; cur && cur->parent; cur = cur->parent) {
        const CgLayer* layer = NodeLayer(cur);
        if (!layer) break;
        MergeIntoParent(cur, r);
        r.x0 = WrapAdd(r.x0, layer->x);
        r.x1 = WrapAdd(r.x1, layer->x);
        r.y0 = WrapAdd(r.y0, layer->y);
        r.y1 = WrapAdd(r.y1, layer->y);
    }
    return 0;
}

int InvalidateCgWhole(ObjectNode* node) {
    if (!NodeLayer(node) || !g_GroupComposer) return 0;
    return g_GroupComposer(node);
}

void SetGroupCanvasComposer(GroupCanvasComposeFn fn) { g_GroupComposer = fn; }

int SwapCgs(ObjectNode* a, ObjectNode* b, int mode, std::string_view commandName) {
    // Groups cannot be swapped; the error names the path of a, or of b when only b is a group.
    if (!a || !b) return -1;
    if (a->group || b->group) {
        ShowScriptErrorF(kErrorGroupNotAllowed, 1, commandName, CgNodePath(a->group ? a : b));
        return -1;
    }
    MarkLayerDirty(a);
    MarkLayerDirty(b);
    // Both nodes are marked dirty even when they are the same node, which then ends the swap.
    if (a == b) return 0;
    // Priorities and names always swap. Positions swap for modes 1 and 2, and mode 2 also swaps
    // visibility, opacity, rule state and blend mode; other modes swap nothing more.
    SwapCgPriorities(a, b);
    ExchangeNames(a, b);
    CgLayer* la = NodeLayer(a);
    CgLayer* lb = NodeLayer(b);
    // Nodes that share one record have nothing more to swap.
    if (!la || !lb || la == lb) return 0;
    if (mode == 1 || mode == 2) {
        std::swap(la->x, lb->x);
        std::swap(la->y, lb->y);
        std::swap(la->x100, lb->x100);  // x100 and y100 stay in step with x and y
        std::swap(la->y100, lb->y100);
    }
    if (mode == 2) {
        std::swap(la->visible, lb->visible);
        std::swap(la->opacity, lb->opacity);
        std::swap(la->rulePosition, lb->rulePosition);
        std::swap(la->ruleVagueness, lb->ruleVagueness);
        std::swap(la->blendMode, lb->blendMode);
    }
    return 0;
}
