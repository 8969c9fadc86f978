/*
 * Changes travel up the tree as dirty rectangles. MarkLayerDirty moves a layer's whole area into
 * each parent's pixels and merges it there through MergeIntoParent, which clips it to the parent's
 * canvas and then starts or widens that parent's compose rectangle. MergeDirtyRect folds the
 * compose rectangle into the present rectangle as the compositor reads it. CommitLayerTree applies
 * pending visibility and opacity before composing, and ResetDirtyRects clears the group states
 * after presenting.
 */
#include "render/dirty_rect.h"

#include <algorithm>

#include "core/base/checked_math.h"
#include "core/base/object_tree.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/render_state.h"

namespace {

ScreenPictureResetFn g_ScreenPictureReset = nullptr;

// The layer-tree root (and any root) has no parent.
bool IsTreeRoot(const ObjectNode* node) { return node->parent == nullptr; }

// Adds the child's position to all four edges, turning child pixels into parent pixels: a
// rectangle 0..99 of a child at x = 10 becomes 10..109.
void Offset(DirtyRect& r, int64_t dx, int64_t dy) {
    r.x0 = WrapAdd(r.x0, dx);
    r.x1 = WrapAdd(r.x1, dx);
    r.y0 = WrapAdd(r.y0, dy);
    r.y1 = WrapAdd(r.y1, dy);
}

// Only groups hold dirty state, so non-group siblings are skipped, together with anything below
// them.
void ResetChain(ObjectNode* node) {
    for (; node; node = node->nextSibling) {
        if (!node->group) continue;
        if (CgLayer* layer = NodeLayer(node)) ResetDirtyState(layer->dirty);
        ResetChain(node->firstChild);
    }
}

}  // namespace

// The compose rectangle itself is left as it is; clearing startCount and composeValid makes the
// next merge replace it instead of widening it.
void ResetDirtyState(DirtyState& state) {
    state.previousStartCount = state.startCount;
    state.startCount = 0;
    state.changed = 0;
    state.composeValid = 0;
    state.presentRect = DirtyRect::Empty();
}

int MergeIntoParent(ObjectNode* node, DirtyRect& r) {
    CgLayer* layer = NodeLayer(node);
    if (!layer) return -1;
    if (layer->width > 0 && layer->height > 0) {
        // With a canvas 100 wide, x0 = 120 drops the rectangle, while -5..50 is clipped to 0..50;
        // a layer without a canvas takes r unclipped.
        if (r.x0 >= layer->width || r.y0 >= layer->height || r.x1 < 0 || r.y1 < 0) {
            r = DirtyRect::Dropped();
            return -1;
        }
        r.x0 = std::max<int64_t>(r.x0, 0);
        r.y0 = std::max<int64_t>(r.y0, 0);
        r.x1 = std::min<int64_t>(r.x1, layer->width - 1);
        r.y1 = std::min<int64_t>(r.y1, layer->height - 1);
    }
    DirtyState& d = layer->dirty;
    d.changed = 1;
    // A first merge this frame starts the rectangle, a valid one is widened to the union, and an
    // invalid one started earlier is replaced and counts one more start.
    if (d.startCount == 0) {
        d.composeRect = r;
        d.composeValid = 1;
        d.startCount = 1;
    } else if (d.composeValid == 1) {
        d.composeRect.x0 = std::min(d.composeRect.x0, r.x0);
        d.composeRect.y0 = std::min(d.composeRect.y0, r.y0);
        d.composeRect.x1 = std::max(d.composeRect.x1, r.x1);
        d.composeRect.y1 = std::max(d.composeRect.y1, r.y1);
    } else {
        d.composeRect = r;
        d.composeValid = 1;
        ++d.startCount;
    }
    return 0;
}

int MarkLayerDirty(ObjectNode* node) {
    CgLayer* own = NodeLayer(node);
    if (!own) return -1;
    NoteCgPixelsChanged(own);  // callers raise a layer's area after changing its picture
    DirtyRect r = DirtyRect::Whole(own->width, own->height);
    // Stops below the tree root; each pass offsets by cur's position, then merges into cur's
    // parent, so r is always in the parent's pixels.
    for (ObjectNode* cur = node; cur->parent && !IsTreeRoot(cur->parent); cur = cur->parent) {
        const CgLayer* layer = NodeLayer(cur);
        if (!layer) break;
        Offset(r, layer->x, layer->y);
        MergeIntoParent(cur->parent, r);  // a dropped rectangle travels on and is dropped again
    }
    return 0;
}

void MergeDirtyRect(ObjectNode* node) {
    CgLayer* layer = NodeLayer(node);
    if (!layer) return;
    DirtyState& d = layer->dirty;
    // An empty present rectangle has huge minima and negative maxima, so its first merge simply
    // takes the compose rectangle.
    d.presentRect.x0 = std::min(d.presentRect.x0, d.composeRect.x0);
    d.presentRect.y0 = std::min(d.presentRect.y0, d.composeRect.y0);
    d.presentRect.x1 = std::max(d.presentRect.x1, d.composeRect.x1);
    d.presentRect.y1 = std::max(d.presentRect.y1, d.composeRect.y1);
    // The request overrides the union and is used up here.
    if (d.wholeAreaRequest) {
        d.wholeAreaRequest = 0;
        d.presentRect = DirtyRect::Whole(layer->width, layer->height);
    }
}

void CommitLayerTree(ObjectNode* first) {
    for (ObjectNode* node = first; node; node = node->nextSibling) {
        CgLayer* layer = NodeLayer(node);
        if (layer) {
            bool change = false;
            if (layer->pendingVisibleSet) {
                layer->pendingVisibleSet = 0;
                // The pending flag is cleared either way; only a differing value counts as a
                // change.
                if (layer->pendingVisible != layer->visible) {
                    layer->visible = layer->pendingVisible;
                    change = true;
                }
            }
            if (layer->pendingOpacitySet) {
                layer->pendingOpacitySet = 0;
                if (layer->pendingOpacity != layer->opacity) {
                    layer->opacity = layer->pendingOpacity;
                    change = true;
                }
            }
            if (change) {
                g_RedrawRequested = 1;
                if (node->group)
                    InvalidateCgUpTree(node);
                else
                    MarkLayerDirty(node);
            }
        }
        // Children are committed after their group, depth first.
        if (node->group) CommitLayerTree(node->firstChild);
    }
}

void ResetDirtyRects(ObjectNode* first) {
    ResetChain(first);
    if (g_ScreenPictureReset) g_ScreenPictureReset();
}

void SetScreenPictureResetHook(ScreenPictureResetFn fn) { g_ScreenPictureReset = fn; }
