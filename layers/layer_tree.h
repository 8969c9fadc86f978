// Layer-tree helpers: the root layer set "W0", layer names, group canvases, invalidation up the
// tree and the swap of two layers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/object_tree.h"
#include "core/base/picture_block.h"

struct CgLayer;

// Result bits of ResolveCgPath.
constexpr uint8_t kCgPathError = 0x80;
constexpr uint8_t kCgPathGroup = 0x01;

// Gives the layer tree its root records: the root's zero-filled record and the group "W0" with a
// zeroed canvas of the main window's logical size, whole and dirty. Start-up calls it right after
// CreateObjectTrees. 0; -1 after reporting (a side over 8192: the size message and 100010; no
// memory: 104030), with the records that were made left to DestroyObjectTrees.
int CreateRootLayers(int64_t width, int64_t height);

// The name a layer command forms from its name argument and the optional number: "name.number".
std::string CgNameWithNumber(std::string_view name, std::optional<int64_t> number);

// The full tree path of a layer name against the current layer path (no blanks allowed). The
// result has kCgPathError set after an error (reported), else kCgPathGroup when the name ends in
// "/"; 0 for a leaf.
uint8_t ResolveCgPath(std::string& outPath, std::string_view name);

// The layer node at a full path: as a group, or as a leaf. Null when missing.
ObjectNode* FindCgNode(std::string_view path, bool group);

// The "/"-joined names of the node and its named ancestors (for messages).
std::string CgNodePath(const ObjectNode* node);

// A zeroed group canvas of width x height; 0 in either direction gives a canvas-less block. A side
// outside 0..8192 shows "ＣＧサイズが大きすぎます。X=%d, Y=%d" and reports 100010; no memory reports
// 104030 (both fatal). Null on failure.
PixelBlock AllocGroupCanvasBlock(int64_t width, int64_t height);
// The same rules for a picture, whose sides must lie in 1..8192.
PixelBlock AllocCgPictureBlock(int64_t width, int64_t height);

// Marks the layer's whole canvas as the area to compose (compose rectangle, valid and whole-area).
void MarkWholeCanvas(CgLayer* layer);

// Creates the group node at the full path below the layer root with its record and a zeroed canvas,
// marks the whole canvas and invalidates it up the tree. The record, or null after an error (no
// node is left behind).
CgLayer* CreateGroupCanvas(std::string_view path, int64_t width, int64_t height, int64_t priority);

// Gives a group a new canvas size: invalidates it up the tree; when both sides are positive
// reallocates and zeroes the canvas first (the new size is stored only once the canvas exists),
// marks it whole, invalidates it again and recomposes it. Sides of 0 or below are stored as they
// are (the group then has no canvas). 0; -1 when the canvas cannot be made (size unchanged).
int SetGroupCanvasSize(ObjectNode* node, int64_t width, int64_t height);

// Gives a picture layer a width x height picture (each side 1..8192) whose pixels are opaque black
// with the old picture's top-left part copied in. 0; -1 after reporting (the picture is unchanged).
int ResizeCgPicture(CgLayer* layer, int64_t width, int64_t height);

// Merges the rectangles of the group's visible picture children into the group, a child group's
// into that child group, recursively.
void CollectVisibleChildRects(ObjectNode* group);
// CollectVisibleChildRects, then carries the group's compose rectangle up through every ancestor
// that has a record, stopping at the layer root. 0; -1 without node or record.
int InvalidateCgUpTree(ObjectNode* node);
// Composes the group's whole canvas at once (through the compositor's hook). 0 without node,
// record or compositor.
int InvalidateCgWhole(ObjectNode* node);

// The compositor's pass over a group's whole canvas (canvas mode). Null: nothing is composed.
using GroupCanvasComposeFn = int (*)(ObjectNode* group);
void SetGroupCanvasComposer(GroupCanvasComposeFn fn);

// Swaps two picture layers: both areas are invalidated, the nodes trade priorities and names (each
// is then found under its new name); mode 1 also trades x and y, mode 2 x, y, visible, opacity,
// rule position, rule vagueness and blend mode. A group on either side is refused with 101291
// (command name, path; fatal) and -1, since a group's key bit must stay with its node. 0 otherwise,
// -1 without a node.
int SwapCgs(ObjectNode* a, ObjectNode* b, int mode, std::string_view commandName = {});
