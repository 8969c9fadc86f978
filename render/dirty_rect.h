// Dirty rectangles: every change to a layer raises a rectangle that is merged level by level into
// the dirty state of each ancestor group, so the compositor recomposes only what changed. The frame
// loop commits pending visibility and opacity before composing and resets the rectangles after
// presenting.
#pragma once
#include <cstdint>

struct ObjectNode;

constexpr int64_t kDirtyEmptyMin = 999999999;
constexpr int64_t kDirtyEmptyMax = -999999999;
constexpr int64_t kDirtyDropped = -999999999;

// A rectangle in the pixels of the layer that holds it, inclusive at both ends.
struct DirtyRect {
    int64_t x0 = kDirtyEmptyMin;
    int64_t y0 = kDirtyEmptyMin;
    int64_t x1 = kDirtyEmptyMax;
    int64_t y1 = kDirtyEmptyMax;

    bool operator==(const DirtyRect&) const = default;

    // What a reset writes: minima 999999999, maxima -999999999.
    static constexpr DirtyRect Empty() { return {}; }
    // What a merge writes back into a rectangle that lies wholly outside a canvas.
    static constexpr DirtyRect Dropped() { return {kDirtyDropped, kDirtyDropped, kDirtyDropped, kDirtyDropped}; }
    // The whole of a width x height picture.
    static constexpr DirtyRect Whole(int64_t width, int64_t height) { return {0, 0, width - 1, height - 1}; }
};

// The dirty members of every layer record. Only groups collect rectangles.
struct DirtyState {
    int32_t previousStartCount = 0;  // the start count of the previous frame
    int32_t startCount = 0;          // how often the compose rectangle was started afresh this frame
    DirtyRect presentRect;           // what presentation copies to the window
    DirtyRect composeRect;           // what the compositor recomposes in this layer's canvas
    uint8_t composeValid = 0;        // the compose rectangle belongs to this frame
    uint8_t wholeAreaRequest = 0;    // widen the present rectangle to the whole canvas
    uint8_t changed = 0;             // anything of the canvas changed this frame
};

// The five assignments of the per-frame reset (also made on the windows' screen picture records).
void ResetDirtyState(DirtyState& state);

// Merges r into the dirty state of node's layer. A layer with a canvas (width and height above 0)
// clips r in place first; a rectangle wholly outside the canvas becomes the dropped rectangle and
// leaves the state untouched. 0 merged, -1 dropped (or no node or layer).
int MergeIntoParent(ObjectNode* node, DirtyRect& r);

// Raises the whole area of node's layer in every ancestor up to the top-level group below the
// layer-tree root. 0; -1 when the node or its layer is missing.
int MarkLayerDirty(ObjectNode* node);

// Widens the present rectangle by the compose rectangle, or to the whole canvas on request.
void MergeDirtyRect(ObjectNode* node);

// Applies pending visibility and opacity of every layer in the sibling chain from first on and of
// their subtrees; a real change sets g_RedrawRequested and invalidates the layer.
void CommitLayerTree(ObjectNode* first);

// The per-frame reset of every group in the sibling chain from first on and their subtrees, then of
// the windows' screen picture records (through the hook below).
void ResetDirtyRects(ObjectNode* first);

// The windows module resets its screen picture records here (ResetDirtyState on each record that
// exists). Null: no screen pictures to reset.
using ScreenPictureResetFn = void (*)();
void SetScreenPictureResetHook(ScreenPictureResetFn fn);
