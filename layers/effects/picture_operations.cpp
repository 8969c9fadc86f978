/*
 * Binds the layer operation command's filter, scaling and rotation selectors to handlers. Each
 * handler unpacks the call record (rectangle, values, output layer, code) and forwards it to the
 * matching picture function, whose result it returns unchanged.
 */
#include "layers/effects/picture_operations.h"

#include <cstdint>

#include "layers/effects/picture_rotation.h"
#include "layers/effects/picture_scaling.h"
#include "layers/effects/pixel_filters.h"
#include "layers/layer_operation_command.h"

namespace {

// Keeps the low 32 bits of v, read as signed; for example 0x1FFFFFFFF gives -1.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

int RunFilter(const CgOperationCall& k) {
    // The three fill selectors share code 24 and tell the fill's kind by their order.
    const int32_t fillType = k.selector >= kOpFill1 && k.selector <= kOpFill3 ? k.selector - kOpFill1 + 1 : 0;
    // Any selector other than the three fills passes a fill type of 0, and both filter values
    // reach the filter truncated to 32 bits.
    return ApplyCgFilter(k.code, k.source, k.output, k.rect.left, k.rect.top, k.rect.right, k.rect.bottom,
                         Low32(k.value), Low32(k.value2), k.HasOutput(), fillType);
}

int RunScale(const CgOperationCall& k) {
    // The hundredth-pixel rectangle and output size pass through as they are; the call's code is
    // the method that ScaleCg switches on.
    return ScaleCg(k.source, k.output, k.rect100.left, k.rect100.top, k.rect100.right, k.rect100.bottom, k.outWidth100,
                   k.outHeight100, k.HasOutput(), k.code);
}

// The call's code becomes the rotator kind, which RotateCg reads as spans for 12 and the per-pixel
// test otherwise.
int RunRotate(const CgOperationCall& k) { return RotateCg(k.source, k.output, k.value, k.HasOutput(), k.code); }
int RunRotateSmooth(const CgOperationCall& k) { return RotateCgSmooth(k.source, k.output, k.value, k.HasOutput()); }

}  // namespace

void RegisterPictureOperations() {
    for (int s : {kOpScaleNearest, kOpScale20, kOpScale30, kOpScale40, kOpScale50}) RegisterCgOperation(s, RunScale);
    RegisterCgOperation(kOpRotate, RunRotate);
    RegisterCgOperation(kOpRotateSmooth, RunRotateSmooth);
    for (int s : {kOpSaturation, kOpTone, kOpSepia, kOpCopyWithAttributes, kOpCopy}) RegisterCgOperation(s, RunFilter);
    // Every selector from brightness through swirl inclusive goes to the filter handler, so any
    // value between those two is treated as a filter.
    for (int s = kOpBrightness; s <= kOpSwirl; ++s) RegisterCgOperation(s, RunFilter);
}
