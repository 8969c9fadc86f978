/*
 * Runs the layer operation command. It resolves the source layer and finds or creates up to three
 * named target layers. It decodes the rectangle, sizes, values and text into one CgOperationCall.
 * It then picks the first present selector in kEntries, checks it against that entry and calls the
 * handler at the same index in g_Handlers. Handlers start as CgOperationNotBuilt except for the
 * compositing, trim, resize and swap ones built here; other modules fill their slots through
 * RegisterCgOperation. The font slot and text selectors form a stage that can run up to three
 * entries in one command.
 */
#include "layers/layer_operation_command.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/checked_math.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "layers/cg_layer.h"
#include "layers/effects/layer_compositing.h"
#include "layers/layer_tree.h"
#include "render/dirty_rect.h"
#include "render/render_state.h"
#include "script/argument_fetch.h"
#include "script/command_table.h"

namespace {

constexpr ErrorCode kErrorOutOfRange = 101000;
constexpr ErrorCode kErrorNotBuilt = 900050;
constexpr ErrorCode kErrorGroupName = 101291;
constexpr ErrorCode kErrorSwapWithRect = 101281;
constexpr ErrorCode kErrorRotateWithRect = 101282;
constexpr ErrorCode kErrorMosaicWithRect = 101283;
constexpr ErrorCode kErrorScatterWithRect = 101284;
constexpr ErrorCode kErrorCopyWithoutOutput = 101296;
constexpr ErrorCode kErrorSwapWithoutOutput = 101297;
constexpr ErrorCode kErrorCompositeWithoutOutput = 101298;

constexpr int64_t kNewLayerPriority = 1;
// The upper bound for both output sides of the scaling entries.
constexpr int64_t kMaxOutputSide = 8192;
constexpr int64_t kMaxLevel = 256;
constexpr int64_t kMaxColour = 0xFFFFFF;
// Trim's value range, 0 to 15.
constexpr int64_t kMaxTrimSides = 15;
// The factor between whole coordinates and their hundredths form.
constexpr int64_t kHundredths = 100;

// Argument ids of the command's row.
enum OpArg : int {
    kArgSource = 0, kArgOutput = 1, kArgSecond = 2, kArgThird = 3,
    // ResolveName adds this to a name id (0 to 3), which gives the number ids 4 to 7.
    kArgSourceNumber = 4,  // the output's, second's and third's numbers follow
    kArgValue = 9, kArgValue2 = 10, kArgText = 11,
    kArgLeft = 12, kArgTop = 13, kArgRight = 14, kArgBottom = 15,
    kArgOutWidth = 16, kArgOutHeight = 17,
    kArgLeft100 = 18, kArgTop100 = 19, kArgRight100 = 20, kArgBottom100 = 21,
    kArgOutWidth100 = 22, kArgOutHeight100 = 23,
};

// How an entry's operation code is formed.
enum class CodeRule : uint8_t {
    kFixed,         // the entry's code
    // For example, kOpScale20 with a selector value of 3 gives code 23.
    kPlusSelector,  // the entry's code + the selector's value
};

// What the command checks before it runs an entry.
struct OpEntry {
    int selector;
    int code = 0;
    CodeRule codeRule = CodeRule::kFixed;
    bool checkValue = false;        // value (id 9) in min..max, taken unsigned
    int64_t min = 0, max = 0;
    bool checkOutputSize = false;   // ids 16 and 17 in 1..8192
    ErrorCode rectError = 0;        // refused when the rectangle is given
    ErrorCode outputError = 0;      // refused without an output layer
    bool fillAlpha = false;         // a selector value above 1 sets the output's has alpha first
};

// Min stays 0, so only the top of the range is given; Range(kOpFlip, 38, 1) accepts 0 and 1.
constexpr OpEntry Range(int selector, int code, int64_t max) {
    OpEntry e{selector, code};
    e.checkValue = true;
    e.max = max;
    return e;
}
// Scaling entries keep their code rule and check both output sides.
constexpr OpEntry Scale(int selector, int code, CodeRule rule) {
    OpEntry e{selector, code, rule};
    e.checkOutputSize = true;
    return e;
}
// NoRect and NeedsOutput wrap an entry, so they compose: the swap entries carry both refusals.
constexpr OpEntry NoRect(OpEntry e, ErrorCode error) {
    e.rectError = error;
    return e;
}
constexpr OpEntry NeedsOutput(OpEntry e, ErrorCode error) {
    e.outputError = error;
    return e;
}
// Fill entries set the output's alpha flag before the handler runs when the selector value is
// above 1.
constexpr OpEntry Fill(int selector, int code) {
    OpEntry e{selector, code};
    e.fillAlpha = true;
    return e;
}

// The entries in the order the selectors are tried. The text stage (63, 64) sits where its
// selectors are tried; the entries after it are tried again once it has run.
constexpr OpEntry kEntries[] = {
    Scale(kOpScaleNearest, 10, CodeRule::kFixed),
    Scale(kOpScale20, 20, CodeRule::kPlusSelector),
    Scale(kOpScale30, 30, CodeRule::kPlusSelector),
    Scale(kOpScale40, 40, CodeRule::kPlusSelector),
    Scale(kOpScale50, 50, CodeRule::kPlusSelector),
    NoRect({kOpRotate, 10, CodeRule::kPlusSelector}, kErrorRotateWithRect),
    NoRect({kOpRotateSmooth}, kErrorRotateWithRect),
    Range(kOpSaturation, 30, kMaxLevel),
    Range(kOpTone, 12, kMaxColour),
    Range(kOpSepia, 39, kMaxColour),
    Range(kOpBrightness, 1, kMaxLevel),
    Range(kOpThreshold, 19, kMaxLevel),
    Range(kOpFlip, 38, 1),
    Range(kOpMirror, 11, 1),
    NoRect(Range(kOpMosaic, 20, kMaxLevel), kErrorMosaicWithRect),
    Range(kOpColourBlur, 2, kMaxLevel),
    Range(kOpBoxBlur1, 3, kMaxLevel),
    Range(kOpBoxBlur2, 4, kMaxLevel),
    Range(kOpBoxBlur3, 5, kMaxLevel),
    Range(kOpShadow1, 6, kMaxLevel),
    Range(kOpShadow2, 7, kMaxLevel),
    NoRect(Range(kOpScatter, 10, kMaxLevel), kErrorScatterWithRect),
    {kOpWave1, 21},
    {kOpWave2, 22},
    {kOpWave3, 23},
    {kOpSwirl, 40},
    Range(kOpNegate, 28, 1),
    Fill(kOpFill1, 24),
    Fill(kOpFill2, 24),
    Fill(kOpFill3, 24),
    Fill(kOpAlphaRamp, 27),
    {kOpFontSlot},
    {kOpDrawText},
    NeedsOutput({kOpComposite}, kErrorCompositeWithoutOutput),
    NeedsOutput({kOpCompositeBoth}, kErrorCompositeWithoutOutput),
    NeedsOutput({kOpCrossfade}, kErrorCompositeWithoutOutput),
    NeedsOutput({kOpCompositeNothing}, kErrorCompositeWithoutOutput),
    NeedsOutput({kOpDifference}, kErrorCompositeWithoutOutput),
    NeedsOutput({kOpKeepEqual}, kErrorCompositeWithoutOutput),
    Range(kOpTrim, 0, kMaxTrimSides),
    {kOpResize},
    NeedsOutput({kOpCopyWithAttributes, 8}, kErrorCopyWithoutOutput),
    NeedsOutput({kOpCopy, 9}, kErrorCopyWithoutOutput),
    NeedsOutput(NoRect({kOpSwap1, 1}, kErrorSwapWithRect), kErrorSwapWithoutOutput),
    NeedsOutput(NoRect({kOpSwap2, 2}, kErrorSwapWithRect), kErrorSwapWithoutOutput),
    {kOpPaste},
    {kOpCapture},
};
constexpr size_t kEntryCount = std::size(kEntries);

// A linear search, usable at compile time. The first match wins, and a selector not in the table
// gives kEntryCount.
constexpr size_t IndexOf(int selector) {
    for (size_t i = 0; i < kEntryCount; ++i)
        if (kEntries[i].selector == selector) return i;
    return kEntryCount;
}
// RunTextStage resumes the search here. The assertion keeps the font slot and text adjacent, with
// composite right after them.
constexpr size_t kFirstAfterText = IndexOf(kOpDrawText) + 1;
static_assert(IndexOf(kOpFontSlot) + 1 == IndexOf(kOpDrawText) && kEntries[kFirstAfterText].selector == kOpComposite);

// ---- The operations this module builds ----

int RunComposite(const CgOperationCall& c) { return CompositeCg(c.source, c.output, c.rect.left, c.rect.top); }
int RunCompositeBoth(const CgOperationCall& c) {
    return CompositeCgTwoOpacities(c.source, c.output, c.rect.left, c.rect.top);
}
int RunCrossfade(const CgOperationCall& c) {
    return CrossfadeCgLayers(c.source, c.second, c.third, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom,
                             c.value);
}
// The "nothing" composite does no work but still requires an output layer.
int RunNothing(const CgOperationCall&) { return 0; }
int RunDifference(const CgOperationCall& c) { return DiffCg(c.source, c.output, c.rect.left, c.rect.top); }
int RunKeepEqual(const CgOperationCall& c) { return KeepEqualPixels(c.source, c.output, c.rect.left, c.rect.top); }
int RunTrim(const CgOperationCall& c) { return TrimCgToOpaque(c.source, c.output, c.HasOutput(), c.value, c.value2); }
// Resize receives the rectangle as left, right, top, bottom, not in the struct's order.
int RunResize(const CgOperationCall& c) {
    return ResizeCgCanvas(c.source, c.output, c.HasOutput(), c.rect.left, c.rect.right, c.rect.top, c.rect.bottom);
}
// Swap gets its entry's code (1 or 2) and the command name.
int RunSwap(const CgOperationCall& c) {
    return SwapCgs(c.source, c.output, c.code, g_CommandTable.CommandName(kLayerOperationSlot));
}

struct BuiltIn {
    int selector;
    CgOperationHandler handler;
};
// Any selector not listed here and not registered later reports 900050 when run.
constexpr BuiltIn kBuiltIns[] = {
    {kOpComposite, RunComposite}, {kOpCompositeBoth, RunCompositeBoth}, {kOpCrossfade, RunCrossfade},
    {kOpCompositeNothing, RunNothing}, {kOpDifference, RunDifference}, {kOpKeepEqual, RunKeepEqual},
    {kOpTrim, RunTrim}, {kOpResize, RunResize}, {kOpSwap1, RunSwap}, {kOpSwap2, RunSwap},
};

// Every slot starts as CgOperationNotBuilt; then each built-in goes into the slot of its selector.
std::array<CgOperationHandler, kEntryCount> MakeHandlers() {
    std::array<CgOperationHandler, kEntryCount> h{};
    h.fill(CgOperationNotBuilt);
    for (const BuiltIn& b : kBuiltIns) h[IndexOf(b.selector)] = b.handler;
    return h;
}

// Built at static initialisation; RegisterCgOperation overwrites single slots and
// ResetCgOperations rebuilds the whole array.
std::array<CgOperationHandler, kEntryCount> g_Handlers = MakeHandlers();

// ---- One run of the command ----

std::string_view CommandName() { return g_CommandTable.CommandName(kLayerOperationSlot); }

struct OpCommand {
    const CommandArgSlots& args;
    CgOperationCall call;

    bool Has(int id) const { return args.Present(id); }
    int64_t Value(int id) const { return args.Value(id); }
};

// The name of argument id (and its number id + 4), resolved. The kind bits of ResolveCgPath; the
// number makes the name a leaf.
uint8_t ResolveName(const OpCommand& c, int id, std::string& path) {
    std::optional<int64_t> number;
    // Reads the number only when its argument is present; without it, the name is taken as given.
    if (c.Has(id + kArgSourceNumber)) number = c.Value(id + kArgSourceNumber);
    const uint8_t kind = ResolveCgPath(path, CgNameWithNumber(c.args.Text(id), number));
    if (kind & kCgPathError) return kind;
    // With a number the kind is 0, so the group bit is dropped, but error bits are still returned.
    return number ? 0 : kind;
}

// The output, second or third layer: found as a leaf, or made with priority 1 and a new record.
// Null after a failure (reported).
ObjectNode* OutputLayer(const OpCommand& c, int id) {
    std::string path;
    const uint8_t kind = ResolveName(c, id, path);
    if (kind & kCgPathError) return nullptr;
    // A group name is refused with 101291 naming the path; operations write only into leaves.
    if (kind & kCgPathGroup) {
        ShowScriptErrorF(kErrorGroupName, 1, CommandName(), path);
        return nullptr;
    }
    ObjectNode* node = FindCgNode(path, false);
    if (!node) {
        // A missing target is created under the root with priority 1 and a fresh record. If the
        // record fails, the node is released so nothing is left behind.
        node = CreateChildNode(g_LayerTree.root, path, false, kNewLayerPriority);
        if (!node) return nullptr;
        if (!CreateCgLayer(node)) {
            ReleaseLayerNode(node);
            return nullptr;
        }
    }
    // Marked dirty before any operation writes into it.
    MarkLayerDirty(node);
    return node;
}

// The highest name present sets the count, so naming only the third layer still resolves the
// output and second as well.
int NameCount(const OpCommand& c) {
    if (c.Has(kArgThird)) return 3;
    if (c.Has(kArgSecond)) return 2;
    if (c.Has(kArgOutput)) return 1;
    return 0;
}

// Clamps to 0..hi: ClampTo(-5, 99) is 0, and ClampTo(120, 99) is 99; a negative hi always gives 0.
int64_t ClampTo(int64_t v, int64_t hi) { return std::max<int64_t>(0, std::min(v, hi)); }

// Scaling, compositing and resizing take the rectangle as given (a position or margins); every
// other operation has it clamped to the source.
bool TakesRectAsGiven(const OpCommand& c) {
    // The loops step through argument ids, so these selectors' ids must stay consecutive.
    for (int id = kOpScaleNearest; id <= kOpScale50; ++id)
        if (c.Has(id)) return true;
    for (int id = kOpComposite; id <= kOpKeepEqual; ++id)
        if (c.Has(id)) return true;
    return c.Has(kOpResize);
}

void DecodeRectangle(OpCommand& c, const CgLayer* source) {
    CgOperationCall& k = c.call;
    const int64_t w = source->allocWidth, h = source->allocHeight;
    const bool asGiven = TakesRectAsGiven(c);
    const auto side = [&](int id, int64_t fallback, int64_t hi) {
        if (!c.Has(id)) return fallback;
        return asGiven ? c.Value(id) : ClampTo(c.Value(id), hi);
    };
    // The defaults cover the source's allocated area. For a 640×480 source the rectangle is 0, 0,
    // 639, 479, and a right of 700 becomes 639 unless the rectangle is taken as given.
    k.rect = {side(kArgLeft, 0, w - 1), side(kArgTop, 0, h - 1), side(kArgRight, w - 1, w - 1),
              side(kArgBottom, h - 1, h - 1)};
    // True whenever any side is present, even one equal to its default; the NoRect entries refuse
    // on this.
    k.rectGiven = c.Has(kArgLeft) || c.Has(kArgTop) || c.Has(kArgRight) || c.Has(kArgBottom);
    // Missing hundredths sides default to the whole sides times 100, and given ones clamp to (side
    // − 1) × 100. With a 640-wide source, right defaults to 63900.
    const int64_t w100 = (w - 1) * kHundredths, h100 = (h - 1) * kHundredths;
    const auto x100 = [](int64_t v) { return WrapMul(v, kHundredths); };
    k.rect100 = {side(kArgLeft100, x100(k.rect.left), w100), side(kArgTop100, x100(k.rect.top), h100),
                 side(kArgRight100, x100(k.rect.right), w100), side(kArgBottom100, x100(k.rect.bottom), h100)};
    k.outWidth = c.Value(kArgOutWidth);
    k.outHeight = c.Value(kArgOutHeight);
    // Output hundredths default to the whole output sizes times 100.
    k.outWidth100 = c.Has(kArgOutWidth100) ? c.Value(kArgOutWidth100) : x100(k.outWidth);
    k.outHeight100 = c.Has(kArgOutHeight100) ? c.Value(kArgOutHeight100) : x100(k.outHeight);
}

// A value outside min..max (compared unsigned, so negative values fail) reports 101000 naming the
// argument. True when it passes.
bool CheckRange(int argId, int64_t value, int64_t min, int64_t max) {
    // Compared unsigned, so -1 becomes a huge value and fails even where min is 0.
    const auto u = static_cast<uint64_t>(value);
    if (u >= static_cast<uint64_t>(min) && u <= static_cast<uint64_t>(max)) return true;
    ShowScriptErrorF(kErrorOutOfRange, 1, CommandName(), g_CommandTable.ArgumentName(kLayerOperationSlot, argId),
                     value, min, max);
    return false;
}

// The entry's checks; true when the operation may run.
bool PassesChecks(const OpCommand& c, const OpEntry& e) {
    // The checks run in order: output size, value, rectangle, output layer. Only the first failure
    // is reported.
    if (e.checkOutputSize && (!CheckRange(kArgOutWidth, c.call.outWidth, 1, kMaxOutputSide) ||
                              !CheckRange(kArgOutHeight, c.call.outHeight, 1, kMaxOutputSide)))
        return false;
    if (e.checkValue && !CheckRange(kArgValue, c.call.value, e.min, e.max)) return false;
    if (e.rectError && c.call.rectGiven) {
        ShowScriptError(e.rectError, 1);
        return false;
    }
    if (e.outputError && !c.call.HasOutput()) {
        ShowScriptError(e.outputError, 1);
        return false;
    }
    return true;
}

// The first entry from index `from` on whose selector is present; kEntryCount when none is.
size_t FindSelected(const OpCommand& c, size_t from) {
    for (size_t i = from; i < kEntryCount; ++i)
        if (c.Has(kEntries[i].selector)) return i;
    return kEntryCount;
}

int RunEntry(OpCommand& c, size_t index) {
    const OpEntry& e = kEntries[index];
    CgOperationCall& k = c.call;
    // The call's selector fields and code are filled before the checks, so a refused entry still
    // leaves them set.
    k.selector = e.selector;
    k.selectorValue = c.Value(e.selector);
    k.code = e.codeRule == CodeRule::kPlusSelector ? static_cast<int>(WrapAdd(e.code, k.selectorValue)) : e.code;
    if (!PassesChecks(c, e)) return -1;
    // The alpha flag is set only when an output layer with a record exists.
    if (e.fillAlpha && k.selectorValue > 1) {
        if (CgLayer* out = NodeLayer(k.output)) out->hasAlpha = 1;
    }
    switch (e.selector) {
    case kOpPaste:
        // Paste always requests a redraw and returns 0 whatever its handler returned.
        g_Handlers[index](k);  // a failed paste leaves both layers as they were; the command goes on
        g_RedrawRequested = 1;
        return 0;
    case kOpCapture:
        // Capture without an output layer is skipped and counts as success.
        return k.HasOutput() ? g_Handlers[index](k) : 0;
    default: return g_Handlers[index](k);
    }
}

// Leaves font slot 0 selected (nothing while no font support is registered).
void SelectFontSlotZero(OpCommand& c) {
    const size_t index = IndexOf(kOpFontSlot);
    // Nothing happens while the font slot still has the not-built handler.
    if (g_Handlers[index] == CgOperationNotBuilt) return;
    c.call.selector = kOpFontSlot;
    c.call.selectorValue = 0;
    c.call.code = 0;
    g_Handlers[index](c.call);
}

// The font slot and the text, then whatever selector of the entries after them is present.
int RunTextStage(OpCommand& c) {
    // The font slot runs first; any failure ends the stage with -1.
    if (c.Has(kOpFontSlot) && RunEntry(c, IndexOf(kOpFontSlot)) != 0) return -1;
    if (c.Has(kOpDrawText)) {
        // Text without a text argument fails with -1 and no report.
        if (!c.call.hasText) return -1;
        if (RunEntry(c, IndexOf(kOpDrawText)) != 0) return -1;
    }
    const size_t next = FindSelected(c, kFirstAfterText);
    // When a later entry is present it runs instead of the font slot reset, and its result becomes
    // the command's result.
    if (next < kEntryCount) return RunEntry(c, next);
    SelectFontSlotZero(c);
    return 0;
}

}  // namespace

// Reports 900050 and fails, for a selector whose operation is not in this build.
int CgOperationNotBuilt(const CgOperationCall&) {
    ShowScriptError(kErrorNotBuilt, 1);
    return -1;
}

void RegisterCgOperation(int selector, CgOperationHandler handler) {
    const size_t index = IndexOf(selector);
    // Unknown selectors are ignored, and a null handler puts the slot back to not built.
    if (index < kEntryCount) g_Handlers[index] = handler ? handler : CgOperationNotBuilt;
}

CgOperationHandler FindCgOperation(int selector) {
    const size_t index = IndexOf(selector);
    // Null only for a selector not in the table; a known but unbuilt selector gives
    // CgOperationNotBuilt.
    return index < kEntryCount ? g_Handlers[index] : nullptr;
}

bool IsCgOperationBuilt(int selector) {
    const CgOperationHandler h = FindCgOperation(selector);
    return h && h != CgOperationNotBuilt;
}

// Discards every registered handler, paste and capture included, and keeps only the built-ins.
void ResetCgOperations() { g_Handlers = MakeHandlers(); }

int RunCgOperationCommand() {
    if (FetchCommandArgs(kLayerOperationSlot) != 0) return -1;
    OpCommand c{g_CommandArgs, {}};
    CgOperationCall& k = c.call;

    std::string sourcePath;
    const uint8_t kind = ResolveName(c, kArgSource, sourcePath);
    if (kind & kCgPathError) return -1;
    k.source = FindCgNode(sourcePath, (kind & kCgPathGroup) != 0);
    CgLayer* source = NodeLayer(k.source);
    // A missing source, or a node without a record, ends the command quietly with 0.
    if (!source) return 0;
    // A group's canvas is marked whole and invalidated up the tree before it is read.
    if (k.source->group) {  // its canvas must be current before anything reads it
        MarkWholeCanvas(source);
        InvalidateCgWhole(k.source);
    }

    k.nameCount = NameCount(c);
    ObjectNode** named[] = {&k.output, &k.second, &k.third};
    // Targets resolve in order: output, second, third. On the first failure the command returns
    // -1, and layers already made stay.
    for (int i = 0; i < k.nameCount; ++i) {
        *named[i] = OutputLayer(c, kArgOutput + i);
        if (!*named[i]) return -1;
    }

    k.value = c.Value(kArgValue);
    k.value2 = c.Value(kArgValue2);
    k.hasText = c.Has(kArgText);
    k.text = c.args.Text(kArgText);
    // Decoded against the source's allocated size once all targets exist.
    DecodeRectangle(c, source);

    const size_t selected = FindSelected(c, 0);
    // With no selector present, only font slot 0 is reselected.
    if (selected == kEntryCount) {
        SelectFontSlotZero(c);
        return 0;
    }
    // Either text selector sends the command through the text stage, which may also run a later
    // entry.
    if (kEntries[selected].selector == kOpFontSlot || kEntries[selected].selector == kOpDrawText)
        return RunTextStage(c);
    return RunEntry(c, selected);
}
