// Layer records. A layer is a node of the layer tree whose payload holds a CgLayer: a reference-
// counted record with a 32-bit BGRA picture and every display property of the layer. Several nodes
// may share one record (each through its own CgLayerRef); the record is freed, with its pixels,
// textures, frames and strings, when the last node that holds it goes. A group's record holds the
// canvas its children are composed into.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/object_tree.h"
#include "core/base/picture_block.h"
#include "render/dirty_rect.h"

constexpr size_t kCgNameMaxBytes = 260;  // rule-mask and second layer names (a 261-byte buffer)
constexpr int kMaxLayerTextures = 256;
constexpr int32_t kNeutralSaturation = 128;
constexpr int32_t kNeutralTone = 0x808080;
constexpr int16_t kFullOpacity = 256;
constexpr int64_t kUnitScale = 10000;  // 1/100 percent

enum CgDrawKind : uint8_t {
    kDrawProcessor = 0,  // composed by the software compositor from the pixels
    kDrawTexture = 1,    // a texture layer drawn by the Direct3D renderer
    kDrawEmote = 2,      // an E-mote character drawn by the Direct3D renderer
};

// Something another subsystem attaches to a layer and the record owns: a texture tile, an E-mote
// player, JPEG frame-sequence data. Its destructor releases it.
struct LayerResource {
    virtual ~LayerResource() = default;
};

// The GPU fields of a layer: draw kind, upload option, tile grid and the texture tiles.
constexpr int kMaxTileGrid = 32;  // column widths and row heights kept per layer
struct LayerTextureTiles {
    uint8_t drawKind = kDrawProcessor;
    int32_t uploadOption = 0;
    int32_t tilesAcross = 0;
    int32_t tilesDown = 0;
    int32_t tileWidth = 0;   // the requested maximum tile width (0: no limit of its own)
    int32_t tileHeight = 0;  // the requested maximum tile height
    std::array<int32_t, kMaxTileGrid> columnWidths{};
    std::array<int32_t, kMaxTileGrid> rowHeights{};
    // Row-major: row r, column c at r x tilesAcross + c.
    std::array<std::unique_ptr<LayerResource>, kMaxLayerTextures> textures;

    void ReleaseTextures();
};

// The decoded frames of a GIF (defined with the decoders' frame record).
struct GifFrameTable;
struct GifFrameTableDelete {
    void operator()(GifFrameTable* table) const;
};

struct CgLayer {
    CgLayer();
    ~CgLayer();
    CgLayer(const CgLayer&) = delete;
    CgLayer& operator=(const CgLayer&) = delete;

    uint8_t shownByWindow = 0;  // a screen window shows this layer set
    DirtyState dirty;
    std::string ruleMaskName;   // path of the transition rule-mask layer, at most 260 bytes
    int64_t refCount = 1;       // nodes that hold this record
    int64_t tag1 = 0, tag2 = 0;
    int64_t x = 0, y = 0;       // top-left corner in the parent's pixels
    int32_t saturation = kNeutralSaturation;
    int32_t tone = kNeutralTone;
    int32_t width = 1, height = 1;
    int16_t opacity = kFullOpacity;
    int16_t rulePosition = kFullOpacity;
    int16_t ruleVagueness = 0;
    uint8_t hasAlpha = 0;
    uint8_t blendMode = 0;
    uint8_t visible = 1;
    uint8_t pendingVisible = 0, pendingVisibleSet = 0;
    int16_t pendingOpacity = 0;
    uint8_t pendingOpacitySet = 0;
    PixelBlock pixelBlock;      // 4 x width x (height + 1) + 4 bytes; null until a picture is made
    PixelBlock adjustedCopy;    // the compositor's copy with tone and saturation applied
    uint64_t adjustedCopyFrame = 0;
    int32_t adjustedSaturation = 0, adjustedTone = 0;  // what the adjusted copy was made with
    uint64_t pixelGeneration = 0;         // grows with every change of the pixels
    uint64_t adjustedCopyGeneration = 0;  // the pixel generation the adjusted copy was made from
    int32_t allocWidth = 1, allocHeight = 1;
    uint8_t keepBufferWhenSmaller = 0;
    std::unique_ptr<GifFrameTable, GifFrameTableDelete> gifFrames;
    std::unique_ptr<LayerResource> frameSequence;
    LayerTextureTiles texture;
    int64_t x100 = 0, y100 = 0;  // the position in 1/100 pixel, kept in step with x and y
    int64_t scaleX = kUnitScale, scaleY = kUnitScale;
    int64_t originX = 0, originY = 0;
    int64_t offsetX = 0, offsetY = 0;
    int64_t spareValue = 0;
    float yaw = 0, pitch = 0, roll = 0;  // 1/100 degree
    int32_t saturation2 = kNeutralSaturation;
    int32_t tone2 = kNeutralTone;
    uint8_t userByte = 0;
    std::string secondLayerName;  // the layer the renderer cross-fades with this one, <= 260 bytes
    int16_t fadeValue = 0;
    std::unique_ptr<LayerResource> emotePlayer;

    uint8_t* pixelBytes() const { return pixelBlock.get(); }
    uint32_t* pixels() const { return reinterpret_cast<uint32_t*>(pixelBlock.get()); }
    uint8_t drawKind() const { return texture.drawKind; }
};

// The payload of a layer node: one reference to a shared record. Destroying it (with its node)
// drops the reference and frees the record with the last one.
struct CgLayerRef final : NodePayload {
    explicit CgLayerRef(CgLayer* record) : layer(record) {}
    ~CgLayerRef() override;
    CgLayerRef(const CgLayerRef&) = delete;
    CgLayerRef& operator=(const CgLayerRef&) = delete;
    CgLayer* layer;
};

// The record a layer node holds, or null.
CgLayer* NodeLayer(const ObjectNode* node);

// Records alive in this process (for leak checks in tests).
int64_t LiveCgLayerCount();

// Attaches a fresh record with reference count 1 to node. 0; 1 after reporting 100010 (fatal)
// when memory runs out (nothing is attached then).
int CgLayerCtor(ObjectNode* node);
// CgLayerCtor and the new record, or null (no node, or failure).
CgLayer* CreateCgLayer(ObjectNode* node);
// Makes layer the payload of a further node as well; the record, or null without node or layer.
CgLayer* ShareNodePayload(ObjectNode* node, CgLayer* layer);

// Unlinks node from its parent and frees it; its record goes with the last node that holds it. A
// window that shows the node stops showing it. Children, if any, are released first (as
// DeleteGroupNode does). A parentless node (a tree root) is left alone.
void ReleaseLayerNode(ObjectNode* node);
// Releases every descendant (a group child's children before the child itself), then the node.
void DeleteGroupNode(ObjectNode* node);

// Frees the pixel block and the adjusted copy, installs block as the picture of width x height
// (also the allocated size) and clears what the adjusted copy was made with.
void ReplaceCgPixels(CgLayer* layer, PixelBlock block, int32_t width, int32_t height);
// Notes that the layer's pixels changed (in place or replaced), so that the compositor's adjusted
// copy is made again. ReplaceCgPixels and MarkLayerDirty call it.
void NoteCgPixelsChanged(CgLayer* layer);
// Releases the layer's frame-sequence data.
void FreeCgAuxBuffer(CgLayer* layer);

// Makes the layer a 1 x 1 picture whose pixel is the transparent value 0x00808080, has alpha 0.
// 0, or -1 when the block cannot be allocated.
int MakeBlankCg(CgLayer* layer);

// x and x100 (and y, y100) kept in step: x100 = x x 100, x = x100 / 100 truncated.
void SetCgX(CgLayer* layer, int64_t x);
void SetCgY(CgLayer* layer, int64_t y);
void SetCgX100(CgLayer* layer, int64_t x100);
void SetCgY100(CgLayer* layer, int64_t y100);

// The two name strings keep at most 260 bytes, cut at a character boundary.
void SetCgRuleMaskName(CgLayer* layer, std::string_view name);
void SetCgSecondLayerName(CgLayer* layer, std::string_view name);

// Reads the pixel at (x, y) in the coordinates of the tree root: the layer's absolute position is
// the sum of the x and y of the node and of each named ancestor (low 32 bits of each). -1 outside
// the layer, without node, record or pixels. Mode 1: 0xRRGGBB; mode 2: the alpha byte; any other
// mode: the whole pixel as a signed 32-bit value (0xAARRGGBB).
int64_t ReadCgPixel(const ObjectNode* node, int64_t x, int64_t y, int mode);

// Hooks into subsystems that land separately. Null members do nothing.
struct LayerRecordHooks {
    // Clears the layer set of every screen window that shows node.
    void (*clearWindowLayerSet)(const ObjectNode* node) = nullptr;
    // Resets the frame-pacing reference time to now (a picture load's time is not lateness).
    void (*resetFrameClock)() = nullptr;
};
void SetLayerRecordHooks(const LayerRecordHooks& hooks);
const LayerRecordHooks& GetLayerRecordHooks();
