/*
 * Restores loaded records into the running program. CheckVariablePayload validates a variable
 * payload against the target variable and the limits, reporting each refusal itself, and
 * ApplyVariablePayload then writes it; RestoreVariableData runs the two in that order.
 * RestoreCgRecord checks a picture payload and allocates its pixels, then replaces the layer node
 * with a fresh one holding the picture. LoadMemorySlots unpacks every slot before touching any.
 */
#include "script/save/save_restore.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "render/dirty_rect.h"
#include "script/command_table.h"
#include "script/save/save_blocks.h"
#include "script/save/save_texts.h"

namespace {
constexpr ErrorCode kErrTypeMismatch = 102120;
constexpr ErrorCode kErrMalformed = 900000;
constexpr ErrorCode kErrDataTooLarge = 108070;
constexpr ErrorCode kErrDimCount = 108080;
constexpr ErrorCode kErrDimSize = 108090;
constexpr ErrorCode kErrLayerRecord = 108110;
// Command slots whose names the type-mismatch message gives as the declaring command of each type.
constexpr int kSlotDeclareInt = 50;
constexpr int kSlotDeclareReal = 25;
constexpr int kSlotDeclareString = 92;

std::string_view DeclaringCommand(uint8_t type) {
    switch (type) {
    case kVarInt: return g_CommandTable.CommandName(kSlotDeclareInt);
    case kVarReal: return g_CommandTable.CommandName(kSlotDeclareReal);
    case kVarString: return g_CommandTable.CommandName(kSlotDeclareString);
    default: return {};
    }
}

// Returns -1 so a caller can report and fail in one statement.
int Damaged(const RestoreContext& context) {
    ShowInvalidSaveFile(context.fileText);
    return -1;
}

// The string elements: each a length of at most 4096 and its bytes, exactly filling the data.
bool StringsFit(const VariablePayload& p, const RestoreContext& context) {
    // Two strings "ab" and "" take 4 + 2 + 4 = 10 bytes.
    ByteReader r(p.data);
    for (uint64_t i = 0; i < p.elements; ++i) {
        uint32_t length = 0;
        // Each comma expression reports, drops Damaged's -1 and returns false.
        if (!r.u32(length)) return Damaged(context), false;
        if (length > kMaxStoredStringBytes) return Damaged(context), false;
        if (!r.skip(length)) return Damaged(context), false;
    }
    if (!r.atEnd()) return Damaged(context), false;
    return true;
}
}  // namespace

void ShowInvalidSaveFile(std::string_view fileText) { ShowMessage("", kInvalidSaveFileText, fileText); }

// Fields are read and refused in order: type, dimension count, sizes, byte size, data. Each
// refusal is reported here, so callers only pass -1 on.
int CheckVariablePayload(std::span<const uint8_t> payload, const RestoreTarget& target, const RestoreContext& context,
                         VariablePayload& out) {
    out = VariablePayload{};
    ByteReader r(payload);
    const ScriptVariable* v = FindVariable(target.var);
    const uint8_t targetType = v ? v->type : static_cast<uint8_t>(kVarUndefined);
    if (!r.u32(out.type)) return Damaged(context);
    // A type outside int to string counts as a malformed file; a known type that differs names the
    // command declaring the target's type.
    if (out.type != targetType) {
        if (out.type < kVarInt || out.type > kVarString)
            ShowScriptErrorF(kErrMalformed, 1, context.fileText);
        else
            ShowScriptErrorF(kErrTypeMismatch, 1, context.commandName, DeclaringCommand(targetType));
        return -1;
    }
    if (!r.u32(out.dimCount)) return Damaged(context);
    if (out.dimCount > kMaxVariableDims) {
        ShowScriptErrorF(kErrMalformed, 1, context.fileText);
        return -1;
    }
    out.elements = 1;
    for (uint32_t d = 0; d < out.dimCount; ++d) {
        if (!r.u32(out.dims[d])) return Damaged(context);
        out.elements *= out.dims[d];  // at most 8 factors below 2^32 each would wrap: checked below
        // Clamping to just past the limit keeps later factors from wrapping: sizes 100000 and
        // 100000 give 10^10, held as 40,000,001.
        if (out.elements > kMaxVariableDataBytes) out.elements = uint64_t{kMaxVariableDataBytes} + 1;
    }
    uint32_t byteSize = 0;
    if (!r.u32(byteSize)) return Damaged(context);
    if (byteSize > kMaxVariableDataBytes) {
        ShowScriptErrorF(kErrDataTooLarge, 1, context.commandName);
        return -1;
    }
    // A whole-variable load needs the variable's dimension count; a single element needs a payload
    // of 0 dimensions.
    if (target.whole ? out.dimCount != v->dimCount : out.dimCount != 0) {
        ShowScriptErrorF(kErrDimCount, 1, context.commandName);
        return -1;
    }
    if (target.whole)
        for (uint32_t d = 0; d < out.dimCount; ++d)
            if (out.dims[d] != v->dims[d]) {
                ShowScriptErrorF(kErrDimSize, 1, context.commandName);
                return -1;
            }
    // The data must end the payload exactly.
    if (!r.span(byteSize, out.data) || !r.atEnd()) return Damaged(context);
    if (out.type == kVarString) return StringsFit(out, context) ? 0 : -1;
    // Numbers take 8 bytes each, so 3 by 4 elements need 96; a clamped count never matches a byte
    // size within the limit.
    if (uint64_t{byteSize} != out.elements * 8) return Damaged(context);
    return 0;
}

// Expects a payload CheckVariablePayload accepted, so the string reads below stay inside the data;
// a variable no longer found is skipped.
void ApplyVariablePayload(const VariablePayload& p, const RestoreTarget& target) {
    ScriptVariable* v = FindVariable(target.var);
    if (!v) return;
    // A single-element load starts at target.element, a whole load at 0.
    const int64_t first = target.whole ? 0 : target.element;
    if (p.type == kVarString) {
        ByteReader r(p.data);
        for (uint64_t i = 0; i < p.elements; ++i) {
            uint32_t length = 0;
            std::span<const uint8_t> bytes;
            r.u32(length);
            r.span(length, bytes);
            StoreStringElement(target.var, first + static_cast<int64_t>(i),
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        return;
    }
    const size_t have = p.type == kVarInt ? v->ints.size() : v->reals.size();
    // Numbers are copied only inside the variable's storage: a start past the end copies nothing,
    // and 10 elements from index 6 into 8 copies 2.
    if (first < 0 || static_cast<uint64_t>(first) >= have) return;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(p.elements, have - static_cast<size_t>(first)));
    void* dst = p.type == kVarInt ? static_cast<void*>(v->ints.data() + first) : static_cast<void*>(v->reals.data() + first);
    // Both arrays hold 8-byte values in the stored byte order on this little-endian machine.
    std::memcpy(dst, p.data.data(), count * 8);
}

int RestoreVariableData(std::span<const uint8_t> payload, const RestoreTarget& target, const RestoreContext& context) {
    VariablePayload p;
    if (CheckVariablePayload(payload, target, context, p) != 0) return -1;
    ApplyVariablePayload(p, target);
    return 0;
}

// The payload is the layer record size, the pixel byte count, the 1680-byte layer record and the
// pixels, with width and height taken from the record.
int RestoreCgRecord(ObjectNode* node, std::string_view path, std::span<const uint8_t> payload,
                    const RestoreContext& context) {
    ByteReader r(payload);
    uint32_t recordSize = 0, pixelBytes = 0;
    if (!r.u32(recordSize)) return Damaged(context);
    if (recordSize != kLayerRecordBytes) {
        ShowScriptErrorF(kErrLayerRecord, 1, context.commandName);
        return -1;
    }
    std::span<const uint8_t> record, pixels;
    if (!r.u32(pixelBytes) || !r.span(kLayerRecordBytes, record)) return Damaged(context);
    const int32_t width = static_cast<int32_t>(LoadLe32(record.data() + kLayerRecordWidthAt));
    const int32_t height = static_cast<int32_t>(LoadLe32(record.data() + kLayerRecordHeightAt));
    const bool sidesValid = width >= 0 && width <= kMaxPictureSide && height >= 0 && height <= kMaxPictureSide;
    // With valid sides the pixels must be 4 bytes each and end the payload: 100 by 50 needs 20000;
    // invalid sides skip these checks and are refused at the allocation.
    if (sidesValid && (uint64_t{pixelBytes} != 4ull * uint64_t(width) * uint64_t(height) || !r.span(pixelBytes, pixels) ||
                       !r.atEnd()))
        return Damaged(context);
    // Refuses a side outside 0..8192 with the size message and 100010.
    PixelBlock block = AllocGroupCanvasBlock(width, height);
    // The pixels are allocated before the old node is released, so a refused size leaves the layer
    // as it was.
    if (!block) return -1;
    if (!pixels.empty()) std::memcpy(block.get(), pixels.data(), pixels.size());

    // The group flag and priority are read before the release, and the old node is not used after
    // it.
    const bool group = node->group != 0;
    const int64_t priority = node->priority;
    MarkLayerDirty(node);
    ReleaseLayerNode(node);
    // The fresh node takes the same path, group flag and priority under the tree root.
    ObjectNode* fresh = CreateChildNode(g_LayerTree.root, path, group, priority);
    if (!fresh) return -1;
    CgLayer* layer = CreateCgLayer(fresh);
    if (!layer) {
        // A layer that cannot be created takes its fresh node with it; the old node is released by
        // then.
        ReleaseLayerNode(fresh);
        return -1;
    }
    ReplaceCgPixels(layer, std::move(block), width, height);
    // A group gets its whole canvas marked and InvalidateCgUpTree run on the fresh node; another
    // layer is only marked dirty.
    if (group) {
        MarkWholeCanvas(layer);
        InvalidateCgUpTree(fresh);
    } else {
        MarkLayerDirty(fresh);
    }
    return 0;
}

// Unpacks into separate vectors, each at its stated size, and replaces the slots only when every
// entry unpacked; an allocation failure counts as a load error.
int LoadMemorySlots(const SlotPackView& slots) {
    std::vector<std::vector<uint8_t>> unpacked;
    bool ok = true;
    try {
        unpacked.resize(slots.size());
        for (size_t i = 0; i < slots.size() && ok; ++i) {
            if (slots[i].unpackedSize == 0) continue;
            unpacked[i].resize(slots[i].unpackedSize);
            // The loop stops at the first entry UnpackZlib refuses.
            ok = UnpackZlib(slots[i].packed, unpacked[i]);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        ShowMessage("", kLoadErrorText);
        return -1;
    }
    // All 500 slots are overwritten: an empty entry empties its slot, and every read position
    // restarts at 0.
    for (size_t i = 0; i < slots.size(); ++i) {
        g_MemorySlots[i].data = std::move(unpacked[i]);
        g_MemorySlots[i].readPosition = 0;
    }
    return 0;
}
