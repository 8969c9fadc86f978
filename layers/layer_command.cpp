#include "layers/layer_command.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/checked_math.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "layers/cg_picture_load.h"
#include "layers/effects/camera_projection.h"
#include "layers/effects/picture_operations.h"
#include "layers/layer_operation_command.h"
#include "layers/layer_query_commands.h"
#include "layers/layer_tree.h"
#include "render/dirty_rect.h"
#include "render/render_state.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/command_table.h"

namespace {

constexpr ErrorCode kErrorMissingLayer = 101230;
constexpr ErrorCode kErrorNoPriority = 100240;
constexpr ErrorCode kErrorShareMissing = 101250;
constexpr ErrorCode kErrorPictureOnGroup = 101280;
constexpr ErrorCode kErrorHalfPictureSize = 100243;

constexpr int kLayerCommandSwitch = 1;     // 0: setting a missing layer quietly does nothing
constexpr int64_t kMaxLevel = 256;         // opacity, saturation, rule position, fade
constexpr int64_t kMaxTone = 0x1000000;    // one above the largest colour
constexpr int64_t kPriorityFloor = 1;

// "レイヤ画像とマスクレイヤ画像のサイズが異なります。"
constexpr const char* kMaskSizeText =
    "\x83\x8c\x83" "C\x83\x84\x89\xe6\x91\x9c\x82\xc6\x83}\x83X\x83N\x83\x8c\x83" "C\x83\x84\x89\xe6\x91\x9c"
    "\x82\xcc\x83T\x83" "C\x83Y\x82\xaa\x88\xd9\x82\xc8\x82\xe8\x82\xdc\x82\xb7\x81" "B";
// "CG_TEX エラー."
constexpr const char* kTextureErrorText = "CG_TEX \x83G\x83\x89\x81[.";

// Argument ids of the command's row.
enum CgArg : int {
    kArgName = 0,
    kArgNumber = 1,
    kArgVisible = 2,
    kArgOpacity = 3,
    kArgX = 4,
    kArgY = 5,
    kArgPriority = 6,
    kArgSaturation = 7,
    kArgTone = 8,
    kArgWidth = 9,
    kArgHeight = 10,
    kArgTextureOption = 24,
    kArgMakeTexture = 25,
    kArgCaptureTarget = 26,
    kArgRenderNow = 27,
    kArgX100 = 28,
    kArgY100 = 29,
    kArgScaleX = 30,
    kArgScaleY = 31,
    kArgYaw = 32,
    kArgPitch = 33,
    kArgRoll = 34,
    kArgOriginX = 35,
    kArgOriginY = 36,
    kArgOffsetX = 37,
    kArgOffsetY = 38,
    kArgSpare = 39,
    kArgSaturation2 = 40,
    kArgTone2 = 41,
    kArgUserByte = 42,
    kArgSecondLayer = 43,
    kArgFade = 44,
    kArgKeepBuffer = 45,
    kArgFile = 46,
    kArgShare = 47,
    kArgAlphaMask = 48,
    kArgRulePosition = 50,
    kArgRuleName = 51,
    kArgRuleNumber = 52,
    kArgRuleVagueness = 53,
    kArgBlendMode = 54,
    kArgTag1 = 56,
    kArgTag2 = 57,
};

LayerCommandHooks g_Hooks;

bool GpuEnabled() { return g_Hooks.gpuEnabled && g_Hooks.gpuEnabled(); }
bool GpuOffscreen() { return g_Hooks.gpuOffscreen && g_Hooks.gpuOffscreen(); }

std::string_view CommandName() { return g_CommandTable.CommandName(kLayerCommandSlot); }

// One run of the command: its arguments, the layer it works on and whether anything changed.
struct CgCommand {
    const CommandArgSlots& args;
    std::string path;
    ObjectNode* node = nullptr;
    CgLayer* layer = nullptr;
    bool created = false;
    bool changed = false;

    bool Has(int id) const { return args.Present(id); }
    int64_t Value(int id) const { return args.Value(id); }
    uint8_t Op(int id) const {
        const ArgPosition* a = args.Find(id);
        return a ? a->op : static_cast<uint8_t>(kAssignSet);
    }
    int64_t Assign(int id, int64_t current) const { return ApplyAssignOp(Op(id), current, Value(id)); }
    int64_t AssignClamped(int id, int64_t current, int64_t min, int64_t max) const {
        return ApplyAssignOpClamped(Op(id), current, Value(id), min, max);
    }

    // Stores a value into a field of its own width; a different value counts as a change.
    template <class T>
    void Store(T& field, int64_t value) {
        const T v = static_cast<T>(value);
        if (v != field) {
            field = v;
            changed = true;
        }
    }

    // Raises the layer's area: a group through its children and ancestors, a picture up the tree.
    void Invalidate() const {
        if (node->group)
            InvalidateCgUpTree(node);
        else
            MarkLayerDirty(node);
    }
};

// ---- Finding or creating the layer ----

// A missing leaf: a new record for a picture file, or the record of the layer it shares. 1 when
// the layer exists now, 0 to end quietly, -1 after a failure (no node is left behind).
int CreateLeafLayer(CgCommand& c, std::optional<int64_t> priority) {
    if (!c.Has(kArgFile) && !c.Has(kArgShare)) {
        if (g_CommandSwitches[kLayerCommandSwitch] == 0) return 0;
        ShowScriptErrorF(kErrorMissingLayer, 1, CommandName(), c.path);
        return -1;
    }
    if (!priority) {
        ShowScriptErrorF(kErrorNoPriority, 1, CommandName());
        return -1;
    }
    // The shared record is found before the node is made, so a failure leaves nothing behind.
    CgLayer* shared = nullptr;
    if (!c.Has(kArgFile)) {
        const std::string_view shareName = c.args.Text(kArgShare);
        if (shareName.empty()) return -1;
        std::string sharePath;
        if (ResolveCgPath(sharePath, shareName) & kCgPathError) return -1;
        const ObjectNode* source = FindCgNode(sharePath, false);
        if (!source) {
            ShowScriptErrorF(kErrorShareMissing, 1, CommandName(), sharePath);
            return -1;
        }
        shared = NodeLayer(source);
        if (!shared) return -1;
    }
    ObjectNode* node = CreateChildNode(g_LayerTree.root, c.path, false, *priority);
    if (!node) return -1;
    CgLayer* layer = shared ? ShareNodePayload(node, shared) : CreateCgLayer(node);
    if (!layer) {
        ReleaseLayerNode(node);
        return -1;
    }
    c.node = node;
    c.layer = layer;
    c.created = true;
    return 1;
}

// A missing group: made only with both sides of its canvas and a priority.
int CreateGroupLayer(CgCommand& c, std::optional<int64_t> priority) {
    if (c.Has(kArgFile) || c.Has(kArgShare)) {
        ShowScriptError(kErrorPictureOnGroup, 1);
        return -1;
    }
    if (!c.Has(kArgWidth) || !c.Has(kArgHeight) || !priority) return 0;
    CgLayer* layer = CreateGroupCanvas(c.path, c.Value(kArgWidth), c.Value(kArgHeight), *priority);
    if (!layer) return -1;
    c.node = FindCgNode(c.path, true);
    if (!c.node) return -1;
    c.layer = layer;
    c.created = true;
    return 1;
}

// ---- The steps, each for its own arguments ----

int LoadPictureFile(CgCommand& c) {
    if (!c.Has(kArgFile)) return 0;
    if (c.node->group) {
        ShowScriptError(kErrorPictureOnGroup, 1);
        return -1;
    }
    MarkLayerDirty(c.node);
    if (LoadCgPicture(c.layer, c.args.Text(kArgFile)) != 0) {
        g_QuitFlag.store(1);  // the loader has reported the cause
        return -1;
    }
    c.changed = true;
    return 0;
}

bool HoldsPicture(const CgLayer* l) {
    return l->pixelBlock && l->width > 0 && l->height > 0 &&
           int64_t(l->width) * l->height <= int64_t(l->allocWidth) * l->allocHeight;
}

// The mask layer's blue channel becomes this layer's alpha.
int ApplyAlphaMask(CgCommand& c) {
    const std::string_view maskName = c.args.Text(kArgAlphaMask);
    if (maskName.empty()) return 0;
    std::string maskPath;
    if (ResolveCgPath(maskPath, maskName) & kCgPathError) return -1;
    const CgLayer* mask = NodeLayer(FindCgNode(maskPath, false));
    if (!mask) return 0;
    CgLayer* layer = c.layer;
    if (mask->width != layer->width || mask->height != layer->height) {
        ShowMessage("", kMaskSizeText);
        g_QuitFlag.store(1);
        return -1;
    }
    if (!HoldsPicture(layer) || !HoldsPicture(mask)) return 0;
    const size_t count = size_t(layer->width) * size_t(layer->height);
    uint8_t* out = layer->pixelBytes();
    const uint8_t* in = mask->pixelBytes();
    for (size_t i = 0; i < count; ++i) out[i * 4 + 3] = in[i * 4];
    layer->hasAlpha = 1;
    // The pixels changed in place: the compositor's copy is stale and the area must be drawn again.
    layer->adjustedCopy.reset();
    layer->adjustedCopyFrame = 0;
    c.changed = true;
    return 0;
}

void SetRuleMaskName(CgCommand& c) {
    if (!c.Has(kArgRuleName)) return;
    std::string name(c.args.Text(kArgRuleName));
    if (c.Has(kArgRuleNumber)) name = CgNameWithNumber(name, c.Value(kArgRuleNumber));
    // Another rule mask draws the layer differently, so the screen must be composed again.
    const std::string before = c.layer->ruleMaskName;
    SetCgRuleMaskName(c.layer, name);
    if (c.layer->ruleMaskName != before) c.changed = true;
}

void SetVisibilityAndOpacity(CgCommand& c) {
    CgLayer* l = c.layer;
    if (c.Has(kArgVisible)) {
        const auto visible = static_cast<uint8_t>(c.Value(kArgVisible));
        if (visible != l->visible) {
            c.Invalidate();  // the area it covered while shown
            l->visible = visible;
            c.changed = true;
        }
    }
    if (c.Has(kArgOpacity)) {
        const auto opacity = static_cast<int16_t>(c.AssignClamped(kArgOpacity, l->opacity, 0, kMaxLevel));
        if (opacity != l->opacity) {
            l->opacity = opacity;
            c.Invalidate();
            c.changed = true;
        }
    }
}

// One position argument: the old area is raised when the value moves (unless Direct3D draws
// window 0), then the value and its partner in the other unit are stored.
void SetPosition(CgCommand& c, int id, int64_t current, void (*set)(CgLayer*, int64_t)) {
    if (!c.Has(id)) return;
    CgLayer* l = c.layer;
    const int64_t value = c.Assign(id, current);
    const int64_t x = l->x, y = l->y, x100 = l->x100, y100 = l->y100;
    if (value != current && !GpuOffscreen()) c.Invalidate();
    set(l, value);
    if (l->x != x || l->y != y || l->x100 != x100 || l->y100 != y100) c.changed = true;
}

void SetPositionAndColour(CgCommand& c) {
    CgLayer* l = c.layer;
    SetPosition(c, kArgX, l->x, SetCgX);
    SetPosition(c, kArgX100, l->x100, SetCgX100);
    SetPosition(c, kArgY, l->y, SetCgY);
    SetPosition(c, kArgY100, l->y100, SetCgY100);
    if (c.Has(kArgTone)) c.Store(l->tone, c.AssignClamped(kArgTone, l->tone, 0, kMaxTone));
    if (c.Has(kArgSaturation)) c.Store(l->saturation, c.AssignClamped(kArgSaturation, l->saturation, 0, kMaxLevel));
}

// Width and height: a group's canvas size, or with a picture file the picture's size.
int SetSize(CgCommand& c) {
    const bool width = c.Has(kArgWidth), height = c.Has(kArgHeight);
    if (!width && !height) return 0;
    CgLayer* l = c.layer;
    if (c.node->group) {
        if (c.created) return 0;  // the canvas was just made at this size
        const int64_t w = width ? c.Value(kArgWidth) : l->width;
        const int64_t h = height ? c.Value(kArgHeight) : l->height;
        return SetGroupCanvasSize(c.node, w, h);
    }
    if (!c.Has(kArgFile)) {
        c.changed = true;
        return 0;
    }
    if (!width || !height) {
        ShowScriptError(kErrorHalfPictureSize, 1);
        return -1;
    }
    MarkLayerDirty(c.node);
    if (ResizeCgPicture(l, c.Value(kArgWidth), c.Value(kArgHeight)) != 0) return -1;
    MarkLayerDirty(c.node);
    return 0;
}

void SetRuleAndBlend(CgCommand& c) {
    CgLayer* l = c.layer;
    if (c.Has(kArgRulePosition))
        c.Store(l->rulePosition, c.AssignClamped(kArgRulePosition, l->rulePosition, 0, kMaxLevel));
    if (c.Has(kArgRuleVagueness)) c.Store(l->ruleVagueness, c.Value(kArgRuleVagueness));
    if (c.Has(kArgBlendMode)) c.Store(l->blendMode, c.Value(kArgBlendMode));
}

int MakeTextureLayer(CgCommand& c) {
    if (!c.Has(kArgMakeTexture) || c.Value(kArgMakeTexture) != 1 || !GpuEnabled()) return 0;
    CgLayer* l = c.layer;
    if (l->texture.drawKind == kDrawProcessor) l->texture.drawKind = kDrawTexture;
    const auto option = static_cast<int32_t>(c.Has(kArgTextureOption) ? c.Value(kArgTextureOption) - 1 : 0);
    if (g_Hooks.uploadLayerTexture &&
        g_Hooks.uploadLayerTexture(l, option, kTextureTileMaxWidth, kTextureTileMaxHeight) != 0)
        return -1;
    c.changed = true;
    return 0;
}

// An angle is kept as a float of whole hundredths of a degree.
void SetAngle(CgCommand& c, int id, float& field) {
    if (!c.Has(id)) return;
    const auto angle = static_cast<float>(c.Assign(id, DoubleToInt64(field)));
    if (angle != field) {
        field = angle;
        c.changed = true;
    }
}

void SetRendererValues(CgCommand& c) {
    CgLayer* l = c.layer;
    if (c.Has(kArgCaptureTarget)) {
        const int64_t v = c.Value(kArgCaptureTarget);
        if (v == 1) g_GpuCaptureLayer = l;
        if (v == 0) g_GpuCaptureLayer = nullptr;
    }
    if (c.Has(kArgScaleX)) c.Store(l->scaleX, c.Assign(kArgScaleX, l->scaleX));
    if (c.Has(kArgScaleY)) c.Store(l->scaleY, c.Assign(kArgScaleY, l->scaleY));
    SetAngle(c, kArgYaw, l->yaw);
    SetAngle(c, kArgPitch, l->pitch);
    SetAngle(c, kArgRoll, l->roll);
    if (c.Has(kArgOriginX)) c.Store(l->originX, c.Assign(kArgOriginX, l->originX));
    if (c.Has(kArgOriginY)) c.Store(l->originY, c.Assign(kArgOriginY, l->originY));
    if (c.Has(kArgOffsetX)) c.Store(l->offsetX, c.Assign(kArgOffsetX, l->offsetX));
    if (c.Has(kArgOffsetY)) c.Store(l->offsetY, c.Assign(kArgOffsetY, l->offsetY));
    if (c.Has(kArgSpare)) c.Store(l->spareValue, c.Assign(kArgSpare, l->spareValue));
    if (c.Has(kArgSaturation2))
        c.Store(l->saturation2, c.AssignClamped(kArgSaturation2, l->saturation2, 0, kMaxLevel));
    if (c.Has(kArgTone2)) c.Store(l->tone2, c.AssignClamped(kArgTone2, l->tone2, 0, kMaxTone));
    if (c.Has(kArgUserByte)) c.Store(l->userByte, c.Value(kArgUserByte) & 0xFF);
    if (c.Has(kArgSecondLayer)) {
        SetCgSecondLayerName(l, c.args.Text(kArgSecondLayer));  // kept to 260 bytes
        c.changed = true;
    }
    if (c.Has(kArgFade)) c.Store(l->fadeValue, c.AssignClamped(kArgFade, l->fadeValue, 0, kMaxLevel));
    if (c.Has(kArgKeepBuffer))
        c.Store(l->keepBufferWhenSmaller, c.AssignClamped(kArgKeepBuffer, l->keepBufferWhenSmaller, 0, 1));
    if (c.Has(kArgRenderNow) && GpuEnabled()) {
        if (g_Hooks.renderFrameGpu) g_Hooks.renderFrameGpu();
        c.changed = true;
    }
}

void SetTags(CgCommand& c) {
    CgLayer* l = c.layer;
    if (c.Has(kArgTag1)) l->tag1 = c.Assign(kArgTag1, l->tag1);
    if (c.Has(kArgTag2)) l->tag2 = c.Assign(kArgTag2, l->tag2);
}

// A node without a record has nothing to set; asking it for textures is the one reported case.
int RunWithoutRecord(const CgCommand& c) {
    if (c.Has(kArgMakeTexture) && c.Value(kArgMakeTexture) == 1 && GpuEnabled()) {
        ShowMessage("Error", kTextureErrorText);
        return -1;
    }
    return 0;
}

}  // namespace

void SetLayerCommandHooks(const LayerCommandHooks& hooks) { g_Hooks = hooks; }
const LayerCommandHooks& GetLayerCommandHooks() { return g_Hooks; }

int RunCgCommand() {
    if (FetchCommandArgs(kLayerCommandSlot) != 0) return -1;
    CgCommand c{g_CommandArgs, {}};

    std::optional<int64_t> number;
    if (c.Has(kArgNumber)) number = c.Value(kArgNumber);
    const uint8_t kind = ResolveCgPath(c.path, CgNameWithNumber(c.args.Text(kArgName), number));
    if (kind & kCgPathError) return -1;
    const bool group = (kind & kCgPathGroup) && !number;
    c.node = FindCgNode(c.path, group);

    // The priority argument works on the current priority (1 for a missing layer) and replaces the
    // number's default for a new one.
    std::optional<int64_t> priority = number;
    if (c.Has(kArgPriority)) {
        priority = ApplyAssignOpFloor(c.Op(kArgPriority), c.node ? c.node->priority : 1, c.Value(kArgPriority),
                                      kPriorityFloor);
        if (c.node) {
            SetNodePriority(c.node, *priority);
            c.changed = true;
        }
    }

    if (!c.node) {
        const int made = group ? CreateGroupLayer(c, priority) : CreateLeafLayer(c, priority);
        if (made != 1) return made;
    }
    c.layer = NodeLayer(c.node);
    if (!c.layer) return RunWithoutRecord(c);

    if (LoadPictureFile(c) != 0) return -1;
    if (c.Has(kArgAlphaMask) && ApplyAlphaMask(c) != 0) return -1;
    SetRuleMaskName(c);
    SetVisibilityAndOpacity(c);
    SetPositionAndColour(c);
    if (SetSize(c) != 0) return -1;
    SetRuleAndBlend(c);
    if (MakeTextureLayer(c) != 0) return -1;
    SetRendererValues(c);
    SetTags(c);

    if (c.changed) {
        g_RedrawRequested = 1;
        c.Invalidate();
    }
    return 0;
}

void RegisterLayerCommands() {
    RegisterCommandHandler(kLayerCommandSlot, RunCgCommand);
    RegisterCommandHandler(kLayerOperationSlot, RunCgOperationCommand);
    RegisterCommandHandler(kLayerDeleteSlot, RunCgDeleteCommand);
    RegisterCommandHandler(kLayerQuerySlot, CmdGetCgInfo);
    RegisterCommandHandler(kCameraCommandSlot, CmdCameraProjection);
    RegisterPictureOperations();
}
