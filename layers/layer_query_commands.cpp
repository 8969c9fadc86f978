/*
 * Implements the layer delete and layer query commands on top of the shared argument slots that
 * FetchCommandArgs fills. Both fetch their slot's arguments first, then FindNamedLayer turns ids 0
 * and 1 into a tree path and looks up the node and its layer record. The query walks kQueryOrder,
 * hands the first present selector to Answer, and writes the variant result to the variable of id
 * 33 as a number, a text or the type's zero. The alpha edge scan is exported as well, because the
 * edge selector and other callers share it.
 */
#include "layers/layer_query_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/dirty_rect.h"
#include "script/argument_fetch.h"
#include "script/command_table.h"
#include "script/script_variable.h"
#include "script/variable_access.h"

namespace {

// Reported by ColourAt when id 34 or 35 is absent; this is the only query failure that makes the
// command return -1.
constexpr ErrorCode kErrorMissingCoordinate = 101295;

// Argument ids of the query command's row: 0 and 1 name the layer, 32 to 35 are operands, and the
// rest are selectors. Ids 26 and 27 are both selectors and the tag operands of the find-tag query.
// Id 8 has no entry and is never tried.
enum QueryArg : int {
    kArgName = 0,
    kArgNumber = 1,
    kQueryExists = 2,
    kQueryVisible = 3,
    kQueryOpacity = 4,
    kQueryX = 5,
    kQueryY = 6,
    kQueryPriority = 7,
    kQueryRulePosition = 9,
    kQueryRuleName = 10,
    kQueryVagueness = 11,
    kQueryBlend = 12,
    kQueryWidth = 13,
    kQueryHeight = 14,
    kQueryScaleX = 15,
    kQueryScaleY = 16,
    kQueryOffsetX = 17,
    kQueryOffsetY = 18,
    kQuerySpare = 19,
    kQueryDrawKind = 20,
    kQueryWindowColour = 21,
    kQueryWindowAlpha = 22,
    kQueryWindowPixel = 23,
    kQueryColourAt = 24,
    kQueryEdge = 25,
    kQueryTag1 = 26,
    kQueryTag2 = 27,
    kQueryFindTag = 28,
    kQueryChildCount = 29,
    kQueryChildName = 30,
    kQueryChildIsGroup = 31,
    kArgChildPosition = 32,
    kArgResult = 33,
    kArgPointX = 34,
    kArgPointY = 35,
};

// The selectors in the order they are tried.
constexpr int kQueryOrder[] = {
    kQueryExists,     kQueryVisible,      kQueryOpacity,      kQueryRulePosition, kQueryRuleName,
    kQueryVagueness,  kQueryX,            kQueryY,            kQueryPriority,     kQueryBlend,
    kQueryWidth,      kQueryHeight,       kQueryScaleX,       kQueryScaleY,       kQueryOffsetX,
    kQueryOffsetY,    kQuerySpare,        kQueryDrawKind,     kQueryFindTag,      kQueryTag1,
    kQueryTag2,       kQueryChildCount,   kQueryChildName,    kQueryChildIsGroup, kQueryWindowColour,
    kQueryWindowAlpha, kQueryWindowPixel, kQueryColourAt,     kQueryEdge,
};

// A query's answer: a number, a text, or nothing (the query does not apply).
using QueryResult = std::variant<std::monostate, int64_t, std::string>;

// Callers test layer, not node, to decide whether the named layer exists.
struct Named {
    ObjectNode* node = nullptr;
    CgLayer* layer = nullptr;
};

// Resolves ids 0 and 1 and finds the node. False when the name fails (reported).
bool FindNamedLayer(Named& out) {
    const CommandArgSlots& a = g_CommandArgs;
    // Id 1 is optional; when present it becomes the number suffix, so name "bg" with 3 gives
    // "bg.3".
    std::optional<int64_t> number;
    if (a.Present(kArgNumber)) number = a.Value(kArgNumber);
    std::string path;
    const uint8_t kind = ResolveCgPath(path, CgNameWithNumber(a.Text(kArgName), number));
    if (kind & kCgPathError) return false;
    // A path that resolves as a group is looked up as a group only when no number was given; with
    // a number it is looked up as a leaf.
    out.node = FindCgNode(path, (kind & kCgPathGroup) && !number);
    out.layer = NodeLayer(out.node);
    return true;
}

// A picture counts only when a block exists, both sides are positive and the visible area fits the
// allocated area. For example, 100x50 in a 64x64 allocation fails because 5000 > 4096. The
// products are taken in 64 bits.
bool HoldsPicture(const CgLayer* l) {
    return l && l->pixelBlock && l->width > 0 && l->height > 0 &&
           int64_t(l->width) * l->height <= int64_t(l->allocWidth) * l->allocHeight;
}

// The child at a position counted from the last child (1 = last); null outside 1..count.
ObjectNode* ChildFromLast(const ObjectNode* group, int64_t position) {
    // Stepping prevSibling from lastChild makes position 1 the last child and position childCount
    // the first.
    if (position < 1 || position > group->childCount) return nullptr;
    ObjectNode* c = group->lastChild;
    for (int64_t i = 1; c && i < position; ++i) c = c->prevSibling;
    return c;
}

// Position (from the last child) of the first child, searching towards the first from position
// `start`, whose tags match; -1 when none does.
int64_t FindChildByTag(const ObjectNode* group, int64_t start, int64_t tag1, std::optional<int64_t> tag2) {
    // A start below 1 is treated as 1. Each step towards the first child raises position by one,
    // so the returned value names the same child through ChildFromLast.
    int64_t position = std::max<int64_t>(start, 1);
    for (ObjectNode* c = ChildFromLast(group, position); c; c = c->prevSibling, ++position) {
        const CgLayer* l = NodeLayer(c);
        // Without tag 2, only tag 1 has to match; children without a layer record are skipped.
        if (l && l->tag1 == tag1 && (!tag2 || l->tag2 == *tag2)) return position;
    }
    return -1;
}

// The pixel under a point of a screen window (the window's mouse when the point is not given).
QueryResult WindowPixel(const Named& n, int64_t windowValue, int mode) {
    const CommandArgSlots& a = g_CommandArgs;
    // The window number is the selector's own value, clamped into the window table, so -5 selects
    // window 0. An empty table slot answers -1.
    const ScreenWindow* w = g_ScreenWindows[static_cast<size_t>(std::clamp<int64_t>(windowValue, 0, kScreenWindowCount - 1))];
    if (!w) return int64_t{-1};
    const int64_t x = a.Present(kArgPointX) ? a.Value(kArgPointX) : w->mouseX;
    const int64_t y = a.Present(kArgPointY) ? a.Value(kArgPointY) : w->mouseY;
    // Points outside the window's logical size answer -1 without reading. The mode 1, 2 or 3 comes
    // from the selector (ids 21, 22, 23) and goes to ReadCgPixel unchanged, with the named layer's
    // node.
    if (x < 0 || y < 0 || x >= w->logicalWidth || y >= w->logicalHeight) return int64_t{-1};
    return ReadCgPixel(n.node, x, y, mode);
}

// The colour at the layer's own coordinates; nullopt after reporting a missing coordinate.
std::optional<QueryResult> ColourAt(const Named& n) {
    const CommandArgSlots& a = g_CommandArgs;
    // Both coordinates are required; the first missing one is reported by its argument name and
    // the whole command fails.
    for (int id : {kArgPointX, kArgPointY})
        if (!a.Present(id)) {
            ShowScriptErrorF(kErrorMissingCoordinate, 1, g_CommandTable.CommandName(kLayerQuerySlot),
                             g_CommandTable.ArgumentName(kLayerQuerySlot, id));
            return std::nullopt;
        }
    const int64_t x = a.Value(kArgPointX), y = a.Value(kArgPointY);
    const CgLayer* l = n.layer;
    // A point outside the picture, or a layer without a picture, answers -1 rather than an error.
    if (!HoldsPicture(l) || x < 0 || y < 0 || x >= l->width || y >= l->height) return QueryResult{int64_t{-1}};
    // Pixels are row-major with the width as stride. The top byte is masked off, so 0xFF123456
    // reads as 0x123456.
    return QueryResult{int64_t{l->pixels()[y * l->width + x] & 0xFFFFFFu}};
}

// The answer of one selector; nullopt after a failure (reported).
std::optional<QueryResult> Answer(int selector, const Named& n) {
    const CommandArgSlots& a = g_CommandArgs;
    const CgLayer* l = n.layer;
    const ObjectNode* node = n.node;
    // Answer is only reached with a layer record, so l is used without checks.
    const bool group = node->group != 0;
    const auto num = [](int64_t v) { return QueryResult{v}; };
    switch (selector) {
    case kQueryExists: return num(1);
    case kQueryVisible: return num(l->visible);
    case kQueryOpacity: return num(l->opacity);
    case kQueryRulePosition: return num(l->rulePosition);
    case kQueryRuleName: return QueryResult{l->ruleMaskName};
    case kQueryVagueness: return num(l->ruleVagueness);
    case kQueryX: return num(l->x);
    case kQueryY: return num(l->y);
    case kQueryPriority: return num(node->priority);
    case kQueryBlend: return num(l->blendMode);
    case kQueryWidth: return num(l->width);
    case kQueryHeight: return num(l->height);
    case kQueryScaleX: return num(l->scaleX);
    case kQueryScaleY: return num(l->scaleY);
    case kQueryOffsetX: return num(l->offsetX);
    case kQueryOffsetY: return num(l->offsetY);
    case kQuerySpare: return num(l->spareValue);
    case kQueryDrawKind: return num(l->drawKind());
    case kQueryFindTag: {
        // The tag search applies only to groups. Without tag 1 it answers 0 rather than -1. The
        // search starts at id 32, which defaults to 1 (the last child).
        if (!group) return QueryResult{};
        if (!a.Present(kQueryTag1)) return num(0);
        std::optional<int64_t> tag2;
        if (a.Present(kQueryTag2)) tag2 = a.Value(kQueryTag2);
        return num(FindChildByTag(node, a.Value(kArgChildPosition, 1), a.Value(kQueryTag1), tag2));
    }
    case kQueryTag1: return num(l->tag1);
    case kQueryTag2: return num(l->tag2);
    case kQueryChildCount: return group ? num(node->childCount) : QueryResult{};
    case kQueryChildName:
    case kQueryChildIsGroup: {
        // The child position has no default here. Positions outside 1..childCount, and layers that
        // are not groups, give the empty answer.
        const ObjectNode* child = group ? ChildFromLast(node, a.Value(kArgChildPosition)) : nullptr;
        if (!child) return QueryResult{};
        if (selector == kQueryChildName) return QueryResult{child->name};
        return num(child->group ? 1 : 0);
    }
    case kQueryWindowColour: return WindowPixel(n, a.Value(selector), 1);
    case kQueryWindowAlpha: return WindowPixel(n, a.Value(selector), 2);
    case kQueryWindowPixel: return WindowPixel(n, a.Value(selector), 3);
    case kQueryColourAt: return ColourAt(n);
    // The edge query reads ids 34 and 35 as the side and the alpha threshold, not as a point.
    case kQueryEdge: return num(ScanCgAlphaEdge(l, a.Value(kArgPointX), a.Value(kArgPointY)));
    default: return QueryResult{};
    }
}

// The zero of the variable's type: 0, 0.0 or the empty text. Writes outside the variable do nothing.
void StoreZero(uint32_t var, int64_t element) {
    // Types other than integer, real and string are left as they are.
    switch (VarTypeOf(var)) {
    case kVarInt: VarSetNumber(var, element, 0); break;
    case kVarReal: VarSetReal(var, element, 0.0); break;
    case kVarString: VarSetString(var, element, ""); break;
    default: break;
    }
}

}  // namespace

// Scans every pixel once, tracking the first and last rows and the extreme columns whose alpha is
// above the threshold. The side only chooses which of the four values is returned.
int64_t ScanCgAlphaEdge(const CgLayer* layer, int64_t side, int64_t threshold) {
    // The side is checked before the picture, so a bad side gives 0 even for a layer without a
    // picture.
    if (side < 1 || side > 4) return 0;
    if (!HoldsPicture(layer)) return -1;
    const int32_t w = layer->width, h = layer->height;
    int64_t top = -1, bottom = -1, left = w, right = -1;
    const uint8_t* px = layer->pixelBytes();
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* line = px + size_t(row) * w * 4;
        for (int32_t col = 0; col < w; ++col) {
            // Byte 3 of each 4-byte pixel is alpha. A threshold of 255 or more lets no pixel
            // count, and a negative one lets every pixel count.
            if (line[size_t(col) * 4 + 3] <= threshold) continue;
            if (top < 0) top = row;
            bottom = row;
            left = std::min<int64_t>(left, col);
            right = std::max<int64_t>(right, col);
        }
    }
    // top stays -1 only when no pixel passed; left and right then still hold their start values,
    // which are never returned.
    if (top < 0) return -1;
    switch (side) {
    case 1: return top;
    case 2: return bottom;
    case 3: return left;
    default: return right;
    }
}

// The node is marked dirty before it is removed, so its area is redrawn. Groups go through
// DeleteGroupNode and single layers through ReleaseLayerNode.
int RunCgDeleteCommand() {
    if (FetchCommandArgs(kLayerDeleteSlot) != 0) return -1;
    Named n;
    if (!FindNamedLayer(n)) return -1;
    // A missing layer is not an error: the command succeeds without touching anything.
    if (!n.layer) return 0;
    MarkLayerDirty(n.node);
    if (n.node->group)
        DeleteGroupNode(n.node);
    else
        ReleaseLayerNode(n.node);
    return 0;
}

int CmdGetCgInfo() {
    if (FetchCommandArgs(kLayerQuerySlot) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    // The result target is read before the name is resolved, so that a missing layer can still
    // store the zero. Without id 33, var is kNoVariable.
    const ArgPosition* target = a.Find(kArgResult);
    const uint32_t var = target ? target->variable : kNoVariable;
    const int64_t element = target ? target->element : 0;
    Named n;
    if (!FindNamedLayer(n)) return -1;
    if (!n.layer) {
        StoreZero(var, element);
        return 0;
    }
    QueryResult result;
    // Only the first present selector in kQueryOrder is answered and later ones are ignored. For
    // example, giving both width (13) and exists (2) returns 1.
    for (int selector : kQueryOrder) {
        if (!a.Present(selector)) continue;
        std::optional<QueryResult> answer = Answer(selector, n);
        if (!answer) return -1;
        result = std::move(*answer);
        break;
    }
    // An empty result, from no selector or from a query that does not apply, stores the zero of
    // the variable's type.
    if (const auto* number = std::get_if<int64_t>(&result))
        VarSetNumber(var, element, *number);
    else if (const auto* text = std::get_if<std::string>(&result))
        VarSetString(var, element, *text);
    else
        StoreZero(var, element);
    return 0;
}
