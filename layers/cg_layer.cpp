/*
 * Keeps CG layer records behind object tree nodes with a reference count. A node's payload is a
 * CgLayerRef, and destroying that ref drops one reference; the last drop frees everything the
 * record owns. CgLayerCtor gives a node a new record, and ShareNodePayload lets another node hold
 * the same one. Releasing a layer node frees its descendants one by one first, so the window hook
 * hears about each. The setters keep the whole and hundredths coordinates in step, and pixel reads
 * subtract the summed offsets of the named ancestors.
 */
#include "layers/cg_layer.h"

#include <atomic>
#include <new>

#include "core/base/checked_math.h"
#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "layers/pictures/gif_frame_table.h"
#include "render/render_state.h"

namespace {

// Error shown when a record or its reference cannot be allocated.
constexpr ErrorCode kErrorNoMemory = 100010;

// Raised by the CgLayer constructor and lowered by its destructor; LiveCgLayerCount reads it.
std::atomic<int64_t> g_LiveCgLayers{0};
// Set by SetLayerRecordHooks; each callback may be empty and is checked before it is called.
LayerRecordHooks g_Hooks;

// Frees what the record owns in the order the renderer and E-mote expect, then the record.
void FreeCgRecord(CgLayer* layer) {
    // A freed record must not remain the capture target, or the pointer would dangle.
    if (g_GpuCaptureLayer == layer) g_GpuCaptureLayer = nullptr;
    layer->texture.ReleaseTextures();
    layer->pixelBlock.reset();
    layer->adjustedCopy.reset();
    layer->ruleMaskName.clear();
    layer->secondLayerName.clear();
    layer->frameSequence.reset();
    layer->emotePlayer.reset();
    layer->gifFrames.reset();
    layer->texture.drawKind = kDrawProcessor;
    delete layer;
}

// Drops one node's reference; the last one frees the record.
void DropCgReference(CgLayer* layer) {
    if (!layer) return;
    // The guard keeps the count from going below zero. A count of 2 becomes 1 and the record is
    // kept; 1 becomes 0 and the record is freed. A count already at 0 also frees the record.
    if (layer->refCount > 0) --layer->refCount;
    if (layer->refCount == 0) FreeCgRecord(layer);
}

void AttachRecord(ObjectNode* node, CgLayer* layer) {
    // The node now owns the reference, and destroying the payload runs ~CgLayerRef, which drops
    // it.
    node->payload = std::make_unique<CgLayerRef>(layer);
}

std::string CutName(std::string_view name) {
    // Keeps at most kCgNameMaxBytes, cut where CutAtCharBoundary allows.
    return std::string(name.substr(0, CutAtCharBoundary(name, kCgNameMaxBytes)));
}

}  // namespace

void GifFrameTableDelete::operator()(GifFrameTable* table) const { delete table; }

void LayerTextureTiles::ReleaseTextures() {
    for (auto& t : textures) t.reset();
}

CgLayer::CgLayer() { g_LiveCgLayers.fetch_add(1); }
CgLayer::~CgLayer() { g_LiveCgLayers.fetch_sub(1); }

// Each ref that is destroyed drops exactly one reference.
CgLayerRef::~CgLayerRef() { DropCgReference(layer); }

CgLayer* NodeLayer(const ObjectNode* node) {
    if (!node) return nullptr;
    // A node whose payload is not a CgLayerRef yields null, so any node may be passed.
    const auto* ref = node->payloadAs<CgLayerRef>();
    return ref ? ref->layer : nullptr;
}

int64_t LiveCgLayerCount() { return g_LiveCgLayers.load(); }

int CgLayerCtor(ObjectNode* node) {
    if (!node) return 1;
    CgLayer* layer = nullptr;
    try {
        layer = new CgLayer;
        AttachRecord(node, layer);
    } catch (const std::bad_alloc&) {
        // If new succeeded but attaching threw, the unattached record is deleted here; if new
        // itself failed, layer is still null.
        delete layer;
        ShowError(kErrorNoMemory, 1);
        return 1;
    }
    return 0;
}

CgLayer* CreateCgLayer(ObjectNode* node) {
    if (!node || CgLayerCtor(node) != 0) return nullptr;
    return NodeLayer(node);
}

CgLayer* ShareNodePayload(ObjectNode* node, CgLayer* layer) {
    if (!node || !layer) return nullptr;
    try {
        // The ref starts out null and is allocated before the count rises, so a failed allocation
        // leaves the count untouched.
        auto ref = std::make_unique<CgLayerRef>(nullptr);
        ++layer->refCount;
        ref->layer = layer;
        node->payload = std::move(ref);
    } catch (const std::bad_alloc&) {
        ShowError(kErrorNoMemory, 1);
        return nullptr;
    }
    return layer;
}

namespace {
void FreeChildNodes(ObjectNode* node);
}  // namespace

void ReleaseLayerNode(ObjectNode* node) {
    // Nodes without a parent (tree roots) are never released.
    if (!node || !node->parent) return;
    // Descendants go one by one, so that windows showing any of them are told as well.
    if (node->firstChild) FreeChildNodes(node);
    CgLayer* layer = NodeLayer(node);
    if (layer && layer->shownByWindow) {
        // The flag is cleared before the hook runs, so the window is told only once.
        layer->shownByWindow = 0;
        if (g_Hooks.clearWindowLayerSet) g_Hooks.clearWindowLayerSet(node);
    }
    // The node is unlinked before freeing, so the parent's child list never points at freed
    // memory.
    UnlinkNode(node);
    FreeNodeTree(node);  // the node's reference goes with its payload
}

namespace {

void FreeChildNodes(ObjectNode* node) {
    ObjectNode* c = node->firstChild;
    while (c) {
        // The sibling is read first because releasing c frees it.
        ObjectNode* next = c->nextSibling;
        if (c->group) FreeChildNodes(c);
        ReleaseLayerNode(c);
        c = next;
    }
}

}  // namespace

void DeleteGroupNode(ObjectNode* node) {
    if (!node || !node->parent) return;
    FreeChildNodes(node);
    ReleaseLayerNode(node);
}

void NoteCgPixelsChanged(CgLayer* layer) {
    // Bumping the generation lets holders of derived data notice that the pixels changed.
    if (layer) ++layer->pixelGeneration;
}

void ReplaceCgPixels(CgLayer* layer, PixelBlock block, int32_t width, int32_t height) {
    if (!layer) return;
    NoteCgPixelsChanged(layer);
    // An operation that wrote into the layer's own block hands that block back: keep one owner.
    if (block && block.get() == layer->pixelBlock.get())
        static_cast<void>(block.release());
    else
        layer->pixelBlock = std::move(block);
    // The adjusted copy came from the old pixels, so it is dropped and its frame and parameters
    // are reset to 0.
    layer->adjustedCopy.reset();
    layer->adjustedCopyFrame = 0;
    layer->adjustedSaturation = 0;
    layer->adjustedTone = 0;
    layer->width = width;
    layer->height = height;
    // Setting the allocated size to the visible size keeps the width-by-height check in
    // ReadCgPixel true.
    layer->allocWidth = width;
    layer->allocHeight = height;
}

void FreeCgAuxBuffer(CgLayer* layer) {
    if (layer) layer->frameSequence.reset();
}

int MakeBlankCg(CgLayer* layer) {
    if (!layer) return -1;
    PixelBlock block = AllocPictureBlock(1, 1);
    if (!block) return -1;
    reinterpret_cast<uint32_t*>(block.get())[0] = kTransparentPixel;  // a decoded 0 pixel, normalised
    ReplaceCgPixels(layer, std::move(block), 1, 1);
    layer->hasAlpha = 0;
    if (g_Hooks.resetFrameClock) g_Hooks.resetFrameClock();
    return 0;
}

void SetCgX(CgLayer* layer, int64_t x) {
    layer->x = x;
    // WrapMul keeps x100 equal to x times 100, wrapping on overflow; x = 7 gives 700.
    layer->x100 = WrapMul(x, 100);
}
void SetCgY(CgLayer* layer, int64_t y) {
    layer->y = y;
    layer->y100 = WrapMul(y, 100);
}
void SetCgX100(CgLayer* layer, int64_t x100) {
    layer->x100 = x100;
    // Division truncates toward zero: -150 gives -1, and 199 gives 1.
    layer->x = x100 / 100;
}
void SetCgY100(CgLayer* layer, int64_t y100) {
    layer->y100 = y100;
    layer->y = y100 / 100;
}

void SetCgRuleMaskName(CgLayer* layer, std::string_view name) { layer->ruleMaskName = CutName(name); }
void SetCgSecondLayerName(CgLayer* layer, std::string_view name) { layer->secondLayerName = CutName(name); }

int64_t ReadCgPixel(const ObjectNode* node, int64_t x, int64_t y, int mode) {
    const CgLayer* layer = NodeLayer(node);
    if (!layer) return -1;
    // The absolute position adds the low 32 bits of each named level's coordinates, wrapping.
    uint32_t ax = 0, ay = 0;
    // The walk starts at the node itself and skips unnamed and non-CG levels. Example: a layer at
    // x = 10 under a parent at x = 5 gives ax = 15, so reading x = 20 gives lx = 5.
    for (const ObjectNode* n = node; n; n = n->parent) {
        if (n->name.empty()) continue;
        const CgLayer* l = NodeLayer(n);
        if (!l) continue;
        ax += static_cast<uint32_t>(l->x);
        ay += static_cast<uint32_t>(l->y);
    }
    const int64_t lx = x - static_cast<int32_t>(ax);
    const int64_t ly = y - static_cast<int32_t>(ay);
    if (lx < 0 || ly < 0 || lx >= layer->width || ly >= layer->height) return -1;
    // Rows are width pixels apart; the block was made for at least width x height pixels.
    if (!layer->pixelBlock ||
        int64_t(layer->width) * layer->height > int64_t(layer->allocWidth) * layer->allocHeight)
        return -1;
    const uint32_t p = layer->pixels()[ly * layer->width + lx];
    // Mode 1 returns the low 24 bits, mode 2 the top byte, and any other mode the whole pixel as a
    // signed 32-bit value.
    if (mode == 1) return p & 0xFFFFFFu;
    if (mode == 2) return p >> 24;
    return static_cast<int32_t>(p);
}

// These callbacks are used by ReleaseLayerNode and MakeBlankCg.
void SetLayerRecordHooks(const LayerRecordHooks& hooks) { g_Hooks = hooks; }
const LayerRecordHooks& GetLayerRecordHooks() { return g_Hooks; }
